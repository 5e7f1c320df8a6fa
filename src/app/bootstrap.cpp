#include "app/bootstrap.h"

#include "app/critical_error_screen.h"
#include "app/drovi_main_container.h"
#include "app/quelta_app.h"
#include "app/screen_slots.h"
#include "core/app_error.h"
#include "core/completer.h"
#include "core/console.h"
#include "core/flavor_config.h"
#include "core/hosts.h"
#include "core/registry.h"
#include "core/session_manager.h"
#include "core/stores/industry_service.h"
#include "core/stores/locale_store.h"
#include "core/stores/profile_store.h"
#include "core/stores/theme_store.h"
#include "core/ui/app_fonts.h"
#include "platform/call_trace.h"
#include "platform/launch_at_login.h"
#include "platform/system_theme.h"

#include <QCoreApplication>
#include <QCoroThread>
#include <QThread>

namespace {

QString failureText(std::exception_ptr error) {
    return errorText(error) + QLatin1Char('\n') + callTrace();
}

// Awaits one start-up step; a failure becomes its console line and start-up goes on.
template <typename Start> QCoro::Task<void> guarded(QString store, Start start) {
    std::exception_ptr failure;
    try {
        co_await start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Console::line(QStringLiteral("❌ ERROR INITIALIZING %1: ").arg(store) +
                      failureText(failure));
    }
}

// The toolkit's binding: the interface font registered (the others on first use) and the
// desktop's dark/light setting read once. The font registers on a thread of its own, so that
// the event loop meanwhile carries the desktop's answer and any keyring exchange in flight.
// Start-up asks twice; the second finds both done.
QCoro::Task<void> bindingReady() {
    static bool fontRegistered = false;
    std::unique_ptr<QThread> fonts;
    if (!fontRegistered) {
        fonts.reset(QThread::create([] { AppFonts::textFamily(); }));
        fonts->start();
    }
    co_await Registry::instance().systemTheme().init();
    if (fonts) {
        co_await qCoro(fonts.get()).waitForFinished();
        fontRegistered = true;
    }
}

} // namespace

QCoro::Task<void> mainDrovi(QByteArrayList /*arguments*/, ShowRoot show) {
    for (const QString& variable : Hosts::refusedReplacements()) {
        Console::line(variable + QStringLiteral(" refused: plain HTTP goes only to a loopback "
                                                "host; the built-in host is used"));
    }
    // The signed-in test's secret read goes out first; start-up takes its answer in its turn.
    // Meanwhile the welcome screen's pictures decode on a thread.
    QCoro::Task<bool> signedIn = SessionManager::isSignedIn();
    prepareWelcomePage();
    co_await bindingReady();
    FlavorValues values;
    values.appName = QStringLiteral("Quelta Drovi");
    values.firebaseOptions = FirebaseConfigs::drovi();
    values.home = []() -> QWidget* {
        return new DroviMainContainer;
    };
    values.welcome = makeWelcomePage;
    FlavorConfig::initialize(std::move(values));
    Registry::instance().launchAtLogin().setup(QStringLiteral("Quelta Drovi"),
                                               QCoreApplication::applicationFilePath());
    co_await bootstrap(std::move(show), std::move(signedIn));
}

QCoro::Task<void> bootstrap(ShowRoot show, std::optional<QCoro::Task<bool>> signedInTest) {
    std::exception_ptr failure;
    try {
        co_await bindingReady();
        const FirebaseOptions options = FlavorConfig::instance().values.firebaseOptions;
        Q_UNUSED(options);
        // Nothing has to get ready in this edition: the signal is complete from the outset.
        Completer<bool> ready;
        ready.complete(true);

        co_await guarded(QStringLiteral("THEMESTORE"),
                         [] { return ThemeStore::instance().init(); });
        co_await guarded(QStringLiteral("LOCALESTORE"),
                         [] { return LocaleStore::instance().init(); });
        co_await guarded(QStringLiteral("INDUSTRYSERVICE"),
                         [] { return IndustryService::instance().init(); });

        const bool signedIn = signedInTest ? co_await std::move(*signedInTest)
                                           : co_await SessionManager::isSignedIn();
        if (signedIn) {
            co_await guarded(QStringLiteral("PROFILESTORE"),
                             [] { return ProfileStore::instance().init(); });
            auto refresh = _fetchProfile(); // runs on; nobody waits for it
        }
        const bool isReady = co_await ready.wait();
        Q_UNUSED(isReady);
        show(new QueltaApp(signedIn));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    Console::line(QStringLiteral("❌ CRITICAL STARTUP ERROR: ") + failureText(failure));
    show(new CriticalStartupErrorScreen(errorText(failure)));
}
