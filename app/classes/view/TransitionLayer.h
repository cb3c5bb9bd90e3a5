#pragma once
// The layers of an animated page change, with the platform's layer geometry: a snapshot placed
// in space by its frame, an anchor point with depth and a z position, turned by a 4 × 4 transform
// in row-vector form (perspective through m34), its sublayers seen through a sublayer transform
// and flattened into its own plane. Also the timed key-path animations that move them.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class GraphicsContext;
class Image;
} // namespace platform::ui

namespace tonkara {

// A homogeneous transform; points are row vectors: p' = p × M.
struct Transform3D {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Transform3D identity() { return {}; }
    static Transform3D scale(double sx, double sy, double sz);
    static Transform3D translation(double tx, double ty, double tz);
    // A turn by `angle` radians about the x axis (axis 0) or the y axis (axis 1), right-handed
    // with y up and z toward the viewer.
    static Transform3D rotation(double angle, int axis);
    // The identity with perspective m34 = -1 / eyeDistance.
    static Transform3D perspective(double eyeDistance);
    // This transform followed by `next`.
    Transform3D concat(const Transform3D& next) const;
    // Maps (x, y, z, 1); answers the homogeneous result.
    std::array<double, 4> map(double x, double y, double z) const;
};

struct TransitionLayer {
    platform::Rect frame;            // in the superlayer's bounds (bottom-left origin)
    double anchorPointZ = 0;         // the anchor is the bounds' centre at this depth
    double zPosition = 0;
    Transform3D transform;           // about the anchor point
    Transform3D sublayerTransform;   // applied to the sublayers about the anchor point
    double opacity = 1;
    bool doubleSided = true;         // false: invisible while it faces away
    std::shared_ptr<platform::ui::Image> contents;
    std::optional<platform::ui::Color> debugColor; // border and half-transparent background
    std::vector<TransitionLayer> sublayers;        // back to front

    // The four corners of `sub` (bounds top-left, top-right, bottom-right, bottom-left) in this
    // layer's bounds once turned, seen through the sublayer transform and flattened; nullopt when
    // a corner lies behind the eye.
    std::optional<std::array<platform::Point, 4>> projectedCorners(const TransitionLayer& sub) const;
    // Where a point of this layer's bounds lands in the superlayer (flattened).
    platform::Point pointInSuperlayer(platform::Point p) const;
    // Draws the sublayers (culling those facing away when not double-sided), then maps the result
    // into `ctx`'s space through this layer's own transform; `ctx` draws in the superlayer's space.
    void draw(platform::ui::GraphicsContext& ctx) const;

    // The border and background a debugging display gives a layer (red when no colour is given).
    void debugDisplayWithColor(const std::optional<platform::ui::Color>& color);
    // The uniform scale that shows `container`'s sublayers at their own size through its sublayer
    // transform: the first s of 0, 0.001, ... 2.999 at which the integer part of a probe's projected
    // height (else width) over the container's is 1; 1 when none.
    static float bestZoomToFitInLayer(const TransitionLayer& container);
};

// What a key-path animation changes.
enum class LayerKeyPath { RotationX, RotationY, Opacity, TranslationX, TranslationY };

// A timed change of one layer property from → to with ease-in-ease-out timing, holding its end
// value once over. With a scale factor it is a group: the layer also shrinks uniformly to the
// factor at half time and grows back.
struct LayerAnimation {
    LayerKeyPath keyPath = LayerKeyPath::Opacity;
    double fromValue = 0, toValue = 0;
    double duration = 0;
    std::optional<double> scaleFactor;

    static LayerAnimation animationWithKeyPath(LayerKeyPath keyPath, double from, double to, double duration);
    static LayerAnimation animationWithKeyPath(LayerKeyPath keyPath, double from, double to, double duration,
                                               double scaleFactor);
    // The eased fraction of the animation `elapsed` seconds after its start (0..1, held at 1).
    double fractionAt(double elapsed) const;
    // The animated property's value and the group's scale at that time.
    double valueAt(double elapsed) const;
    double scaleAt(double elapsed) const;
    // Sets `layer`'s animated property at that time over its model `baseTransform`.
    void applyTo(TransitionLayer& layer, const Transform3D& baseTransform, double elapsed) const;
};

} // namespace tonkara
