/*
 * Appends time-stamped lines to a read-only text view and clears it, handing the work to the main
 * thread and waiting until it is done.
 */
#include "app/classes/view/LogView.h"
#include "platform/foundation/RunLoop.h"
#include <QDateTime>
#include <QTextEdit>
#include <QPointer>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

LogView::LogView(const Rect& frame) : TextView(frame) {
    setEditable(false);
    setTextColor(Color::white());
    editor()->setAcceptRichText(false);
}

std::string LogView::timeStamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

void LogView::addLog(const std::string& text) {
    QPointer<LogView> self(this);
    // The stamp is taken inside this block, so it gives the time of the append, not of the call.
    // The weak pointer turns the block into a no-op once the view is gone.
    MainThread::performAndWait([self, text] {
        if (self) self->addLogOnMainThread(text);
    });
}

void LogView::addLogOnMainThread(const std::string& text) {
    const std::string line = "[" + timeStamp() + "] " + text + "\n";
    // Every line is white, so appending in white colours the whole text as it grows.
    const Color white = Color::white();
    appendString(line, &white);
    scrollToEndOfDocument();
}

void LogView::clearLogs() {
    QPointer<LogView> self(this);
    MainThread::performAndWait([self] {
        if (self) self->setString("");
    });
}

} // namespace tonkara
