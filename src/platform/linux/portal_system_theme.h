#pragma once

#include "platform/system_theme.h"

class QDBusVariant;

// The desktop's colour-scheme preference from the desktop portal's settings
// (org.freedesktop.appearance color-scheme: 1 prefers dark, 0 and 2 light), followed through
// its SettingChanged signal. Without a portal the desktop counts as light.
class PortalSystemTheme : public SystemTheme {
    Q_OBJECT
public:
    PortalSystemTheme();
    QCoro::Task<void> init() override;
    bool prefersDark() const override { return _dark; }

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void set(bool dark);
    bool _dark = false;
    bool _listening = false;
    bool _read = false; // asked once, whatever came of it: a value, no portal or no answer
};
