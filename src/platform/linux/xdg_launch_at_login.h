#pragma once

#include "platform/launch_at_login.h"

// Launch at login as an XDG autostart entry: `$XDG_CONFIG_HOME/autostart/<name>.desktop` whose
// Exec line starts the running program. Turned off, the file is removed; an entry marked
// Hidden or disabled, or starting another program, counts as off.
class XdgLaunchAtLogin : public LaunchAtLogin {
public:
    void setup(const QString& appName, const QString& appPath) override;
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<void> enable() override;
    QCoro::Task<void> disable() override;

    QString entryPath() const;
    // The Exec value that starts `path` with no arguments, quoted and escaped for the entry.
    static QString execLine(const QString& path);

private:
    QString _name;
    QString _path;
};
