// Gives the core the platform's alert sound when the windowed library loads.
#include "engine/PXDebug.h"
#include <QApplication>

namespace plexa {
namespace {

const bool installed = [] {
    setAlertSound([] {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
    });
    return true;
}();

} // namespace
} // namespace plexa
