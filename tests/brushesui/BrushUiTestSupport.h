#pragma once
// Shared fixtures of the brush panel and brush list tests: a recorder of the brush notifications,
// the end of a main-loop turn (which closes an undo group), and bracketed photographs on real
// tile folders for the exposure-blending brush.
#include "imaging/ImagingTestSupport.h"

#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/StackObject.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace tonkara::test {

// Records "SelectBrushController" and "RefreshMainView" with their objects, in order.
class BrushNotifications {
public:
    struct Entry {
        std::string name;
        const void* object;
    };
    BrushNotifications() {
        for (const char* name : {"SelectBrushController", "RefreshMainView"})
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, [this](const platform::Notification& n) { entries.push_back({n.name, n.object}); });
    }
    ~BrushNotifications() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }
    // Whether every entry has `object` as its object.
    bool allFrom(const void* object) const {
        for (const auto& e : entries)
            if (e.object != object) return false;
        return true;
    }
    void clear() { entries.clear(); }
    std::vector<Entry> entries;
};

inline const std::vector<std::string> kSelectThenRefresh = {"SelectBrushController", "RefreshMainView"};

// Ends the current turn of the main loop: the undo group of the changes made in it closes.
inline void nextEvent() {
    QCoreApplication::processEvents();
    platform::RunLoop::runOnce();
}

constexpr int kPhotoWidth = 64, kPhotoHeight = 48;

// `count` photographs cut into tile folders under `tmp`, titled "P0", "P1", ..., each with a
// projection opened on its folder; photograph i is a flat grey of level 40 + 40 i.
inline std::vector<std::shared_ptr<StackObject>> makePhotographs(TempFolder& tmp, int count) {
    std::vector<std::shared_ptr<StackObject>> list;
    for (int i = 0; i < count; ++i) {
        const std::string folder = tmp.sub("photo" + std::to_string(i));
        const auto level = static_cast<std::uint8_t>(40 + 40 * i);
        writeImageFolder(*makePicture(kPhotoWidth, kPhotoHeight,
                                      [level](int, int) { return std::array<std::uint8_t, 3>{level, level, level}; }),
                         folder);
        auto object = StackObject::make();
        object->setTitle("P" + std::to_string(i));
        object->setDirectory(folder);
        object->setImageSlicer(ImageSlicerProjection::imageSlicerAtPath(folder));
        list.push_back(object);
    }
    return list;
}

} // namespace tonkara::test
