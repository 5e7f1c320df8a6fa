/*
 * Builds the root of the screens. A navigator runs over a stacked widget, and a message area is
 * published through `scaffoldMessengerKey`. Back keys and the mouse's back button pop the top
 * screen. Changes in the theme store, the locale store and the desktop's dark/light setting all
 * call `rebuild`. `rebuild` applies the theme only when darkness changes, with a cross-fade from a
 * grab of the old look. It then hands over to `applyLanguage`, which reinstalls the translations
 * only when the resolved language changes.
 */
#include "app/quelta_app.h"

#include "app/screen_slots.h"
#include "core/flavor_config.h"
#include "core/localization/s_delegate.h"
#include "core/localization/translation_scope.h"
#include "core/registry.h"
#include "core/stores/locale_store.h"
#include "core/stores/theme_store.h"
#include "core/ui/app_scroll_behavior.h"
#include "core/ui/navigator.h"
#include "core/ui/plain_text.h"
#include "core/ui/snack.h"
#include "core/ui/theme_ext.h"
#include "platform/system_theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QStackedWidget>
#include <QTranslator>
#include <QVBoxLayout>

QueltaApp::QueltaApp(bool isLoggedIn, QWidget* parent) : QWidget(parent), _isLoggedIn(isLoggedIn) {
    setObjectName(QStringLiteral("queltaApp"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quelta Drovi"));
    AppScrollBehavior::install();
    PlainText::enforceEverywhere();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget(this);
    layout->addWidget(_stack);
    _navigator = new Navigator(_stack);
    _messenger = new ScaffoldMessenger(this);
    // Other code reaches the message area through this global pointer.
    scaffoldMessengerKey = _messenger;

    // Back: Alt+Left and the mouse's back button close the top screen.
    auto* back = new QShortcut(QKeySequence::Back, this);
    connect(back, &QShortcut::activated, this, [this]() { _navigator->pop(); });

    connect(&ThemeStore::instance(), &ThemeStore::changed, this, &QueltaApp::rebuild);
    connect(&LocaleStore::instance(), &LocaleStore::changed, this, &QueltaApp::rebuild);
    connect(&Registry::instance().systemTheme(), &SystemTheme::changed, this, &QueltaApp::rebuild);
    // The first rebuild runs before the first screen is pushed, so that screen is built under the
    // theme and language in force.
    rebuild();

    // The first screen does not change with a rebuild.
    QWidget* first = isLoggedIn ? FlavorConfig::instance().values.home() : makeWelcomePage();
    _navigator->push(first);
}

QueltaApp::~QueltaApp() {
    // The pointer is cleared only while it still names this root's messenger, because another root
    // may have replaced it.
    if (scaffoldMessengerKey == _messenger) {
        scaffoldMessengerKey = nullptr;
    }
}

void QueltaApp::rebuild() {
    const ThemeMode mode = ThemeStore::instance().mode();
    // System mode follows the desktop's preference, and the explicit modes ignore it.
    const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system &&
                                                  Registry::instance().systemTheme().prefersDark());
    // On the first build the theme is always applied; after that, only when darkness flips.
    if (!_built || dark != _dark) {
        // Fading needs an earlier frame on screen: built, visible and of nonzero width.
        const bool animate = _built && isVisible() && width() > 0;
        const QPixmap before = animate ? grab() : QPixmap();
        _dark = dark;
        AppTheme::instance().apply(
            dark ? QueltaTheme::dark()
                 : QueltaTheme::light(QueltaTheme::editionPrimary, QueltaTheme::editionSecondary));
        if (animate) {
            crossFade(before);
        }
    }
    // The language is checked on every rebuild, whether or not the theme changed.
    applyLanguage();
    _built = true;
}

void QueltaApp::applyLanguage() {
    std::optional<QLocale> stored;
    if (const auto locale = LocaleStore::instance().locale()) {
        // The stored locale is rebuilt from its name, then resolved against the system's UI
        // languages.
        stored = QLocale(locale->name());
    }
    const QLocale language = SDelegate::resolve(stored, QLocale::system().uiLanguages());
    // On the first build the translations are always installed.
    if (_built && language == _language) {
        return;
    }
    _language = language;
    QLocale::setDefault(language);
    TranslationScope::instance().install(SDelegate().load(language));

    // Then the toolkit's own texts for its built-in components.
    if (_toolkitTexts) {
        // The previous toolkit translator is removed before a new one is tried, so at most one
        // stays installed.
        QCoreApplication::removeTranslator(_toolkitTexts.get());
        _toolkitTexts.reset();
    }
    auto translator = std::make_unique<QTranslator>();
    // English gets no toolkit translator, and a failed load leaves none installed.
    if (language.language() != QLocale::English &&
        translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        // The root keeps ownership so the translator lives as long as it stays installed.
        _toolkitTexts = std::move(translator);
    }
}

void QueltaApp::crossFade(const QPixmap& before) {
    // Any fade still running is dropped. `_fade` is a `QPointer`, so it is null once a finished
    // fade has been deleted.
    delete _fade;
    auto* fade = new QLabel(this);
    fade->setObjectName(QStringLiteral("themeTransition"));
    fade->setPixmap(before);
    fade->setGeometry(rect());
    // Clicks pass through the overlay to the screens beneath it.
    fade->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* effect = new QGraphicsOpacityEffect(fade);
    fade->setGraphicsEffect(effect);
    fade->show();
    fade->raise();
    // With the fade as its parent, the animation goes away when the fade is deleted.
    auto* animation = new QPropertyAnimation(effect, "opacity", fade);
    animation->setDuration(themeTransitionMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
    animation->start();
    _fade = fade;
}

void QueltaApp::mousePressEvent(QMouseEvent* event) {
    // The mouse's back button pops the top screen, like Alt+Left.
    if (event->button() == Qt::BackButton) {
        _navigator->pop();
        return;
    }
    QWidget::mousePressEvent(event);
}
