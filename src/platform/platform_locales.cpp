#include "platform/platform_locales.h"

#include <QLocale>
#include <QRegularExpression>

namespace {
// The region of a locale name such as "en-US", "zh-Hans-CN" or "es_419": the piece after the
// language and an optional four-letter script.
QString regionOf(const QString& name) {
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    QStringList pieces = name.split(separators);
    pieces.removeFirst();
    if (!pieces.isEmpty() && pieces.first().size() == 4) {
        pieces.removeFirst();
    }
    return pieces.value(0);
}
} // namespace

QStringList PlatformLocales::preferredRegions() const {
    QStringList regions;
    for (const QString& name : QLocale::system().uiLanguages()) {
        regions.append(regionOf(name));
    }
    return regions;
}

QString PlatformLocales::currentRegion() const {
    return regionOf(QLocale().name());
}

QString PlatformLocales::localeName() const {
    return QLocale::system().name();
}
