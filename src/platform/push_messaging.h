#pragma once

// The push-messaging check of the identity service's app core. This base form has no
// initialised application, as in every run of this edition.
class PushMessaging {
public:
    virtual ~PushMessaging() = default;
    virtual bool hasInitialisedApp() const { return false; }
};
