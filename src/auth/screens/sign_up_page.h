#pragma once

#include <QCoroTask>
#include <QWidget>

class QLineEdit;
class QPushButton;
class KeyringAskingLine;
class Spinner;
class QLabel;

// Account creation: e-mail, username and password; on success the signed-in home takes this
// screen's place, with the welcome screen still beneath it.
class SignUpPage : public QWidget {
    Q_OBJECT
public:
    explicit SignUpPage(QWidget* parent = nullptr);

    QLineEdit* emailController = nullptr;
    QLineEdit* usernameController = nullptr;
    QLineEdit* passwordController = nullptr;
    bool busy() const { return _busy; }

    // The base colour behind the picture, in both themes.
    static inline const QColor base{0x10, 0x12, 0x1A};

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> _signUp();
    QWidget* _buildSignUpField(QLineEdit* controller, const QString& hint, const QString& icon,
                               bool isPassword = false);
    void rebuild();
    void retranslate();

    bool _busy = false;
    QLabel* _tagline = nullptr;
    QLabel* _heading = nullptr;
    QPushButton* _create = nullptr;
    Spinner* _createSpinner = nullptr;
    KeyringAskingLine* _keyringLine = nullptr;
};
