/*
 * Gives each field of a photograph's record its own atomic read and write, through two helpers
 * that share the object's one mutex. Getters copy a field out and setters swap a new value in.
 * Since each call locks separately, two getters in a row may see values from before and after
 * another thread's update.
 */
#include "app/classes/imaging/StackObject.h"

#include <utility>

namespace tonkara {

namespace {
// Returns by value: the copy is made before the guard unlocks, so no reference to the field
// escapes the lock.
template <class T> T get(std::mutex& lock, const T& field) {
    std::lock_guard guard(lock);
    return field;
}
// After the swap the by-value parameter holds the old content, which is destroyed on the setter's
// thread once the guard is gone.
template <class T> void set(std::mutex& lock, T& field, T value) {
    // The previous value is released outside the lock: a projection's destructor may take long.
    {
        std::lock_guard guard(lock);
        std::swap(field, value);
    }
}
} // namespace

std::string StackObject::title() const { return get(lock_, title_); }
void StackObject::setTitle(std::string title) { set(lock_, title_, std::move(title)); }
std::optional<float> StackObject::ev() const { return get(lock_, ev_); }
// Passing nullopt clears the field, as with the other optional setters.
void StackObject::setEv(std::optional<float> ev) { set(lock_, ev_, ev); }
std::optional<double> StackObject::exposure() const { return get(lock_, exposure_); }
void StackObject::setExposure(std::optional<double> seconds) { set(lock_, exposure_, seconds); }
std::optional<double> StackObject::aperture() const { return get(lock_, aperture_); }
void StackObject::setAperture(std::optional<double> fNumber) { set(lock_, aperture_, fNumber); }
std::optional<double> StackObject::iso() const { return get(lock_, iso_); }
void StackObject::setIso(std::optional<double> iso) { set(lock_, iso_, iso); }
std::string StackObject::fileName() const { return get(lock_, fileName_); }
void StackObject::setFileName(std::string name) { set(lock_, fileName_, std::move(name)); }
std::string StackObject::directory() const { return get(lock_, directory_); }
void StackObject::setDirectory(std::string directory) { set(lock_, directory_, std::move(directory)); }
std::shared_ptr<ImageSlicerProjection> StackObject::imageSlicer() const { return get(lock_, imageSlicer_); }
void StackObject::setImageSlicer(std::shared_ptr<ImageSlicerProjection> slicer) {
    set(lock_, imageSlicer_, std::move(slicer));
}
std::optional<double> StackObject::lumAverage() const { return get(lock_, lumAverage_); }
void StackObject::setLumAverage(std::optional<double> average) { set(lock_, lumAverage_, average); }

} // namespace tonkara
