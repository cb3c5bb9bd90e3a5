/*
 * Answers each dialog request at once, so callers go on as if somebody had responded: alerts and
 * file panels leave a log line, pop-up menus return no item. The asynchronous file panel reuses
 * the synchronous answer.
 */
#include "app/classes/application/HeadlessPresenter.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <QGuiApplication>

namespace tonkara {

using namespace platform::ui;

int HeadlessPresenter::runAlert(const AlertRequest& request) {
    platform::log("Alert: " + request.title + " - " + request.message +
                  (request.buttons.empty() ? std::string() : " [" + request.buttons.front() + "]"));
    // 1 stands for the first button, the one named in the log line.
    return 1;
}

FilePanelAnswer HeadlessPresenter::runFilePanel(const FilePanelRequest& request) {
    platform::log("Panel cancelled without a screen: " + (request.title.empty() ? request.message : request.title));
    return {};
}

void HeadlessPresenter::beginFilePanel(const FilePanelRequest& request, std::function<void(FilePanelAnswer)> done) {
    FilePanelAnswer answer = runFilePanel(request);
    // The answer is posted to the main thread instead of being delivered inside this call, so the
    // caller can finish its own setup first.
    platform::MainThread::async([done = std::move(done), answer] {
        if (done) done(answer);
    });
}

MenuItem* HeadlessPresenter::popUpMenu(Menu&, View*, platform::Point) { return nullptr; }

bool HeadlessPresenter::platformIsHeadless() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

} // namespace tonkara
