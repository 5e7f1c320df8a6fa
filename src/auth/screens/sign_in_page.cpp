/*
 * Builds the username-and-password sign-in screen, with an optional set of provider buttons and a
 * password-recovery dialog. The constructor lays out the widgets and wires every way of submitting
 * to coroutines started through startClickTask: the button, Enter in either field, each provider
 * button and the forgot link. Each coroutine sets _busy and calls rebuild around its network
 * await. rebuild is the one place that turns _busy into the enabled, text and spinner states of
 * the widgets. After each await a ScreenGuard is checked before the page is touched again, and
 * retranslate refills every translated text on a language change.
 */
#include "auth/screens/sign_in_page.h"

#include "auth/auth_api_service.h"
#include "auth/screens/auth_widgets.h"
#include "auth/screens/keyring_asking_line.h"
#include "core/console.h"
#include "core/flavor_config.h"
#include "core/localization/s.h"
#include "core/ui/click_task.h"
#include "core/ui/dialogs.h"
#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "core/ui/transparent_scroll.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

SignInPage::SignInPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signInPage"));
    // Autofill is needed for the page's own Window colour, base, to be painted behind the
    // children.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, base);
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(AuthWidgets::closeBar(this));

    auto* body = new QWidget;
    auto* centre = new QHBoxLayout(body);
    auto* columnWidget = new QWidget;
    columnWidget->setMaximumWidth(440);
    centre->addWidget(columnWidget);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(24, 8, 24, 32);
    column->setSpacing(14);
    // The scroll area gets stretch 1, so it takes all the height left under the close bar and the
    // column scrolls when the window is short.
    outer->addWidget(transparentScroll(body), 1);

    column->addWidget(AuthWidgets::logo(72), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    usernameController = new QLineEdit;
    usernameController->setObjectName(QStringLiteral("username"));
    passwordController = new QLineEdit;
    passwordController->setObjectName(QStringLiteral("password"));
    // Hints are passed empty here because the placeholders are set in retranslate, which lets them
    // follow language changes.
    _usernameRow = _buildAuthField(usernameController, QString(), QStringLiteral("person_outline"));
    _passwordRow =
        _buildAuthField(passwordController, QString(), QStringLiteral("lock_outline"), true);
    column->addWidget(_usernameRow);
    column->addWidget(_passwordRow);
    column->addSpacing(6);

    _loginButton = new QPushButton;
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    AuthWidgets::styleFilled(_loginButton, ThemeExt::primary(this), Qt::white);
    // The spinner sits on the login button; rebuild shows it and blanks the button text while
    // busy.
    _loginSpinner = AuthWidgets::buttonSpinner(_loginButton, ThemeExt::primary(this));
    // The slot needs no _busy test: rebuild disables the button for the whole request, and a
    // disabled button emits no clicks.
    connect(_loginButton, &QPushButton::clicked, this, [this] { startClickTask(this, _login()); });
    column->addWidget(_loginButton);
    _keyringLine = new KeyringAskingLine;
    column->addWidget(_keyringLine);
    // Enter in either field submits the form as the button does, never while a request runs.
    for (QLineEdit* field : {usernameController, passwordController}) {
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!_busy) {
                startClickTask(this, _login());
            }
        });
    }

    _forgot = new QPushButton;
    _forgot->setObjectName(QStringLiteral("forgotButton"));
    _forgot->setFlat(true);
    _forgot->setCursor(Qt::PointingHandCursor);
    // The disabled rule dims the link while a request runs, since rebuild disables it then.
    _forgot->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,0.85); border: "
                                          "none; padding: 8px; } QPushButton:disabled { color: "
                                          "rgba(255,255,255,0.35); }"));
    connect(_forgot, &QPushButton::clicked, this,
            [this] { startClickTask(this, _forgotPassword()); });
    column->addWidget(_forgot, 0, Qt::AlignHCenter);

    // Provider buttons exist only when FlavorConfig allows social login; otherwise _socialButtons
    // stays empty and rebuild's loop does nothing.
    if (FlavorConfig::socialLoginAllowed()) {
        auto* divider = new QHBoxLayout;
        const auto line = [] {
            auto* rule = new QFrame;
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.25);"));
            return rule;
        };
        divider->addWidget(line(), 1);
        auto* orLabel = new QLabel(QStringLiteral("OR"));
        orLabel->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7); padding: 0 10px;"));
        divider->addWidget(orLabel);
        divider->addWidget(line(), 1);
        column->addLayout(divider);
        // One row per provider gives the object name, colours, label and provider. The labels are
        // fixed English strings, so retranslate leaves them unchanged.
        const struct {
            const char* name;
            QColor background;
            const char* label;
            QColor foreground;
            LoginProvider provider;
        } providers[] = {
            {"googleButton", Qt::white, "Continue with Google", QColor(0x1F, 0x1F, 0x1F),
             LoginProvider::google},
            {"facebookButton", QColor(0x18, 0x77, 0xF2), "Continue with Facebook", Qt::white,
             LoginProvider::facebook},
            {"appleButton", Qt::black, "Continue with Apple", Qt::white, LoginProvider::apple},
        };
        for (const auto& p : providers) {
            // The provider is copied out so the lambda captures a value; p refers into the local
            // array, which is gone once the constructor returns.
            const LoginProvider provider = p.provider;
            QPushButton* button = _buildSocialButton(
                p.background, QLatin1String(p.label),
                [this, provider] { startClickTask(this, _loginSocial(provider)); }, p.foreground);
            button->setObjectName(QLatin1String(p.name));
            _socialButtons.append(button);
            column->addWidget(button);
        }
    }
    column->addStretch(1);
    // retranslate fills the placeholders and texts before the first show and ends in rebuild,
    // which sets the idle state: button labelled, spinner hidden, everything enabled.
    retranslate();
    rebuild();
}

