/*
 * Keeps the process-wide edition configuration behind one file-local pointer. initialize builds a
 * drovi configuration from the given values and replaces any earlier one. instance hands out the
 * current one or throws a FlavorConfigError while none is set, and reset empties the pointer
 * again. The project options are assembled from build-time macros.
 */
#include "core/flavor_config.h"

#include "core/app_error.h"
#include "firebase_config.h"

namespace {
std::unique_ptr<FlavorConfig> config;

// Not a "Bad state: " error: its text is the message alone.
class FlavorConfigError : public AppError {
public:
    FlavorConfigError() : AppError(QStringLiteral("FlavorConfig not initialized")) {}
};
} // namespace

FirebaseOptions FirebaseConfigs::drovi() {
    return FirebaseOptions{QStringLiteral(QUELTA_FIREBASE_API_KEY),
                           QStringLiteral(QUELTA_FIREBASE_APP_ID),
                           QStringLiteral(QUELTA_FIREBASE_SENDER_ID),
                           QStringLiteral(QUELTA_FIREBASE_PROJECT_ID),
                           QStringLiteral(QUELTA_FIREBASE_AUTH_DOMAIN),
                           QStringLiteral(QUELTA_FIREBASE_DATABASE_URL),
                           QStringLiteral(QUELTA_FIREBASE_STORAGE_BUCKET),
                           QStringLiteral(QUELTA_FIREBASE_MEASUREMENT_ID),
                           QStringLiteral(QUELTA_FIREBASE_BUNDLE_ID)};
}

void FlavorConfig::initialize(FlavorValues values) {
    auto made = std::make_unique<FlavorConfig>();
    // The flavor is always drovi, whatever values are passed.
    made->flavor = AppFlavor::drovi;
    made->values = std::move(values);
    config = std::move(made);
}

const FlavorConfig& FlavorConfig::instance() {
    if (!config) {
        throw FlavorConfigError();
    }
    return *config;
}

// Before initialize, or after reset, social login counts as allowed.
bool FlavorConfig::socialLoginAllowed() {
    // Only the cart edition leaves the provider buttons out.
    return !config || config->flavor != AppFlavor::cart;
}

void FlavorConfig::reset() {
    config.reset();
}
