#pragma once
// Drawing in a view's (or image's) own coordinates over QPainter: fills and strokes, gradients,
// shadows, transparency layers, clipping, images, patterns and text. Text and images are drawn
// upright whether the user space is flipped (y down) or not (y up). Shadow offsets are on screen.
// One context per painter; main thread for views, any thread for images.
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Shadow.h"
#include "platform/ui/TextAttributes.h"
#include <QPainterPath>
#include <QTransform>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;
class QImage;

namespace platform::ui {

class BezierPath;
class Gradient;
class Image;

enum class CompositingOperation {
    SourceOver, Copy, Clear, SourceIn, SourceOut, SourceAtop,
    DestinationOver, DestinationIn, DestinationOut, DestinationAtop, Xor, PlusLighter, Multiply
};
enum class ImageInterpolation { Default, None, Low, High };

class GraphicsContext {
public:
    // Draws through `painter` (device y down); `userToDevice` maps the user space to the device.
    GraphicsContext(QPainter& painter, const QTransform& userToDevice);
    // Draws into `image` (best ARGB32 premultiplied): bottom-left origin with y up unless `flipped`.
    explicit GraphicsContext(QImage& image, bool flipped = false);
    // Ends layers and restores states left open.
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The context drawing happens in on this thread (set by views while they draw); or nullptr.
    static GraphicsContext* current();
    class Scope {
    public:
        explicit Scope(GraphicsContext& context);
        ~Scope();
    private:
        GraphicsContext* previous_;
    };

    // User y grows downward on screen.
    bool isFlipped() const;

    void saveGraphicsState();
    // Restores the state saved last within the current transparency layer (ignored otherwise).
    void restoreGraphicsState();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double degrees); // counter-clockwise in a y-up space
    void concat(const QTransform& t);
    QTransform transform() const;
    Point convertToDevice(Point p) const;

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setColor(const Color& c) { setFillColor(c); setStrokeColor(c); }
    Color fillColor() const;
    Color strokeColor() const;
    void setShadow(const std::optional<Shadow>& s);
    std::optional<Shadow> shadow() const;
    // Opacity applied to everything drawn (and to a transparency layer when it ends).
    void setAlpha(double alpha);
    double alpha() const;
    void setCompositingOperation(CompositingOperation op);
    CompositingOperation compositingOperation() const;
    void setImageInterpolation(ImageInterpolation i);
    void setShouldAntialias(bool on);

    // Fills and strokes with the current colours, operation, alpha and shadow.
    void fillRect(const Rect& r);
    // With a given operation: Copy replaces the pixels (a clear colour erases).
    void fillRect(const Rect& r, CompositingOperation op);
    void strokeRect(const Rect& r, double lineWidth = 1);
    void fillPath(const BezierPath& path);
    void strokePath(const BezierPath& path);

    void drawLinearGradient(const Gradient& g, const BezierPath& area, double angle);
    void drawRadialGradient(const Gradient& g, const BezierPath& area, Point relativeCenter);
    void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                            double endRadius);
    // Tiles `tile` upright, its bottom-left (top-left when flipped) corner at the user origin.
    void fillWithPattern(const BezierPath& area, const Image& tile);

    void clipToRect(const Rect& r);
    void clipToPath(const BezierPath& path);
    void clipToCircle(Point center, double radius);
    // The clip's bounds in user coordinates (the device's bounds without a clip).
    Rect clipBoundingBox() const;

    // `from` in image coordinates (bottom-left origin); zero: the whole image; a negative width
    // or height mirrors. `fraction` multiplies the alpha.
    void drawImage(const Image& image, const Rect& dest, const Rect& from = {},
                   CompositingOperation op = CompositingOperation::SourceOver, double fraction = 1);
    void drawImageAtPoint(const Image& image, Point p, const Rect& from = {},
                          CompositingOperation op = CompositingOperation::SourceOver, double fraction = 1);
    // A bitmap without copying its pixels (8-bit grey/RGB/RGBA, 16-bit grey/RGBA; other layouts are
    // converted). `bottomRowFirst` for the image store's bitmaps.
    void drawBitmap(const BitmapImageRep& rep, const Rect& dest, bool bottomRowFirst,
                    CompositingOperation op = CompositingOperation::SourceOver, double fraction = 1);

    // Text laid out from the top of `r` as seen on screen, clipped to `r`.
    void drawString(const std::string& text, const Rect& r, const TextAttributes& attrs);
    // Text whose bounding box has its bottom-left (top-left when flipped) corner at `p`.
    void drawString(const std::string& text, Point p, const TextAttributes& attrs);

    // Drawing until the matching end goes into a transparent layer, then is composited with the
    // alpha, operation and shadow in effect at the begin (which are reset inside the layer).
    void beginTransparencyLayer();
    void endTransparencyLayer();
    // The shadow cast by the outside of `path` onto its inside.
    void drawInnerShadow(const BezierPath& path, const Shadow& shadow);

    // The painter of the current surface with the current transform, for what this class lacks.
    QPainter& painter();

private:
    struct State;
    struct Surface;
    State& state();
    const State& state() const;
    Surface& surface();
    void applyTransform(QPainter& p) const;
    void paint(const QRectF& deviceBounds, double alphaFactor, std::optional<CompositingOperation> op,
               const std::function<void(QPainter&)>& fn);
    void composite(const QImage& layer, QPoint deviceTopLeft, const std::optional<Shadow>& shadow,
                   CompositingOperation op, double alpha);
    void drawQImage(const QImage& img, const Rect& dest, const Rect& from, CompositingOperation op,
                    double fraction, bool bottomRowFirst);
    void init(QPainter& painter, const QTransform& userToDevice);

    std::vector<State> states_;
    std::vector<std::unique_ptr<Surface>> surfaces_;
    std::unique_ptr<QPainter> ownedPainter_;
};

} // namespace platform::ui
