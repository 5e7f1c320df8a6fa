#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;

// The editions that share these screens; this program is always `drovi`.
enum class AppFlavor { drovi, cart, shop, studio };

// The push/identity project options of an edition; supplied by the build, consumed by nothing
// in this edition (it never starts that service).
struct FirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString databaseUrl;
    QString storageBucket;
    QString measurementId;
    QString bundleId;
};

namespace FirebaseConfigs {
FirebaseOptions drovi();
}

// Makes a fresh screen each time it is shown: a widget lives in one place and is deleted when
// it leaves the stack, so a screen is given as a maker rather than one reused widget.
using ScreenFactory = std::function<QWidget*()>;

struct FlavorValues {
    QString appName;
    FirebaseOptions firebaseOptions;
    // The signed-in home, and the signed-out start that a sign-out returns to: given by the
    // program's assembly, so that neither side's screens include the other's.
    ScreenFactory home;
    ScreenFactory welcome;
};

// The process-wide edition configuration; exists once `initialize` has run.
class FlavorConfig {
public:
    static void initialize(FlavorValues values);
    // Throws a StateError "FlavorConfig not initialized" while there is none.
    static const FlavorConfig& instance();
    static bool socialLoginAllowed();
    // Drops the instance (tests).
    static void reset();

    AppFlavor flavor = AppFlavor::drovi;
    FlavorValues values;
};
