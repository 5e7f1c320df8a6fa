#pragma once

#include "support/tracked_temp_dir.h"

#include <QProcess>
#include <QString>
#include <memory>

// A real Secret Service that asks its questions as on a desktop: gnome-keyring on a session bus
// of this test program's own, with no keyring yet (a first write asks for the password of a new
// one) and a person at its window (the keyring_prompter helper) who gives the answers queued
// here. One keyring daemon serves the whole program: the keyring library keeps its session with
// the first one for the life of the process. Everything ends with the fixture, and with the
// test program should that die first.
class PromptingKeyring {
public:
    PromptingKeyring() = default;
    ~PromptingKeyring();
    PromptingKeyring(const PromptingKeyring&) = delete;
    PromptingKeyring& operator=(const PromptingKeyring&) = delete;

    // Starts the bus and the person, and points this process at the bus: call it before
    // anything here talks to a session bus. False, with the reason in errorString, on failure.
    bool startBus();
    // Starts gnome-keyring with no keyring.
    bool startKeyring();
    // Deletes every keyring, so that the next write asks for the password of a new one.
    bool forgetKeyrings();

    // The person's next answer, after `delayMs`: a password, or a dismissal.
    void answer(const QString& password, int delayMs = 0);
    void dismiss(int delayMs = 0);
    // Locks every keyring, as after a screen lock or a restart.
    bool lockAll();

    QString errorString() const { return _error; }

private:
    void stopKeyring();
    bool tell(const QByteArray& command);
    QList<QString> collections();
    static std::unique_ptr<QProcess> process(const QProcessEnvironment& environment);

    TrackedTempDir _home;
    std::unique_ptr<QProcess> _bus;
    std::unique_ptr<QProcess> _prompter;
    std::unique_ptr<QProcess> _keyring;
    QString _address;
    QString _prompterName;
    QString _error;
};
