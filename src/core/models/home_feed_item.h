#pragma once

#include <QString>

// One entry of a home feed page.
struct HomeFeedItem {
    QString id;

    bool operator==(const HomeFeedItem&) const = default;
};
