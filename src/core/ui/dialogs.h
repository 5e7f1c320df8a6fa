#pragma once

#include "core/completer.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// A modal layer over the whole content of a window: a barrier that dims the screens beneath
// and takes every click and key meant for them, with one surface on it (a dialog's card, a
// sheet's panel). Focus stays on the layer while it is open and goes back where it was when it
// closes. A dismissible layer (the default) closes with a null value on a click on the barrier,
// Escape or the back action; a layer that is not dismissible closes only through `closeWith`.
class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    void setBarrierDismissible(bool dismissible) { _dismissible = dismissible; }
    QColor barrierColor() const { return _barrierColor; }

    // Puts the layer over its window, on top of everything there, and focuses its surface.
    void open();
    void closeWith(QVariant value);
    // Closes with a null value, as a click on the barrier does; nothing when not dismissible.
    void dismiss();
    QCoro::Task<QVariant> closed() const { return _result.wait(); }
    QVariant value() const { return _value; }

    // The layer that encloses `context`, or none.
    static ModalOverlay* of(const QWidget* context);

protected:
    ModalOverlay(QWidget* window, const QColor& barrierColor);

    // The surface on the barrier; a click inside it is the surface's own.
    virtual QWidget* surface() const = 0;
    // Lays the surface out over the layer's rectangle (the window's).
    virtual void place() = 0;
    QWidget* host() const { return _window; }

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool ownsShortcut(const QKeyEvent* key) const;

    QWidget* _window;
    QColor _barrierColor;
    bool _dismissible = true;
    QPointer<QWidget> _previousFocus;
    QVariant _value;
    Completer<QVariant> _result;
};

// A modal dialog with a title, a body and a row of actions, on a card in the middle of the
// window. Awaiting `showAppDialog` gives the value the dialog was closed with (`closeWith`), or
// a null value when it was dismissed (a click outside the card, Escape, the back action).
class AppDialog : public ModalOverlay {
    Q_OBJECT
public:
    explicit AppDialog(const QWidget* context, const QString& title = {});

    void setTitle(const QString& title);
    void setMessage(const QString& text);
    void setContent(QWidget* content);
    void addAction(QPushButton* action);

    QWidget* card() const { return _card; }
    QLabel* titleLabel() const { return _title; }
    QList<QPushButton*> actions() const { return _actions; }

    static AppDialog* of(const QWidget* context);

protected:
    QWidget* surface() const override { return _card; }
    void place() override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();

    QWidget* _card;
    QLabel* _title;
    QLabel* _message;
    QVBoxLayout* _body;
    QHBoxLayout* _actionRow;
    QList<QPushButton*> _actions;
};

// Opens the dialog over its window (never a nested event loop) and resolves when it closes.
// The dialog deletes itself afterwards.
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
// handle; dragging it down, clicking the backdrop, Escape or the back action dismisses it.
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    BottomSheet(QWidget* window, QWidget* content);

    QWidget* panel() const { return _panel; }
    QWidget* handle() const { return _handle; }

    static BottomSheet* of(const QWidget* context);

protected:
    QWidget* surface() const override { return _panel; }
    void place() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _panel;
    QWidget* _handle;
    int _dragStartY = -1;
    int _dragOffset = 0;
};

// Shows `content` in a bottom sheet over the window of `context`; resolves when it closes.
QCoro::Task<QVariant> showAppBottomSheet(const QWidget* context, QWidget* content);

// Closes the dialog or bottom sheet that encloses `context` with `value`; false when none does.
bool closeEnclosingOverlay(const QWidget* context, const QVariant& value);