QWidget* SignInPage::_buildAuthField(QLineEdit* controller, const QString& hint,
                                     const QString& icon, bool isPassword) {
    return AuthWidgets::fieldRow(controller, hint, icon, isPassword, Qt::white);
}

QPushButton* SignInPage::_buildSocialButton(const QColor& background, const QString& label,
                                            std::function<void()> action,
                                            const QColor& foreground) {
    // Every provider gets the same generic login glyph, tinted with its foreground colour at 20
    // pixels.
    auto* button = new QPushButton(label);
    button->setIcon(Icons::icon(QStringLiteral("login"), foreground, 20));
    AuthWidgets::styleFilled(button, background, foreground, 10);
    // The action runs only while the screen is idle; the button is disabled while busy.
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
        if (!_busy) {
            action();
        }
    });
    return button;
}

QCoro::Task<void> SignInPage::_login() {
    // The username is trimmed, so "  alice " is sent as "alice"; the password is taken exactly as
    // typed, spaces included.
    const QString username = usernameController->text().trimmed();
    const QString password = passwordController->text();
    // With either field empty only a snack is shown. _busy is never set, so there is no state to
    // undo.
    if (username.isEmpty() || password.isEmpty()) {
        showAppSnack(this, S::of(this).get(QStringLiteral("authEnterUsernamePassword")));
        co_return;
    }
    // The guard is created before the await so it can be checked once the request returns. When it
    // is false, the coroutine ends without touching any member.
    ScreenGuard guard(this);
    _busy = true;
    rebuild();
    LoginArgs args;
    args.username = username;
    args.password = password;
    const LoginResult result = co_await AuthApiService::login(LoginProvider::custom, args);
    if (!guard) {
        co_return;
    }
    // The busy state is cleared for both outcomes before the result is acted on.
    _busy = false;
    rebuild();
    if (result.success) {
        _onLoginSuccess();
    } else {
        // A failure is both logged and shown, and result.message is displayed just as the service
        // returned it.
        Console::line(result.message);
        showAppSnack(this, result.message);
    }
}

void SignInPage::_onLoginSuccess() {
    // The home screen is shown only while Navigator::isAlive accepts this page; the provider path
    // ends here too.
    if (Navigator::isAlive(this)) {
        AuthWidgets::showHomeAlone(this);
    }
}

