/*
 * Builds the first authentication screen: a frosted card on a blurred background with sign-in and
 * sign-up entry points and, when allowed, square provider buttons. A stacked layout in StackAll
 * mode puts a spinner layer under the scrolling card. While a provider login runs, rebuild fades
 * the card to 0.4 opacity so the spinner shows through. Sign-in and sign-up push new pages on the
 * Navigator; provider logins go through AuthWidgets::loginSocial and show the home screen on
 * success.
 */
#include "auth/screens/welcome_page.h"

#include "auth/screens/auth_widgets.h"
#include "auth/screens/provider_logos.h"
#include "auth/screens/sign_in_page.h"
#include "auth/screens/sign_up_page.h"
#include "core/console.h"
#include "core/flavor_config.h"
#include "core/localization/s.h"
#include "core/ui/click_task.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "core/ui/transparent_scroll.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

WelcomePage::WelcomePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("welcomePage"));
    auto* background = new BlurredBackground(this);
    auto* layers = new QStackedLayout(background);
    // StackAll shows every layer at once instead of one page at a time; the order of addWidget and
    // the raise below put the scroll area on top.
    layers->setStackingMode(QStackedLayout::StackAll);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);

    // Beneath the card: the progress ring, showing through the dimmed card while busy.
    auto* spinnerLayer = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerLayer);
    _spinner = new Spinner;
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);

    auto* page = new QWidget;
    auto* centre = new QVBoxLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    _card = new FrostedCard;
    _card->setMaximumWidth(440);
    // The card expands horizontally up to its 440 cap. Maximum vertically keeps it no taller than
    // its contents, so the stretches centre it.
    _card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // The effect is kept in _cardOpacity so rebuild can change the fade.
    _cardOpacity = new QGraphicsOpacityEffect(_card);
    _cardOpacity->setOpacity(1.0);
    _card->setGraphicsEffect(_cardOpacity);
    centre->addStretch(1);
    centre->addWidget(_card, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    QScrollArea* scroll = transparentScroll(page);

    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(32, 36, 32, 32);
    column->setSpacing(14);
    column->addWidget(AuthWidgets::logo(72), 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Business"));
    title->setObjectName(QStringLiteral("title"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 34px; font-weight: 800;"));
    column->addWidget(title);
    _tagline = new QLabel;
    _tagline->setObjectName(QStringLiteral("tagline"));
    _tagline->setAlignment(Qt::AlignCenter);
    _tagline->setWordWrap(true);
    _tagline->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.85); font-size: 16px;"));
    column->addWidget(_tagline);
    column->addSpacing(12);

    _signIn = new QPushButton;
    _signIn->setObjectName(QStringLiteral("signInButton"));
    AuthWidgets::styleFilled(_signIn, ThemeExt::primary(this), Qt::white);
    // The _busy test keeps another page from being pushed during a provider login, and rebuild
    // disables this button then as well. Without a navigator the click does nothing.
    connect(_signIn, &QPushButton::clicked, this, [this] {
        if (!_busy) {
            if (Navigator* navigator = Navigator::of(this)) {
                navigator->push(new SignInPage);
            }
        }
    });
    column->addWidget(_signIn);

    // Added only when FlavorConfig allows it; stretch 1 gives the three buttons equal shares of
    // the row.
    if (FlavorConfig::socialLoginAllowed()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        // White at alpha 36 of 255, a faint tint for the Google and Apple squares.
        const QColor faintWhite(255, 255, 255, 36);
        const auto add = [&](const char* name, const QColor& colour, QWidget* logo,
                             LoginProvider provider) {
            QPushButton* button = _buildSocialSquareButton(
                colour, logo, [this, provider] { startClickTask(this, _loginSocial(provider)); });
            button->setObjectName(QLatin1String(name));
            row->addWidget(button, 1);
        };
        add("googleButton", faintWhite, new GoogleLogo(24), LoginProvider::google);
        add("facebookButton", QColor(0x18, 0x77, 0xF2, 0xCC), new FacebookLogo(26, Qt::white),
            LoginProvider::facebook);
        add("appleButton", faintWhite, new AppleLogo(24, Qt::white), LoginProvider::apple);
        column->addLayout(row);
    }

    auto* signUpLine = new QHBoxLayout;
    signUpLine->addStretch(1);
    _noAccount = new QLabel;
    _noAccount->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.8);"));
    signUpLine->addWidget(_noAccount);
    _signUp = new QPushButton;
    _signUp->setObjectName(QStringLiteral("signUpLink"));
    _signUp->setFlat(true);
    _signUp->setCursor(Qt::PointingHandCursor);
    _signUp->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; "
                                          "text-decoration: underline; font-weight: 700; }"));
    // Ignored while busy or when no Navigator is found, as with sign in.
    connect(_signUp, &QPushButton::clicked, this, [this] {
        if (!_busy) {
            if (Navigator* navigator = Navigator::of(this)) {
                navigator->push(new SignUpPage);
            }
        }
    });
    signUpLine->addWidget(_signUp);
    signUpLine->addStretch(1);
    column->addSpacing(4);
    column->addLayout(signUpLine);

    layers->addWidget(spinnerLayer);
    layers->addWidget(scroll);
    // Raising the scroll area keeps it above the spinner layer, so the card gets the input.
    scroll->raise();
    retranslate();
    rebuild();
}

QPushButton* WelcomePage::_buildSocialSquareButton(const QColor& background, QWidget* logo,
                                                   std::function<void()> action) {
    auto* button = new QPushButton;
    button->setMinimumHeight(52);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; "
                                         "border-radius: 14px; }")
                              .arg(background.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    // The logo lets mouse events pass through, so a click on it reaches the button.
    logo->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(logo, 0, Qt::AlignCenter);
    // The button is the connection's context, so the action is dropped along with the button.
    connect(button, &QPushButton::clicked, button, std::move(action));
    return button;
}

QCoro::Task<void> WelcomePage::_loginSocial(LoginProvider provider) {
    co_await AuthWidgets::loginSocial(
        this, provider,
        [this](bool busy) {
            _busy = busy;
            rebuild();
        },
        [this] { AuthWidgets::showHomeAlone(this); });
}

void WelcomePage::rebuild() {
    // At 0.4 the spinner beneath shows through the card. Of the card's buttons only sign in is
    // disabled.
    _cardOpacity->setOpacity(_busy ? 0.4 : 1.0);
    _spinner->setVisible(_busy);
    _signIn->setEnabled(!_busy);
}

void WelcomePage::retranslate() {
    const S s = S::of(this);
    _tagline->setText(s.get(QStringLiteral("welcomeTaglineBusiness")));
    _signIn->setText(s.get(QStringLiteral("signin")));
    _noAccount->setText(s.get(QStringLiteral("welcomeDontHaveAccount")));
    _signUp->setText(s.get(QStringLiteral("signup")));
}

void WelcomePage::changeEvent(QEvent* event) {
    // _signUp is created after every widget that retranslate uses, so a non-null _signUp means
    // they all exist.
    if (event->type() == QEvent::LanguageChange && _signUp) {
        retranslate();
    } else if (event->type() == QEvent::PaletteChange && _signIn) {
        // Only the filled sign-in button takes the primary colour; the other widgets use fixed
        // style sheets.
        AuthWidgets::styleFilled(_signIn, ThemeExt::primary(this), Qt::white);
    }
    QWidget::changeEvent(event);
}
