#pragma once

#include "core/models/home_feed_item.h"

#include <QList>
#include <QString>

// One page of a home feed tab; `tab` is the tab that the backend served.
struct HomeFeedResponse {
    QList<HomeFeedItem> items;
    QString tab = QStringLiteral("foryou");

    bool operator==(const HomeFeedResponse&) const = default;
};
