/*
 * Holds the drive browser's rules for its rows and storage strip: ordering entries, choosing an
 * icon by name suffix, and rendering sizes and dates as short text. A storage limit comes from the
 * plan when one is given, otherwise from a table looked up by plan name. For an unknown name,
 * stripFigures falls back to a default limit while planSize falls back to zero. The only state is
 * the suffix table, built on first use.
 */
#include "workspace/drive_browser_rules.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <limits>

namespace {
constexpr quint32 amber = 0xFDA401;
constexpr quint32 green = 0x16A34A;
constexpr quint32 red = 0xDC2626;
constexpr quint32 blue = 0x3EABDF;
constexpr quint32 orange = 0xD97706;
constexpr quint32 blueGrey = 0x607D8B;
constexpr quint32 indigo = 0x2D2B55;
constexpr quint32 grey = 0x9E9E9E;
constexpr qint64 defaultLimit = 104857600;

// Plan names must match exactly, so a name in other letter case is not found.
const QHash<QString, qint64> planLimits = {
    {QStringLiteral("free"), 104857600},
    {QStringLiteral("startup"), qint64(1024) * 1024 * 1024},
    {QStringLiteral("retail"), qint64(10) * 1024 * 1024 * 1024},
    {QStringLiteral("brand"), qint64(100) * 1024 * 1024 * 1024},
};
} // namespace

// Sorts small keys that carry each item's index, then copies the items out in that order, so the
// items themselves are never moved while sorting.
QList<WebDAVItem> DriveBrowserRules::sorted(const QList<WebDAVItem>& list) {
    struct Keyed {
        QString key;
        qsizetype index;
        bool folder;
    };
    QList<Keyed> keys;
    keys.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Each name is lower-cased once here rather than in every comparison.
        keys.append({list.at(i).name.toLower(), i, list.at(i).isCollection});
    }
    std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.folder != b.folder) {
            // When one of the two is a folder, it goes first.
            return a.folder;
        }
        // QString's operator< compares UTF-16 code units, so a lower-cased "é" sorts after "z".
        return a.key < b.key;
    });
    QList<WebDAVItem> result;
    result.reserve(list.size());
    for (const Keyed& k : keys) {
        result.append(list.at(k.index));
    }
    return result;
}

DriveIcon DriveBrowserRules::iconFor(const WebDAVItem& item) {
    if (item.isCollection) {
        return {QStringLiteral("folder"), amber};
    }
    // Every suffix is a dot and a run without dots: a name ends with one exactly when its own
    // last dot starts it, so one look-up decides.
    static const QHash<QString, DriveIcon> bySuffix = [] {
        const struct {
            QStringList suffixes;
            const char* icon;
            quint32 rgb;
        } rows[] = {
            {{".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".avif"}, "image", green},
            {{".mp4", ".mov", ".webm", ".avi"}, "movie", red},
            {{".html", ".htm"}, "public", blue},
            {{".css"}, "palette", blue},
            {{".js", ".json"}, "data_object", orange},
            {{".md", ".txt"}, "description", orange},
            {{".pdf"}, "picture_as_pdf", red},
            {{".zip", ".gz", ".tar"}, "folder_zip", blueGrey},
            {{".woff", ".woff2", ".ttf", ".otf"}, "font_download", indigo},
        };
        QHash<QString, DriveIcon> table;
        for (const auto& row : rows) {
            for (const QString& suffix : row.suffixes) {
                table.insert(suffix, {QLatin1String(row.icon), row.rgb});
            }
        }
        return table;
    }();
    // "photo.tar.gz" looks up ".gz" and gets folder_zip. "Logo.PNG" matches once its suffix is
    // lowered, and "README", having no dot, gets the generic icon.
    const qsizetype dot = item.name.lastIndexOf(u'.');
    const auto found =
        dot < 0 ? bySuffix.constEnd() : bySuffix.constFind(item.name.sliced(dot).toLower());
    return found != bySuffix.constEnd() ? *found
                                        : DriveIcon{QStringLiteral("insert_drive_file"), grey};
}

QString DriveBrowserRules::formatBytes(qint64 bytes) {
    if (bytes <= 0) {
        return QStringLiteral("0 B");
    }
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    int e = 0;
    qint64 unit = 1;
    // Stops at TB, so larger sizes stay in TB. Dividing by unit, instead of shrinking bytes, keeps
    // the remainder exact.
    while (e < 4 && bytes / unit >= 1024) {
        unit *= 1024;
        ++e;
    }
    // Tenths of the unit, an exact half rounding up, without going through a binary fraction.
    const qint64 whole = bytes / unit;
    const qint64 rest = bytes % unit;
    // For 1536 bytes: unit is 1024, whole is 1, rest is 512, and (5120 + 512) / 1024 is 5, so
    // tenths is 15 and the text is "1.5 KB".
    const qint64 tenths = whole * 10 + (rest * 10 + unit / 2) / unit;
    return QStringLiteral("%1.%2 %3")
        .arg(tenths / 10)
        .arg(tenths % 10)
        .arg(QLatin1String(units[e]));
}

QString DriveBrowserRules::formatDate(const QDateTime& time, const QDateTime& now) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Both times are moved to local time before their days are compared, so "today" follows the
    // local calendar.
    const QDateTime local = time.toLocalTime();
    const QDate day = local.date();
    const QDate today = now.toLocalTime().date();
    if (day == today) {
        return QStringLiteral("%1:%2")
            .arg(local.time().hour(), 2, 10, QLatin1Char('0'))
            .arg(local.time().minute(), 2, 10, QLatin1Char('0'));
    }
    const QString dayMonth =
        QStringLiteral("%1 %2").arg(day.day()).arg(QLatin1String(months[day.month() - 1]));
    if (day.year() == today.year()) {
        return dayMonth;
    }
    return dayMonth + u' ' + QString::number(day.year());
}

DriveStripFigures DriveBrowserRules::stripFigures(const std::optional<DroviPlan>& plan,
                                                  const std::optional<WebDAVQuota>& quota,
                                                  const QString& planName,
                                                  const QList<WebDAVItem>& items) {
    DriveStripFigures figures;
    // With no plan, a name missing from the table uses defaultLimit, which has the same value as
    // the "free" entry.
    figures.limit = plan ? plan->storageBytes : planLimits.value(planName, defaultLimit);
    if (quota) {
        figures.used = quota->usedBytes;
    } else {
        // Sizes come from the server: a sum that would wrap stays at the largest count.
        for (const WebDAVItem& item : items) {
            // On overflow, the builtin leaves a wrapped sum, which is replaced by the limit in the
            // direction of the addend. For example, adding 20 to max minus 10 gives max.
            if (__builtin_add_overflow(figures.used, item.size, &figures.used)) {
                figures.used = item.size > 0 ? std::numeric_limits<qint64>::max()
                                             : std::numeric_limits<qint64>::min();
            }
        }
    }
    // A zero limit leaves ratio at 0, and so raises no warning. Otherwise ratio is clamped to
    // 0..1, so a negative sum shows as 0.
    if (figures.limit != 0) {
        figures.ratio = std::clamp(double(figures.used) / double(figures.limit), 0.0, 1.0);
    }
    // The test is strict: a ratio of exactly 0.8 gives no warning.
    figures.warning = figures.ratio > 0.8;
    return figures;
}

qint64 DriveBrowserRules::planSize(const std::optional<DroviPlan>& plan, const QString& planName) {
    // Unlike stripFigures, an unknown name here gives 0 instead of the default limit.
    return plan ? plan->storageBytes : planLimits.value(planName, 0);
}
