/*
 * A PlatformLocales whose three answers are public fields a test fills; use builds one, hands
 * ownership to the registry and returns a reference to it.
 */
#pragma once

#include "core/registry.h"
#include "platform/platform_locales.h"

#include <memory>

// Platform locale facts as a test sets them; registered by `use`.
class FakePlatformLocales : public PlatformLocales {
public:
    QStringList regions;
    QString region;
    QString name;

    QStringList preferredRegions() const override { return regions; }
    QString currentRegion() const override { return region; }
    QString localeName() const override { return name; }

    static FakePlatformLocales& use(QStringList regions = {}, QString region = {},
                                    QString name = {}) {
        auto fake = std::make_unique<FakePlatformLocales>();
        fake->regions = std::move(regions);
        fake->region = std::move(region);
        fake->name = std::move(name);
        // The reference is taken before the move, because fake is empty once the registry owns the
        // object.
        FakePlatformLocales& held = *fake;
        Registry::instance().setPlatformLocales(std::move(fake));
        return held;
    }
};
