// The file actions of the drive browser: open, the editor and its save, delete, the add sheet,
// new folder and upload.
#include "workspace/screens/drovi_dashboard_page.h"

#include "core/app_error.h"
#include "core/localization/s.h"
#include "core/registry.h"
#include "core/ui/click_task.h"
#include "core/ui/dialogs.h"
#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "platform/file_picker.h"
#include "workspace/editable_text.h"
#include "workspace/screens/file_editor_dialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A mounted site's own copy goes first, so that the mount keeps nothing of the file; the
// drive's delete then finds it gone, or tells why it could not be.
QCoro::Task<void> deleteFile(QString site, QString path) {
    // The mounted copy is removed first; if that await throws, the exception leaves the coroutine
    // and the drive's delete is never attempted.
    co_await DesktopMountService::instance().removeFromMount(site, path);
    co_await WebDAVService::instance().deleteItem(path);
}

// Replaces every occurrence of the placeholder in a copy of the text, since the text is taken by
// value. For example, fill("Delete {name}?", "{name}", "a.txt") gives "Delete a.txt?".
QString fill(QString text, const QString& placeholder, const QString& value) {
    return text.replace(placeholder, value);
}
} // namespace

// A folder becomes the current path with a trailing slash, so "/docs" becomes "/docs/", the same
// form jumpTo and createFolder build. The screen is rebuilt before the listing starts so the
// breadcrumb already shows the new folder while the spinner runs. A file goes to previewFile
// instead.
void DroviDashboardPage::openItem(const WebDAVItem& item) {
    if (item.isCollection) {
        _currentPath = item.path.endsWith(u'/') ? item.path : item.path + u'/';
        rebuild();
        startClickTask(this, loadDriveItems());
        return;
    }
    startClickTask(this, previewFile(item));
}

