/*
 * Decides whether a key press means going back. The platform's back sequence counts, unless a text
 * field holds the focus and the key would edit its text, as Backspace, Delete or a printable
 * character does.
 */
#include "core/ui/back_key.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {
bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

bool editsText(const QKeyEvent* key) {
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
        return true;
    }
    // Shift and the keypad flag still type text, so they are masked out before checking that no
    // other modifier is held.
    const Qt::KeyboardModifiers held = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return held == Qt::NoModifier && !key->text().isEmpty() && key->text().front().isPrint();
}
} // namespace

bool isBackKey(const QKeyEvent* key) {
    if (!key->matches(QKeySequence::Back)) {
        return false;
    }
    // With the focus outside a text field, or with no focus at all, every key matching the back
    // sequence goes back.
    return !(isTextField(QApplication::focusWidget()) && editsText(key));
}