QCoro::Task<void> SignInPage::_loginSocial(LoginProvider provider) {
    // AuthWidgets::loginSocial drives the provider flow. Its first callback copies the busy state
    // into _busy and calls rebuild, and the second runs on success.
    co_await AuthWidgets::loginSocial(
        this, provider,
        [this](bool busy) {
            _busy = busy;
            rebuild();
        },
        [this] { _onLoginSuccess(); });
}

QCoro::Task<void> SignInPage::_forgotPassword() {
    const S s = S::of(this);
    const QString username = usernameController->text().trimmed();
    // One guard spans both awaits, the dialog and the request, and is checked after each.
    ScreenGuard guard(this);

    auto* dialog = new AppDialog(this, s.get(QStringLiteral("authForgotPassword")));
    dialog->setObjectName(QStringLiteral("forgotPasswordDialog"));
    dialog->setMessage(s.get(QStringLiteral("authForgotPasswordMessage")));
    auto* email = new QLineEdit; // the dialog's own controller, gone with the dialog
    email->setObjectName(QStringLiteral("recoveryEmail"));
    email->setPlaceholderText(s.get(QStringLiteral("authEmail")));
    email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    if (username.contains(u'@')) {
        email->setText(username);
    }
    dialog->setContent(adaptiveDialogContent(email));
    // The QPointer lets the send action check that the line edit still exists. If it is gone, the
    // dialog closes with an empty string, which the check below treats as a cancel.
    QPointer<QLineEdit> field(email);
    dialog->addAction(adaptiveDialogAction(s.get(QStringLiteral("setCancel")),
                                           [dialog] { dialog->closeWith(QVariant()); }));
    dialog->addAction(
        adaptiveDialogAction(s.get(QStringLiteral("authForgotPasswordSend")), [dialog, field] {
            dialog->closeWith(field ? field->text().trimmed() : QString());
        }));
    email->setFocus();
    const QVariant value = co_await showAppDialog(dialog);
    // A cancel, an empty address and a guard that is false all end here, before _busy is set.
    if (value.isNull() || value.toString().isEmpty() || !guard) {
        co_return;
    }
    _busy = true;
    rebuild();
    const LoginResult result = co_await AuthApiService::recoverPassword(value.toString());
    if (!guard) {
        co_return;
    }
    _busy = false;
    rebuild();
    // Success shows a fixed translated confirmation; a failure shows the service message as
    // returned.
    showAppSnack(this, result.success ? S::of(this).get(QStringLiteral("authForgotPasswordSent"))
                                      : result.message);
}

// Turns _busy into the state of every interactive widget. It is called after each change of _busy
// and from retranslate, because the login button's idle text is a translated string.
void SignInPage::rebuild() {
    _loginButton->setEnabled(!_busy);
    // While busy the label is emptied, so the spinner shows on a blank button.
    _loginButton->setText(_busy ? QString() : S::of(this).get(QStringLiteral("authLogin")));
    _loginSpinner->setVisible(_busy);
    _keyringLine->follow(_busy);
    _forgot->setEnabled(!_busy);
    for (QPushButton* button : _socialButtons) {
        button->setEnabled(!_busy);
    }
}

void SignInPage::retranslate() {
    const S s = S::of(this);
    usernameController->setPlaceholderText(s.get(QStringLiteral("authUsername")));
    passwordController->setPlaceholderText(s.get(QStringLiteral("authPassword")));
    _forgot->setText(s.get(QStringLiteral("authForgotPassword")));
    _keyringLine->setText(s.get(QStringLiteral("authKeyringAsking")));
    rebuild();
}

void SignInPage::changeEvent(QEvent* event) {
    // The null tests skip events that arrive before the constructor has built the widgets. _forgot
    // is created after every widget that retranslate and rebuild use, apart from the social list,
    // which may be empty.
    if (event->type() == QEvent::LanguageChange && _forgot) {
        retranslate();
    } else if (event->type() == QEvent::PaletteChange && _loginButton) {
        // A palette change restyles the login button and recolours its spinner from the new
        // primary colour, so both follow a theme switch.
        AuthWidgets::styleFilled(_loginButton, ThemeExt::primary(this), Qt::white);
        _loginSpinner->setColor(AuthWidgets::ringColourOn(ThemeExt::primary(this)));
    }
    // The base handler runs for every event, after the page's own handling.
    QWidget::changeEvent(event);
}
