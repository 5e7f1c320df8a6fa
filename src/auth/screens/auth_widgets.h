#pragma once

#include "auth/login_result.h"

#include <QCoroTask>
#include <QFrame>
#include <QPixmap>
#include <QPushButton>
#include <functional>

class QLabel;
class QLayout;
class QLineEdit;
class Spinner;

// Pieces the welcome, sign-in and sign-up screens share.
namespace AuthWidgets {

// The product logo drawn as a white silhouette, `height` pixels high.
QLabel* logo(int height, QWidget* parent = nullptr);
// Starts decoding the logo and the blurred background on a thread, ahead of the first screen
// that shows them; the screens wait for what is not ready yet.
void preparePictures();

// One input row: the icon, then a borderless single-line field showing `hint` while empty.
// A password field shows each character as "•". Enter in the field starts nothing.
QWidget* fieldRow(QLineEdit* field, const QString& hint, const QString& icon, bool isPassword,
                  const QColor& foreground);

// A filled button in `background` with `foreground` text, full width of its slot.
void styleFilled(QPushButton* button, const QColor& background, const QColor& foreground,
                 int radius = 12);

// White or black, whichever stands out more on `background`.
QColor ringColourOn(const QColor& background);

// The progress ring shown in place of a filled button's label while it is busy, in the
// `ringColourOn` of its fill.
Spinner* buttonSpinner(QPushButton* button, const QColor& background);

// The provider's attempt: Google, Apple, or Facebook for any other value.
QCoro::Task<LoginResult> signInWith(LoginProvider provider);

// Makes the signed-in home the only screen of the stack that holds `screen`.
void showHomeAlone(QWidget* screen);

// One provider sign-in started from `screen`: busy on, the attempt, then only while the screen
// is still alive: busy off, and `onSuccess`, nothing for "Cancelled", or the message as a
// transient message and a console line.
QCoro::Task<void> loginSocial(QWidget* screen, LoginProvider provider,
                              std::function<void(bool)> setBusy, std::function<void()> onSuccess);

// The transparent title bar whose only control is the close icon at the leading edge.
QLayout* closeBar(QWidget* screen);

} // namespace AuthWidgets

// The welcome picture filling the widget, blurred, under a dark vertical gradient.
class BlurredBackground : public QWidget {
    Q_OBJECT
public:
    explicit BlurredBackground(QWidget* parent = nullptr, int extraDarkening = 0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _blurred;
    int _extraDarkening;
};

// A frosted, translucent panel with rounded corners.
class FrostedCard : public QFrame {
    Q_OBJECT
public:
    explicit FrostedCard(QWidget* parent = nullptr);
    // As wide as its maximum allows; the layout narrows it in a narrow window.
    QSize sizeHint() const override {
        QSize hint = QFrame::sizeHint();
        hint.setWidth(std::max(hint.width(), maximumWidth()));
        return hint;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
};
