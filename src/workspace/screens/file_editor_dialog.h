#pragma once

#include "core/ui/dialogs.h"
#include "drive/webdav_item.h"
#include "workspace/editable_text.h"

#include <QPointer>
#include <optional>

class AppButton;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class Spinner;

// The text editor of a drive file, in a dialog at most 800 wide and 700 high. A file that is
// not valid UTF-8, or whose text the editor could not hold unchanged, opens read-only with the
// binary placeholder and offers no Save; so does a text of very long lines, shown as it is. A
// click outside, Escape, the back action, the hand to the agent and closing the window close an
// unchanged editor at once and ask before throwing changes away; the close button and Cancel
// close it at once. While a save runs the text cannot be edited, so the text saved is the text
// shown.
class FileEditorDialog : public ModalOverlay {
    Q_OBJECT
public:
    // A text with a longer line opens read-only, with a note: the toolkit would lay that line
    // out again on every keystroke.
    static constexpr qsizetype editableLineLimit = 20000;

    // `file` none: the content cannot be edited as text.
    FileEditorDialog(QWidget* context, WebDAVItem item, std::optional<EditableText> file);

    const WebDAVItem& item() const { return _item; }
    bool isMarkdown() const { return _item.name.endsWith(QStringLiteral(".md")); }
    bool canSave() const { return _file.has_value(); }
    bool saving() const { return _saving; }
    void setSaving(bool saving);
    // A failed save's text, shown beside the actions until the next save; empty hides it.
    void showError(const QString& text);
    // The editor's text with every line break as "\n", every character as typed.
    QString text() const;
    bool changed() const;
    // The file's bytes for the editor's text.
    QByteArray bytes() const;

    QPlainTextEdit* field() const { return _field; }
    QToolButton* closeButton() const { return _close; }
    AppButton* cancelButton() const { return _cancel; }
    AppButton* saveButton() const { return _save; }
    AppButton* handButton() const { return _hand; }

    // Closes at once when nothing changed; else asks first.
    QCoro::Task<void> requestDismiss();
    // True at once when nothing changed; else whether the user chose to discard the changes.
    QCoro::Task<bool> confirmDiscard();

signals:
    void saveRequested();
    void handToAgentRequested();

protected:
    QWidget* surface() const override { return _card; }
    void place() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<void> handToAgent();
    // Closes the window that was asked to close, once the changes are given up.
    QCoro::Task<void> closeWindow();

    WebDAVItem _item;
    std::optional<EditableText> _file;
    // A line longer than `editableLineLimit`: shown read-only, with a note.
    bool _longLines = false;
    QString _original;
    bool _saving = false;
    QPointer<AppDialog> _question;
    bool _pressedOnBarrier = false;
    QWidget* _card;
    QPlainTextEdit* _field;
    QToolButton* _close;
    AppButton* _cancel;
    AppButton* _save;
    AppButton* _hand = nullptr;
    QLabel* _error;
    Spinner* _spinner;
};
