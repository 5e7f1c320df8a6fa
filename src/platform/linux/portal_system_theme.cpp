/*
 * Tracks whether the desktop prefers a dark colour scheme, using the portal's settings on the
 * session bus. init subscribes to SettingChanged and then reads the current value once with a
 * bounded asynchronous call. Both paths pass through isDark into set, which stores the flag and
 * emits changed() only when it flips. The _listening and _read flags let a repeated init skip work
 * that is already done.
 */
#include "platform/linux/portal_system_theme.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <memory>

using namespace std::chrono_literals;

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value) {
    // Each pass strips one layer, so a reply of v(v(1)) and a reply of v(1) both end as the number
    // 1.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

bool isDark(const QVariant& value) {
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // Only 1 counts as dark; 0, 2, or a value that does not convert to an unsigned number counts
    // as light.
    return ok && scheme == 1;
}
} // namespace

PortalSystemTheme::PortalSystemTheme() {
    // The signal's slot is looked up by type name; without this, connect() fails quietly.
    qRegisterMetaType<QDBusVariant>();
}

QCoro::Task<void> PortalSystemTheme::init() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Once read and followed, the setting stays current by its signal.
    if (!bus.isConnected() || (_listening && _read)) {
        co_return;
    }
    if (!_listening) {
        _listening = bus.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, settings, QStringLiteral("Read"));
    call << appearance << colorScheme;
    // The bus call gives up after 2000 ms and the wait after 2500 ms, which leaves the call room
    // to end with its own timeout reply.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 2000));
    if (!watcher->isFinished()) {
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished, 2500ms);
    }
    const QDBusMessage reply = watcher->reply();
    // An error reply, or one without arguments, leaves the flag as it was.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        set(isDark(reply.arguments().constFirst()));
    }
    _read = true;
}

void PortalSystemTheme::onSettingChanged(const QString& group, const QString& key,
                                         const QDBusVariant& value) {
    if (group == appearance && key == colorScheme) {
        set(isDark(value.variant()));
    }
}

void PortalSystemTheme::set(bool dark) {
    if (dark == _dark) {
        return;
    }
    _dark = dark;
    emit changed();
}
