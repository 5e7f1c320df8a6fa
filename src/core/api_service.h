#pragma once

#include "core/models/home_feed_response.h"
#include "core/models/page.h"
#include "core/models/profile.h"

#include <QCborArray>
#include <QCoroTask>
#include <QString>
#include <optional>

// The signed-in user's account on the backend. No call fails towards its caller:
// every failure gives none, with at most one console line that never carries the login key.
// A reply whose `result` is "ko", one that holds none of the record's keys, and one that arrives
// after the session it was asked for has ended leave the stores as they were.
class ApiService {
public:
    // Refreshes the profile and keeps it in the profile store.
    static QCoro::Task<std::optional<Profile>> fetchProfileInfo();
    // Refreshes the detail of site `pageId`, keeps it in the site store and as the selected site.
    static QCoro::Task<std::optional<Page>> fetchPageDetail(QString pageId);

    // Hands the push messaging token to the backend; true when it accepted it.
    static QCoro::Task<bool> registerFcmToken(QString token);
    // The first page of a home feed tab; the empty response on any failure. A page that has
    // items for the tab asked for is also kept in the settings, under the request's values.
    static QCoro::Task<HomeFeedResponse> fetchHomeFeed(QString tab, QString locale, QString country,
                                                       std::optional<double> latitude,
                                                       std::optional<double> longitude,
                                                       std::optional<QString> cityId);
    // Stores `items` as compact JSON text under `key`; a failure is only logged.
    static void _writeFeedCache(const QString& key, const QCborArray& items);
};
