#pragma once

#include "core/completer.h"

#include <QCoroTask>
#include <QDialog>
#include <QVariant>
#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A modal dialog with a title, a body and a row of actions. Awaiting `showAppDialog` gives
// the value the dialog was closed with (`closeWith`), or a null value when it was dismissed
// (Escape, the window's close button).
class AppDialog : public QDialog {
    Q_OBJECT
public:
    explicit AppDialog(const QWidget* context, const QString& title = {});

    void setTitle(const QString& title);
    void setMessage(const QString& text);
    void setContent(QWidget* content);
    void addAction(QPushButton* action);

    void closeWith(QVariant value);
    QVariant value() const { return _value; }
    QCoro::Task<QVariant> closed() const { return _result.wait(); }

    QLabel* titleLabel() const { return _title; }
    QList<QPushButton*> actions() const { return _actions; }

    static AppDialog* of(const QWidget* context);

protected:
    void done(int code) override;

private:
    QLabel* _title;
    QLabel* _message;
    QVBoxLayout* _body;
    QHBoxLayout* _actionRow;
    QList<QPushButton*> _actions;
    QVariant _value;
    Completer<QVariant> _result;
};

// Opens the dialog window-modal (never a nested event loop) and resolves when it closes. The
// dialog deletes itself afterwards.
QCoro::Task<QVariant> showAppDialog(AppDialog* dialog);

// A flat text button for a dialog's action row; a destructive one has the toolkit's red text.
// `isDefaultAction` is accepted and changes nothing.
QPushButton* adaptiveDialogAction(const QString& text, std::function<void()> onPressed,
                                  bool isDestructiveAction = false, bool isDefaultAction = false);
// Puts a dialog's text field on a transparent surface; adds nothing visible.
QWidget* adaptiveDialogContent(QWidget* child);

// The toolkit's standard red of destructive dialog actions.
inline const QColor destructiveRed{0xF4, 0x43, 0x36};

// A modal sheet that rises from the bottom of the window over a dimmed backdrop, with a drag
// handle; dragging it down, clicking the backdrop or Escape dismisses it (null value).
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    BottomSheet(QWidget* window, QWidget* content);

    void closeWith(QVariant value);
    QCoro::Task<QVariant> closed() const { return _result.wait(); }
    QWidget* panel() const { return _panel; }
    QWidget* handle() const { return _handle; }

    static BottomSheet* of(const QWidget* context);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QWidget* _window;
    QWidget* _panel;
    QWidget* _handle;
    int _dragStartY = -1;
    int _dragOffset = 0;
    Completer<QVariant> _result;
};

// Shows `content` in a bottom sheet over the window of `context`; resolves when it closes.
QCoro::Task<QVariant> showAppBottomSheet(const QWidget* context, QWidget* content);

// Closes the dialog or bottom sheet that encloses `context` with `value`; false when none does.
bool closeEnclosingOverlay(const QWidget* context, const QVariant& value);
