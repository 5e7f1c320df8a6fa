/*
 * Declares the signed-out welcome widget: a frosted card with a tagline, sign-in and sign-up
 * buttons, and square provider buttons built from a background colour, a logo widget and an
 * action. Provider sign-in runs as the coroutine _loginSocial. busy() reports the _busy flag, and
 * changeEvent, rebuild and retranslate are the hooks for refreshing the card.
 */
#pragma once

#include "auth/login_result.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

// Forward declarations are enough here because the class only holds pointers to these types.
class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class FrostedCard;

// The first screen of a signed-out user: sign-in, one-press provider sign-in, sign-up.
class WelcomePage : public QWidget {
    Q_OBJECT
public:
    explicit WelcomePage(QWidget* parent = nullptr);

    bool busy() const { return _busy; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> _loginSocial(LoginProvider provider);
    QPushButton* _buildSocialSquareButton(const QColor& background, QWidget* logo,
                                          std::function<void()> action);
    void rebuild();
    void retranslate();

    bool _busy = false;
    FrostedCard* _card = nullptr;
    QGraphicsOpacityEffect* _cardOpacity = nullptr;
    QWidget* _spinner = nullptr;
    QLabel* _tagline = nullptr;
    QPushButton* _signIn = nullptr;
    QLabel* _noAccount = nullptr;
    QPushButton* _signUp = nullptr;
};
