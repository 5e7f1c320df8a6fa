#pragma once

#include "drive/webdav_item.h"
#include "workspace/drovi_plan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The icon and colour of a drive entry; the colour is opaque, as 0xRRGGBB.
struct DriveIcon {
    QString name;
    quint32 rgb = 0;
    bool operator==(const DriveIcon&) const = default;
};

// The figures of the plan and storage strip.
struct DriveStripFigures {
    qint64 used = 0;
    qint64 limit = 0;
    double ratio = 0;
    bool warning = false;
};

// The drive browser's rules: the order of the rows, their icons, the texts of sizes and dates,
// and the figures of the plan and storage strip.
namespace DriveBrowserRules {
// Folders first, then by the lower-cased name in code order; equal keys keep their order.
QList<WebDAVItem> sorted(const QList<WebDAVItem>& list);
DriveIcon iconFor(const WebDAVItem& item);
QString formatBytes(qint64 bytes);
// The local hour and minute of a time on the day of `now`, else its day and month, with the
// year when that differs.
QString formatDate(const QDateTime& time, const QDateTime& now);
DriveStripFigures stripFigures(const std::optional<DroviPlan>& plan,
                               const std::optional<WebDAVQuota>& quota, const QString& planName,
                               const QList<WebDAVItem>& items);
// The storage the settings tab shows for the plan: the plan's own, else its name's, else 0.
qint64 planSize(const std::optional<DroviPlan>& plan, const QString& planName);
} // namespace DriveBrowserRules
