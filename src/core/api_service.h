#pragma once

#include "core/models/page.h"
#include "core/models/profile.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The signed-in user's account on the profile host. Neither call fails towards its caller:
// every failure gives none, with at most one console line that never carries the login key.
// A reply whose `result` is "ko", one that holds none of the record's keys, and one that arrives
// after the session it was asked for has ended leave the stores as they were.
class ApiService {
public:
    // Refreshes the profile and keeps it in the profile store.
    static QCoro::Task<std::optional<Profile>> fetchProfileInfo();
    // Refreshes the detail of site `pageId`, keeps it in the site store and as the selected site.
    static QCoro::Task<std::optional<Page>> fetchPageDetail(QString pageId);
};
