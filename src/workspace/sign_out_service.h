#pragma once

#include <QCoroTask>

// Signs the user out of every service, each step in turn: the mounts (which may wait for
// their uploads), the sign-in providers, the session, the profile, the selected page and the
// cart. A failing step ends the sequence with its error; the steps after it are not taken.
class SignOutService {
public:
    static QCoro::Task<void> signOut();
};
