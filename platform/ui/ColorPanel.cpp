/*
 * Keeps one colour in step between the program and a Qt dialog that is created on first need.
 * Colours set by the program go to the dialog with its signals blocked; a pick in the dialog comes
 * back through userPickedColor(), which runs the action.
 */
#include "platform/ui/ColorPanel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ModalPresenter.h"
#include <QColorDialog>

namespace platform::ui {

ColorPanel& ColorPanel::shared() {
    static ColorPanel* panel = new ColorPanel; // the application's one panel
    return *panel;
}

void ColorPanel::posted() { platform::NotificationCenter::defaultCenter().post(didUpdateNotification, this); }

void ColorPanel::setColor(const Color& c) {
    color_ = c;
    if (dialog_) {
        // Without the blocker, currentColorChanged would reach userPickedColor() and send the
        // action for a change the program made.
        QSignalBlocker block(dialog_);
        dialog_->setCurrentColor(c.toQColor());
    }
    posted();
}

void ColorPanel::orderFront() {
    visible_ = true;
    // Tests with a scripted presenter never open a real dialog.
    if (!ModalPresenter::installed()) {
        if (!dialog_) {
            dialog_ = new QColorDialog;
            dialog_->setOption(QColorDialog::NoButtons, true);
            QObject::connect(dialog_, &QColorDialog::currentColorChanged, dialog_,
                             [this](const QColor& q) { userPickedColor(Color::fromQColor(q)); });
            QObject::connect(dialog_, &QColorDialog::finished, dialog_, [this] { visible_ = false; posted(); });
        }
        dialog_->setOption(QColorDialog::ShowAlphaChannel, showsAlpha_);
        {
            QSignalBlocker block(dialog_);
            dialog_->setCurrentColor(color_.toQColor());
        }
        dialog_->show();
        dialog_->raise();
    }
    posted();
}

void ColorPanel::close() {
    // Qt does not emit finished for hide(), so the flag is cleared here as well as in the dialog's
    // finished handler.
    visible_ = false;
    if (dialog_) dialog_->hide();
    posted();
}

void ColorPanel::userPickedColor(const Color& c) {
    color_ = c;
    if (target_ && action_) {
        // The copy keeps the callable alive if the action calls setAction() on this panel.
        auto fn = action_;
        fn(this);
    }
    posted();
}

} // namespace platform::ui
