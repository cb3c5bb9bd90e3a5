#pragma once
// One photograph of the bracketed series once it has been cut into its image folder: its exposure
// data, its source file name, the folder's path, the projection through which it is rendered,
// aligned and merged, and the title under which the list shows it. Objects are shared by reference
// (the photograph list owns them; merge jobs carry them to the engine's worker threads; list cells
// read them on background threads) and compared by identity only, so every field is read and
// written atomically: a getter on one thread gets either the old or the new value of a setter on
// another, and what it gets stays alive for the caller. There is no lock over several fields.
// Every field may hold nothing (an empty text, an empty optional, a null projection).
#include "app/classes/imaging/ImageSlicerProjection.h"

#include "engine/PXObject.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::ui {
class Image;
}

namespace tonkara {

class StackObject final : public plexa::PXObject {
    PX_DECLARE_VALUE_CLASS(StackObject, "StackObject", &plexa::PXClass::NSObject())
public:
    static std::shared_ptr<StackObject> make() { return std::make_shared<StackObject>(); }

    // The name the photograph is listed under.
    std::string title() const;
    void setTitle(std::string title);
    // Exposure value (the folder description's "EV"), single precision.
    std::optional<float> ev() const;
    void setEv(std::optional<float> ev);
    // Exposure time in seconds ("ExposureTime").
    std::optional<double> exposure() const;
    void setExposure(std::optional<double> seconds);
    // F-number ("Aperture"); slicing writes 0 for a photograph without one.
    std::optional<double> aperture() const;
    void setAperture(std::optional<double> fNumber);
    // ISO speed ("Iso").
    std::optional<double> iso() const;
    void setIso(std::optional<double> iso);
    // The source file's name ("FileName").
    std::string fileName() const;
    void setFileName(std::string name);
    // Full path of the photograph's image folder.
    std::string directory() const;
    void setDirectory(std::string directory);
    // The photograph's projection; nullptr when none is set. Setting shares the object, no copy.
    std::shared_ptr<ImageSlicerProjection> imageSlicer() const;
    void setImageSlicer(std::shared_ptr<ImageSlicerProjection> slicer);
    // Mean luminance ("LumAverage"); a sort key of the list only.
    std::optional<double> lumAverage() const;
    void setLumAverage(std::optional<double> average);

    // A new picture of the projection's thumbnail as a white-framed print with a drop shadow, at
    // most 217 x 100 points; nullptr without a projection or thumbnail. Rendered anew at each call,
    // from any thread. Drawing needs the UI layer, so this one operation lives with the views
    // (StackObjectImage.cpp in the view library); core code never calls it.
    std::shared_ptr<platform::ui::Image> image() const;

    // The largest print, in points.
    static constexpr double printWidth = 217, printHeight = 100;

private:
    mutable std::mutex lock_; // guards each field's read or swap, never held while a value is used
    std::string title_;
    std::optional<float> ev_;
    std::optional<double> exposure_, aperture_, iso_, lumAverage_;
    std::string fileName_;
    std::string directory_;
    std::shared_ptr<ImageSlicerProjection> imageSlicer_;
};

} // namespace tonkara
