#pragma once

#include "core/ui/dialogs.h"

#include <functional>

class QPlainTextEdit;

// A dialog whose body is a longer text (a failure with the lines of a log, say) that the user
// can select and scroll, shown as plain text. Its copy action puts the whole text on the
// clipboard and leaves the dialog open.
class SelectableTextDialog : public AppDialog {
    Q_OBJECT
public:
    SelectableTextDialog(const QWidget* context, const QString& title, const QString& text);

    QString text() const { return _text; }
    QPlainTextEdit* textView() const { return _view; }
    // A text button labelled `label`; after the copy it runs `onCopied` (a confirmation).
    QPushButton* addCopyAction(const QString& label, std::function<void()> onCopied = {});

private:
    QString _text;
    QPlainTextEdit* _view;
};