QCoro::Task<void> DroviDashboardPage::previewFile(WebDAVItem item) {
    const ScreenGuard guard(this);
    // The site is captured now so that the checks after each await can tell whether another site
    // was connected in the meantime.
    const QString site = _site;
    const ThemeData& theme = ThemeExt::theme(this);
    // Only names ending in ".png" or ".jpg" get this dialog; the test is case-sensitive, so
    // "A.PNG" takes the editor path below. The dialog shows an icon placeholder, not the picture,
    // and downloads nothing.
    if (item.name.endsWith(QStringLiteral(".png")) || item.name.endsWith(QStringLiteral(".jpg"))) {
        auto* dialog = new AppDialog(this);
        dialog->setObjectName(QStringLiteral("picturePreview"));
        auto* content = new QWidget;
        content->setMaximumWidth(500 - 48);
        content->setMaximumHeight(600 - 48);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto* titleRow = new QHBoxLayout;
        auto* title = new QLabel;
        title->setObjectName(QStringLiteral("pictureTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setFont(theme.textFont(12, QFont::Bold));
        // Long names are cut to 360 pixels with an ellipsis; the tooltip keeps the full name.
        title->setText(title->fontMetrics().elidedText(item.name, Qt::ElideRight, 360));
        title->setToolTip(item.name);
        titleRow->addWidget(title, 1);
        auto* close = new QToolButton;
        close->setObjectName(QStringLiteral("pictureClose"));
        close->setAutoRaise(true);
        close->setIcon(Icons::icon(QStringLiteral("close"), theme.colors.onSurface));
        connect(close, &QToolButton::clicked, dialog, [dialog] { dialog->closeWith({}); });
        titleRow->addWidget(close);
        column->addLayout(titleRow);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        auto* panel = Icons::label(QStringLiteral("image"), 120, theme.colors.onSurfaceVariant);
        panel->setObjectName(QStringLiteral("picturePlaceholder"));
        panel->setAlignment(Qt::AlignCenter);
        panel->setMinimumSize(360, 280);
        QColor tint = theme.colors.onSurface;
        tint.setAlpha(0x14);
        panel->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 16px;").arg(tint.name(QColor::HexArgb)));
        column->addWidget(panel, 1);
        dialog->setContent(content);
        co_await showAppDialog(dialog);
        co_return;
    }
    // A size already known to be over the limit stops here, before any request is made.
    if (item.size > editorSizeLimit) {
        // Not pulled into memory: the editor is for text files of a usual size.
        showAppSnack(this, QStringLiteral("%1 is too large for the editor (%2; at most %3).")
                               .arg(item.name, DriveBrowserRules::formatBytes(item.size),
                                    DriveBrowserRules::formatBytes(editorSizeLimit)));
        co_return;
    }

    // Dismissing the indicator (Escape, back, a click outside, Cancel) cancels the download:
    // the request ends with it.
    auto* progress = new AppDialog(this);
    progress->setObjectName(QStringLiteral("downloadProgress"));
    progress->setContent(new Spinner);
    progress->addAction(adaptiveDialogAction(_t(QStringLiteral("droviCancel")),
                                             [progress] { progress->closeWith({}); }));
    // The guarded pointer turns null if the dialog is deleted, so the checks after the downloads
    // never touch a freed dialog.
    QPointer<AppDialog> progressAlive(progress);
    // Not awaited: the indicator stays up while the two requests below run.
    showAppDialog(progress);
    std::optional<QByteArray> bytes;
    std::optional<QString> failure;
    WebDAVVersion version;
    try {
        // Read before the content: a change in between makes the save ask, never overwrite.
        version = co_await WebDAVService::instance().fileVersion(item.path, progress);
        // The listing may give no size: the limit holds during the download too.
        bytes =
            co_await WebDAVService::instance().downloadFile(item.path, editorSizeLimit, progress);
    } catch (const WebDAVTooLargeException&) {
        // This handler is tested before the generic one, so an oversized download reports the
        // editor limit rather than a plain error text.
        failure = QStringLiteral("%1 is too large for the editor (at most %2).")
                      .arg(item.name, DriveBrowserRules::formatBytes(editorSizeLimit));
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // Taken before the closeWith below, which would hide the dialog as well. Only a dialog that
    // was already gone or hidden counts as the user's cancel.
    const bool dismissed = !progressAlive || progressAlive->isHidden();
    // The indicator lives on the window, so it goes even when the screen has closed.
    if (progressAlive) {
        progressAlive->closeWith({});
    }
    // The file of a site no longer shown opens no editor over another site's folder.
    if (!guard || dismissed || site != _siteShown()) {
        co_return;
    }
    if (failure) {
        showAppSnack(this, *failure);
        co_return;
    }
    // When decoding gives no text, the empty optional is handed to the editor as it is.
    std::optional<EditableText> file = EditableText::decode(bytes.value_or(QByteArray()));
    // Only one editor is kept: an open one is closed before the new one takes _editor.
    if (_editor) {
        _editor->closeWith({});
    }
    auto* editor = new FileEditorDialog(this, item, std::move(file));
    _editor = editor;
    // The version is captured by value, so every save from this editor is checked against the
    // version read before the download.
    connect(editor, &FileEditorDialog::saveRequested, this, [this, editor, version] {
        startClickTask(this, _save(editor->item(), editor->bytes(), version));
    });
    // Tab 1 is the Connect tab in _buildCurrentTab.
    connect(editor, &FileEditorDialog::handToAgentRequested, this, [this] { _selectTab(1); });
    editor->open();
}

QCoro::Task<void> DroviDashboardPage::_save(WebDAVItem item, QByteArray bytes,
                                            WebDAVVersion version) {
    const ScreenGuard guard(this);
    const QString site = _site;
    // Copied at the start so that a later preview replacing _editor does not redirect this save's
    // state and messages. The copy becomes null if this editor is deleted.
    QPointer<FileEditorDialog> editor = _editor;
    if (editor) {
        editor->setSaving(true);
    }
    // The parent folder of the path. For example, "/docs/a.txt" gives "/docs", and "/a.txt" gives
    // an empty text that the next lines turn into "/".
    QString folder = item.path.left(item.path.lastIndexOf(u'/'));
    if (folder.isEmpty()) {
        folder = QStringLiteral("/");
    }
    // The first pass uploads with the version read at preview. If the drive reports a change and
    // the user confirms, the loop runs once more and the upload carries no version.
    bool overwrite = false;
    for (;;) {
        bool changedOnDrive = false;
        std::optional<QString> failure;
        try {
            // The turn lives until the try block ends, so it covers the whole upload.
            const MountTurns::Turn turn = co_await _writeTurn(site, item.path);
            if (overwrite) {
                co_await WebDAVService::instance().uploadFile(folder, item.name, bytes);
            } else {
                co_await WebDAVService::instance().uploadFile(folder, item.name, bytes, version);
            }
        } catch (const WebDAVChangedException&) {
            changedOnDrive = true;
        } catch (const std::exception& error) {
            failure = fill(_t(QStringLiteral("droviUploadError")), QStringLiteral("{error}"),
                           errorText(error));
        }
        // With the page gone, no question is asked, and the save ends below without a message.
        if (changedOnDrive && guard) {
            overwrite = co_await _askOverwrite();
            if (overwrite && guard) {
                continue;
            }
        }
        // A declined overwrite or a failure clears the saving state and leaves the editor open, so
        // the edited text is kept.
        if (changedOnDrive || failure) {
            if (editor) {
                editor->setSaving(false);
            }
            // Shown in the editor, where the user looks; on the screen when it has closed.
            if (failure && editor) {
                editor->showError(*failure);
            } else if (failure && guard) {
                showAppSnack(this, *failure);
            }
            co_return;
        }
        break;
    }
    // Reached only after a successful upload. It uses the captured site, so it runs even when the
    // page has closed.
    _forgetInMount(site, item.path);
    if (!guard) {
        co_return;
    }
    if (editor) {
        editor->setSaving(false);
        editor->closeWith({});
    }
    // The listing is reloaded only while the saved site is still the one shown.
    if (site == _siteShown()) {
        startClickTask(this, loadDriveItems());
    }
}

// Returns true only when the overwrite button is pressed. Cancel, or any other way of closing,
// gives false.
QCoro::Task<bool> DroviDashboardPage::_askOverwrite() {
    auto* dialog = new AppDialog(this, _t(QStringLiteral("droviFileChangedOnDrive")));
    dialog->setObjectName(QStringLiteral("fileChangedDialog"));
    dialog->addAction(adaptiveDialogAction(_t(QStringLiteral("droviCancel")),
                                           [dialog] { dialog->closeWith(false); }));
    dialog->addAction(adaptiveDialogAction(
        _t(QStringLiteral("droviOverwrite")), [dialog] { dialog->closeWith(true); }, true));
    const QVariant answer = co_await showAppDialog(dialog);
    co_return answer == QVariant(true);
}

QCoro::Task<void> DroviDashboardPage::deleteItem(WebDAVItem item) {
    const ScreenGuard guard(this);
    const QString site = _site;
    auto* dialog = new AppDialog(this, _t(QStringLiteral("droviDeleteItem")));
    dialog->setObjectName(QStringLiteral("deleteDialog"));
    dialog->setMessage(
        fill(_t(QStringLiteral("droviDeleteConfirm")), QStringLiteral("{name}"), item.name));
    dialog->addAction(adaptiveDialogAction(_t(QStringLiteral("droviCancel")),
                                           [dialog] { dialog->closeWith(false); }));
    dialog->addAction(adaptiveDialogAction(
        _t(QStringLiteral("droviDelete")), [dialog] { dialog->closeWith(true); }, true, true));
    const QVariant answer = co_await showAppDialog(dialog);
    // The removal captures the site and path by value, so it does not depend on what the page
    // holds by the time _write runs it.
    if (guard && answer == QVariant(true)) {
        const std::function<QCoro::Task<void>()> remove = [site, path = item.path] {
            return deleteFile(site, path);
        };
        co_await _write(site, remove, item.path);
    }
}

// Takes the mount's write turn for one path. A pending mount change becomes an AppError naming the
// last path segment. For example, "/docs/a.txt" gives "a.txt", and "/docs/sub/" gives "sub"
// because empty sections are skipped.
QCoro::Task<MountTurns::Turn> DroviDashboardPage::_writeTurn(QString site, QString path) {
    std::optional<MountTurns::Turn> turn;
    try {
        turn.emplace(co_await DesktopMountService::instance().inAppWrite(site, path));
    } catch (const PendingMountChange&) {
        const QString name = path.section(u'/', -1, -1, QString::SectionSkipEmpty);
        throw AppError(fill(S::current().get(QStringLiteral("droviMountChangePending")),
                            QStringLiteral("{name}"), name));
    }
    // Checked after the wait for the turn. If this throws, the optional holding the turn is
    // destroyed as the exception leaves, so nothing is written under a site no longer shown.
    if (site != _siteShown()) {
        throw AppError(QStringLiteral("Another site was opened meanwhile: nothing was written."));
    }
    co_return std::move(*turn);
}

// Runs one write under the mount turn for changedPath. On failure it always logs, and shows a
// snack only while the page exists. On success it forgets the path in the mount and reloads the
// shown folder.
QCoro::Task<void> DroviDashboardPage::_write(QString site, std::function<QCoro::Task<void>()> write,
                                             QString changedPath) {
    const ScreenGuard guard(this);
    try {
        const MountTurns::Turn turn = co_await _writeTurn(site, changedPath);
        co_await write();
    } catch (const std::exception& error) {
        logActionFailure(errorText(error));
        if (guard) {
            showAppSnack(this, errorText(error));
        }
        co_return;
    }
    _forgetInMount(site, changedPath);
    if (guard && site == _siteShown()) {
        startClickTask(this, loadDriveItems());
    }
}

void DroviDashboardPage::_forgetInMount(const QString& site, const QString& path) {
    // A site without a page id is never mounted: the call does nothing then.
    DesktopMountService::instance().forgetPath(site, path);
}

// Each entry closes the sheet that holds its button before running its action, so the picker or
// dialog never opens over the sheet.
void DroviDashboardPage::showAddSheet() {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("addSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 4, 8, 16);
    // Captures the theme and column by reference; these are used only while the entry is being
    // built.
    const auto entry = [&](const QString& icon, const QString& key, const QString& name,
                           std::function<void()> run) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setText(_t(key));
        button->setIcon(Icons::icon(icon, theme.colors.primary, 24));
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; padding: 12px; text-align: "
                                             "left; border: none; font-weight: 600; }")
                                  .arg(theme.colors.primary.name()));
        connect(button, &QToolButton::clicked, this, [button, run = std::move(run)] {
            closeEnclosingOverlay(button, {});
            run();
        });
        column->addWidget(button);
    };
    entry(QStringLiteral("upload_file"), QStringLiteral("droviUploadFile"),
          QStringLiteral("addUpload"), [this] { startClickTask(this, pickAndUploadFile()); });
    entry(QStringLiteral("create_new_folder"), QStringLiteral("droviNewFolder"),
          QStringLiteral("addFolder"), [this] { startClickTask(this, createFolder()); });
    showAppBottomSheet(this, content);
}

QCoro::Task<void> DroviDashboardPage::createFolder() {
    const ScreenGuard guard(this);
    const QString site = _site;
    auto* dialog = new AppDialog(this, _t(QStringLiteral("droviNewFolder")));
    dialog->setObjectName(QStringLiteral("newFolderDialog"));
    auto* field = new QLineEdit; // the dialog's own controller, gone with it
    field->setObjectName(QStringLiteral("folderName"));
    field->setPlaceholderText(_t(QStringLiteral("droviFolderNameHint")));
    dialog->setContent(adaptiveDialogContent(field));
    dialog->addAction(adaptiveDialogAction(_t(QStringLiteral("droviCancel")),
                                           [dialog] { dialog->closeWith({}); }));
    // Closes the dialog only with a non-blank trimmed name. Create or Return on an empty or blank
    // field leaves the dialog open.
    const auto create = [dialog, field] {
        const QString name = field->text().trimmed();
        if (!name.isEmpty()) {
            dialog->closeWith(name);
        }
    };
    dialog->addAction(adaptiveDialogAction(_t(QStringLiteral("droviCreate")), create, false, true));
    connect(field, &QLineEdit::returnPressed, dialog, create);
    field->setFocus();
    const QVariant answer = co_await showAppDialog(dialog);
    // Cancel closes with an empty QVariant, which is null here.
    if (!guard || answer.isNull()) {
        co_return;
    }
    // For example, with _currentPath "/docs", parent is "/docs/"; a folder named "img" is then
    // reported as changed at "/docs/img/".
    const QString parent = _currentPath.endsWith(u'/') ? _currentPath : _currentPath + u'/';
    const QString name = answer.toString();
    const std::function<QCoro::Task<void>()> makeFolder = [parent, name] {
        return WebDAVService::instance().createFolder(parent, name);
    };
    const QString changed = parent + name + u'/';
    co_await _write(site, makeFolder, changed);
}

QCoro::Task<void> DroviDashboardPage::pickAndUploadFile() {
    const ScreenGuard guard(this);
    const QString site = _site;
    try {
        const std::optional<PickedFile> picked =
            co_await Registry::instance().filePicker().pickFile(this);
        if (!picked) {
            co_return;
        }
        // Read after the pick finishes, so the upload goes to the folder open at that moment.
        const QString folder = _currentPath;
        const QString target = (folder.endsWith(u'/') ? folder : folder + u'/') + picked->name;
        {
            const MountTurns::Turn turn = co_await _writeTurn(site, target);
            // A picker that hands over bytes has them uploaded as given; otherwise the local path
            // must name a readable file.
            if (picked->bytes) {
                co_await WebDAVService::instance().uploadFile(folder, picked->name, *picked->bytes);
            } else {
                const QFileInfo local(picked->path);
                if (picked->path.isEmpty() || !local.isFile() || !local.isReadable()) {
                    throw AppError(QStringLiteral("Could not read the selected file."));
                }
                // Sent straight from the file, never whole in memory.
                co_await WebDAVService::instance().uploadLocalFile(folder, picked->name,
                                                                   picked->path);
            }
        }
        _forgetInMount(site, target);
        if (guard && site == _siteShown()) {
            startClickTask(this, loadDriveItems());
        }
    } catch (const std::exception& error) {
        if (guard) {
            showAppSnack(this, fill(_t(QStringLiteral("droviUploadError")),
                                    QStringLiteral("{error}"), errorText(error)));
        }
    }
}
