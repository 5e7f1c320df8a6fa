/*
 * Builds the account-creation screen: a frosted card on a blurred background holding the logo, the
 * tagline, three fields and a create button. The button and Enter in any field start _signUp.
 * _signUp checks the fields, marks the page busy around AuthApiService::registerAccount and checks
 * a ScreenGuard after the await. On success it replaces this screen with the flavour's home
 * through the Navigator. rebuild turns _busy into the state of the button, spinner and keyring
 * line, and retranslate refills every translated text and ends with rebuild.
 */
#include "auth/screens/sign_up_page.h"

#include "auth/auth_api_service.h"
#include "auth/screens/auth_widgets.h"
#include "auth/screens/keyring_asking_line.h"
#include "core/flavor_config.h"
#include "core/localization/s.h"
#include "core/ui/click_task.h"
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
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

SignUpPage::SignUpPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("signUpPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, base);
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything else is laid out inside the background widget, under the close bar, so the
    // picture spans the whole page.
    auto* background = new BlurredBackground(this, 40);
    outer->addWidget(background);
    auto* layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(AuthWidgets::closeBar(this));

    auto* page = new QWidget;
    auto* centre = new QVBoxLayout(page);
    centre->setContentsMargins(24, 0, 24, 24);
    auto* card = new FrostedCard;
    card->setMaximumWidth(420);
    // The stretches on both sides centre the card vertically when there is room; the scroll area
    // takes over when there is not.
    centre->addStretch(1);
    centre->addWidget(card, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    layout->addWidget(transparentScroll(page), 1);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 32, 28, 28);
    column->setSpacing(12);
    column->addWidget(AuthWidgets::logo(60), 0, Qt::AlignHCenter);
    // The title is a fixed string that does not pass through S, so retranslate leaves it
    // unchanged.
    auto* title = new QLabel(QStringLiteral("Business"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 30px; font-weight: 800;"));
    column->addWidget(title);
    _tagline = new QLabel;
    _tagline->setAlignment(Qt::AlignCenter);
    _tagline->setWordWrap(true);
    _tagline->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); font-size: 15px;"));
    column->addWidget(_tagline);
    _heading = new QLabel;
    _heading->setObjectName(QStringLiteral("heading"));
    _heading->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 700; "
                                           "padding-top: 8px;"));
    column->addWidget(_heading);

    emailController = new QLineEdit;
    emailController->setObjectName(QStringLiteral("email"));
    emailController->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    usernameController = new QLineEdit;
    usernameController->setObjectName(QStringLiteral("username"));
    passwordController = new QLineEdit;
    passwordController->setObjectName(QStringLiteral("password"));
    // Placeholders are left empty here and set in retranslate.
    column->addWidget(_buildSignUpField(emailController, {}, QStringLiteral("mail_outline")));
    column->addWidget(_buildSignUpField(usernameController, {}, QStringLiteral("person_outline")));
    column->addWidget(
        _buildSignUpField(passwordController, {}, QStringLiteral("lock_outline"), true));
    column->addSpacing(6);

    _create = new QPushButton;
    _create->setObjectName(QStringLiteral("createButton"));
    AuthWidgets::styleFilled(_create, ThemeExt::primary(this), Qt::white);
    _createSpinner = AuthWidgets::buttonSpinner(_create, ThemeExt::primary(this));
    // The button slot needs no _busy test, because rebuild disables the button while a request
    // runs.
    connect(_create, &QPushButton::clicked, this, [this] { startClickTask(this, _signUp()); });
    column->addWidget(_create);
    _keyringLine = new KeyringAskingLine;
    column->addWidget(_keyringLine);
    // Enter in any field submits the form as the button does, never while the request runs.
    for (QLineEdit* field : {emailController, usernameController, passwordController}) {
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (!_busy) {
                startClickTask(this, _signUp());
            }
        });
    }
    // retranslate ends with rebuild, which sets the idle state: button labelled, spinner hidden.
    retranslate();
}

QWidget* SignUpPage::_buildSignUpField(QLineEdit* controller, const QString& hint,
                                       const QString& icon, bool isPassword) {
    return AuthWidgets::fieldRow(controller, hint, icon, isPassword, Qt::white);
}

QCoro::Task<void> SignUpPage::_signUp() {
    const QString email = emailController->text().trimmed();
    const QString username = usernameController->text().trimmed();
    // Email and username are trimmed; the password is sent as typed.
    const QString password = passwordController->text();
    // Any empty field stops here with a snack, before _busy is set.
    if (email.isEmpty() || username.isEmpty() || password.isEmpty()) {
        showAppSnack(this, S::of(this).get(QStringLiteral("authFillAllFields")));
        co_return;
    }
    // The guard is checked after the await; when it is false, the coroutine returns without
    // touching the page.
    ScreenGuard guard(this);
    _busy = true;
    rebuild();
    const LoginResult result = co_await AuthApiService::registerAccount(email, password, username);
    if (!guard) {
        co_return;
    }
    _busy = false;
    rebuild();
    if (result.success) {
        // Without a navigator a success leaves the page in place, idle again.
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->replace(FlavorConfig::instance().values.home());
        }
    } else {
        // The service message is shown just as it was returned.
        showAppSnack(this, result.message);
    }
}

// Only the create button is disabled while busy; the fields stay editable.
void SignUpPage::rebuild() {
    _create->setEnabled(!_busy);
    _create->setText(_busy ? QString() : S::of(this).get(QStringLiteral("authCreateAccount")));
    _createSpinner->setVisible(_busy);
    _keyringLine->follow(_busy);
}

void SignUpPage::retranslate() {
    const S s = S::of(this);
    _tagline->setText(s.get(QStringLiteral("welcomeTaglineBusiness")));
    _heading->setText(s.get(QStringLiteral("authSignUpTitle")));
    emailController->setPlaceholderText(s.get(QStringLiteral("authEmail")));
    usernameController->setPlaceholderText(s.get(QStringLiteral("authUsername")));
    passwordController->setPlaceholderText(s.get(QStringLiteral("authPassword")));
    _keyringLine->setText(s.get(QStringLiteral("authKeyringAsking")));
    rebuild();
}

void SignUpPage::changeEvent(QEvent* event) {
    // The _create tests skip events that arrive before the constructor has made the button.
    if (event->type() == QEvent::LanguageChange && _create) {
        retranslate();
    } else if (event->type() == QEvent::PaletteChange && _create) {
        // Restyles the button and recolours its spinner from the new primary colour.
        AuthWidgets::styleFilled(_create, ThemeExt::primary(this), Qt::white);
        _createSpinner->setColor(AuthWidgets::ringColourOn(ThemeExt::primary(this)));
    }
    QWidget::changeEvent(event);
}
