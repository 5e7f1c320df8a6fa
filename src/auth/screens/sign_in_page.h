/*
 * Declares the sign-in page widget. Its two line edits are public, and busy() reports whether a
 * sign-in, provider login or recovery request is running.
 */
#pragma once

#include "auth/login_result.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class KeyringAskingLine;
class Spinner;

// Username and password sign-in, password recovery, and the provider buttons with labels.
class SignInPage : public QWidget {
    Q_OBJECT
public:
    explicit SignInPage(QWidget* parent = nullptr);

    // Null until the constructor creates them.
    QLineEdit* usernameController = nullptr;
    QLineEdit* passwordController = nullptr;
    bool busy() const { return _busy; }

    // The screen's one dark colour, in both themes.
    static inline const QColor base{0x10, 0x12, 0x1A};

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> _login();
    void _onLoginSuccess();
    QCoro::Task<void> _loginSocial(LoginProvider provider);
    QCoro::Task<void> _forgotPassword();
    QWidget* _buildAuthField(QLineEdit* controller, const QString& hint, const QString& icon,
                             bool isPassword = false);
    QPushButton* _buildSocialButton(const QColor& background, const QString& label,
                                    std::function<void()> action, const QColor& foreground);
    void rebuild();
    void retranslate();

    // True from the start of a request until it returns; rebuild reads it to enable or disable the
    // form.
    bool _busy = false;
    QWidget* _usernameRow = nullptr;
    QWidget* _passwordRow = nullptr;
    QPushButton* _loginButton = nullptr;
    Spinner* _loginSpinner = nullptr;
    KeyringAskingLine* _keyringLine = nullptr;
    QPushButton* _forgot = nullptr;
    // Empty when social login is not allowed.
    QList<QPushButton*> _socialButtons;
};
