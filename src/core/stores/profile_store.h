#pragma once

#include "core/models/profile.h"
#include "core/stores/store_instance.h"

#include <QCoroTask>
#include <QObject>
#include <optional>

// The signed-in user's profile, kept as JSON under "user_profile_data".
class ProfileStore : public QObject, public StoreInstance<ProfileStore> {
    Q_OBJECT

public:
    const std::optional<Profile>& profile() const { return _profile; }

    // A stored profile that cannot be decoded is reported on the console and left unread.
    QCoro::Task<void> init();
    // Held at once; `changed` once the store has taken it.
    QCoro::Task<void> setProfile(Profile profile);
    // Forgotten at once; `changed` once the store has removed it.
    QCoro::Task<void> clear();

signals:
    void changed();

private:
    std::optional<Profile> _profile;
};
