/*
 * Answers alerts, file panels and pop-up menus with Qt's dialogs, unless another presenter has
 * been installed. Both file panel calls build their dialog with the same helper and read the
 * answer from it while it still exists; one blocks, the other reports through a callback. An
 * accessory view is lent to the dialog as a child and must be detached before the dialog is
 * deleted, or Qt deletes it too. For menus the presenter only reports the choice among the menu's
 * own items, and Menu::popUp runs it.
 */
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace platform::ui {

namespace {

QString filterFor(const std::vector<std::string>& types) {
    if (types.empty()) return {};
    QStringList patterns;
    for (const auto& t : types) patterns << QStringLiteral("*.") + QString::fromStdString(t);
    // {"png", "jpg"} gives "(*.png *.jpg)".
    return QStringLiteral("(") + patterns.join(' ') + QStringLiteral(")");
}

// An open dialog that may answer files or one folder. Qt's own dialog, asked for files, goes into a
// folder named in its name field; here such a folder (typed, or selected and confirmed) is the
// answer when folders may be chosen, or when its extension is one of the file types (a bundle
// stands for one document). A double click still goes into it.
class FilesOrFolderDialog final : public QFileDialog {
public:
    FilesOrFolderDialog(QWidget* parent, const QString& caption, const QString& directory, bool anyFolder,
                        const std::vector<std::string>& types)
        : QFileDialog(parent, caption, directory), anyFolder_(anyFolder) {
        // Lower case here and in accept() makes the comparison ignore case: type "rtfd" matches a
        // folder "Notes.RTFD".
        for (const auto& t : types) types_ << QString::fromStdString(t).toLower();
    }
    // The folder is set only when accept() took one; otherwise the dialog's normal selection is
    // the answer.
    QStringList chosen() const { return chosenFolder_.isEmpty() ? selectedFiles() : QStringList{chosenFolder_}; }

protected:
    void accept() override {
        // This is the object name inside Qt's own dialog, so the lookup depends on makeDialog
        // turning the native one off. Without the field the dialog behaves like a plain
        // QFileDialog.
        const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QStringList files = selectedFiles();
        if (name && !name->text().trimmed().isEmpty() && files.size() == 1) {
            const QFileInfo info(files.front());
            if (info.isDir() && (anyFolder_ || types_.contains(info.suffix().toLower()))) {
                chosenFolder_ = files.front();
                // Skips QFileDialog::accept, which would enter the folder instead of closing.
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool anyFolder_;
    QStringList types_;
    QString chosenFolder_;
};

// The caller takes over the dialog and must call releaseAccessory before deleting it.
QFileDialog* makeDialog(const FilePanelRequest& r, QWidget* parent) {
    const QString caption = QString::fromStdString(r.title.empty() ? r.message : r.title);
    const QString directory = QString::fromStdString(r.directory);
    QFileDialog* d = nullptr;
    // Panels for saving or for folders alone need no special accept(), so they get the plain
    // class.
    if (!r.save && r.canChooseFiles)
        d = new FilesOrFolderDialog(parent, caption, directory, r.canChooseDirectories, r.allowedFileTypes);
    else
        d = new QFileDialog(parent, caption, directory);
    d->setOption(QFileDialog::DontUseNativeDialog, true); // accessory views need Qt's own dialog
    if (r.save) {
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setFileMode(QFileDialog::AnyFile);
        if (!r.nameFieldValue.empty()) d->selectFile(QString::fromStdString(r.nameFieldValue));
    } else {
        d->setAcceptMode(QFileDialog::AcceptOpen);
        // When files and folders are both allowed, the mode stays on files and FilesOrFolderDialog
        // accepts the folder.
        if (r.canChooseDirectories && !r.canChooseFiles) d->setFileMode(QFileDialog::Directory);
        else d->setFileMode(r.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!r.allowedFileTypes.empty()) d->setNameFilter(filterFor(r.allowedFileTypes));
    if (!r.prompt.empty()) d->setLabelText(QFileDialog::Accept, QString::fromStdString(r.prompt));
    d->setOption(QFileDialog::ReadOnly, !r.canCreateDirectories);
    if (r.accessoryView) {
        if (auto* grid = qobject_cast<QGridLayout*>(d->layout())) {
            r.accessoryView->setParent(d);
            // setParent hides a widget, so it has to be shown again; the qualified call goes
            // straight to QWidget's version.
            r.accessoryView->QWidget::setVisible(true);
            // The current size becomes the minimum, so the layout cannot squeeze the view. It then
            // takes a new last row across all columns.
            r.accessoryView->setMinimumSize(r.accessoryView->size());
            grid->addWidget(r.accessoryView, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    return d;
}

FilePanelAnswer answerOf(QFileDialog* d, int code) {
    FilePanelAnswer a;
    a.result = code == QDialog::Accepted ? 1 : 0;
    if (a.result == 1) {
        // selectedFiles() is not virtual, so the folder answer is reached through the concrete
        // type. A cancelled panel gives result 0 and no paths.
        const auto* either = dynamic_cast<FilesOrFolderDialog*>(d);
        for (const QString& f : either ? either->chosen() : d->selectedFiles()) a.paths.push_back(f.toStdString());
    }
    return a;
}

void releaseAccessory(const FilePanelRequest& r) {
    if (r.accessoryView) {
        r.accessoryView->setParent(nullptr);
    }
}

class QtPresenter final : public ModalPresenter {
public:
    int runAlert(const AlertRequest& r) override {
        QMessageBox box(r.style == AlertStyle::Critical ? QMessageBox::Critical
                        : r.style == AlertStyle::Informational ? QMessageBox::Information : QMessageBox::Warning,
                        QString::fromStdString(r.title), QString::fromStdString(r.title));
        box.setInformativeText(QString::fromStdString(r.message));
        std::vector<QPushButton*> buttons;
        // Three buttons such as Save, Cancel, Delete answer 1, 0 and -1 in that order; further
        // ones are not shown. Return takes the first and Escape the second, or the first when it
        // stands alone.
        for (std::size_t i = 0; i < r.buttons.size() && i < 3; ++i)
            buttons.push_back(box.addButton(QString::fromStdString(r.buttons[i]),
                                            i == 0 ? QMessageBox::AcceptRole : i == 1 ? QMessageBox::RejectRole : QMessageBox::DestructiveRole));
        if (!buttons.empty()) {
            box.setDefaultButton(buttons.front());
            box.setEscapeButton(buttons.size() > 1 ? buttons[1] : buttons.front());
        }
        box.exec();
        static const int answers[] = {1, 0, -1};
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (box.clickedButton() == buttons[i]) return answers[i];
        // Reached when no listed button was clicked, as with an empty list, where Qt supplies its
        // own OK button and the answer is 1.
        return buttons.size() > 1 ? 0 : 1;
    }

    FilePanelAnswer runFilePanel(const FilePanelRequest& r) override {
        std::unique_ptr<QFileDialog> d(makeDialog(r, r.sheetWindow));
        int code = d->exec();
        FilePanelAnswer a = answerOf(d.get(), code);
        // Must come before d goes out of scope, which deletes the dialog and any children it still
        // has.
        releaseAccessory(r);
        return a;
    }

    void beginFilePanel(const FilePanelRequest& r, std::function<void(FilePanelAnswer)> done) override {
        QFileDialog* d = makeDialog(r, r.sheetWindow);
        d->setWindowModality(r.sheetWindow ? Qt::WindowModal : Qt::ApplicationModal);
        // The request and callback are captured by value because this function returns while the
        // panel is still open. Finished is sent for acceptance and cancelling alike.
        QObject::connect(d, &QDialog::finished, d, [d, r, done](int code) {
            FilePanelAnswer a = answerOf(d, code);
            releaseAccessory(r);
            // The dialog is still emitting its signal here, so deletion waits for the event loop.
            // The callback comes last, when the accessory view is already free for reuse.
            d->deleteLater();
            if (done) done(a);
        });
        d->open();
    }

    MenuItem* popUpMenu(Menu& menu, View* view, Point location) override {
        QPoint global = view ? view->mapToGlobal(view->toWidget(location)).toPoint() : QCursor::pos();
        std::vector<std::unique_ptr<QSignalBlocker>> blockers;
        // Blocking keeps the click from running the action through triggered, since Menu::popUp
        // runs it from the returned item; otherwise it would run twice. The blockers end with this
        // function, before that call. Items of submenus are not blocked: they run through their
        // own signal, and the result here is null.
        for (auto& i : menu.items()) blockers.push_back(std::make_unique<QSignalBlocker>(i->qaction()));
        QAction* chosen = menu.qmenu()->exec(global);
        for (auto& i : menu.items())
            if (i->qaction() == chosen) return i.get();
        return nullptr;
    }
};

// Not owned: whoever installs a presenter must install another, or null for Qt's, before
// destroying it.
ModalPresenter* g_installed = nullptr;

} // namespace

ModalPresenter& ModalPresenter::current() {
    static QtPresenter qt;
    return g_installed ? *g_installed : static_cast<ModalPresenter&>(qt);
}

void ModalPresenter::install(ModalPresenter* p) { g_installed = p; }
// Lets an installer remember the earlier presenter and put it back; null means Qt's is in use.
ModalPresenter* ModalPresenter::installed() { return g_installed; }

} // namespace platform::ui
