// The Linux desktop facilities against the real desktop files and a real session bus: launch
// at login as an XDG autostart entry, and the desktop portal's colour-scheme setting.
#include "core/app_error.h"
#include "platform/linux/portal_system_theme.h"
#include "platform/linux/xdg_launch_at_login.h"
#include "support/await_task.h"
#include "support/skip_or_fail.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A stand-in desktop portal on the test's own session bus, serving the Settings interface.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The value Read hands out for the colour scheme; the test expects 1 to read as dark and 2 as
    // light.
    uint scheme = 0;
    // Counts every Read call, so the test can tell whether a second init asked the portal again.
    int reads = 0;

public slots:
    // Exported through ExportAllSlots, so each D-Bus Read call on the Settings interface lands
    // here.
    QDBusVariant Read(const QString& group, const QString& key) {
        ++reads;
        if (group == "org.freedesktop.appearance" && key == "color-scheme") {
            // Older portals wrap the value twice.
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
        }
        // Any other group or key gets an empty string.
        return QDBusVariant(QString());
    }

signals:
    // Declared only so it is exported; the test sends the signal itself as a raw message from the
    // portal's connection.
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

QString readFile(const QString& path) {
    QFile file(path);
    // An unreadable or missing file gives an empty string, so the callers' contains checks fail
    // instead of the test stopping.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString& path, const QString& text) {
    QFile file(path);
    // A failed QVERIFY here only returns from this helper; the case is still marked failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}
} // namespace

class TestDesktopFacilities : public QObject {
    Q_OBJECT

    QTemporaryDir config;

private slots:
    void initTestCase() {
        // Every autostart entry in these cases goes under this one temporary folder, shared by all
        // cases, so each case turns off what it turned on.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // With test mode off, QStandardPaths follows XDG_CONFIG_HOME rather than its own test
        // locations.
        QStandardPaths::setTestModeEnabled(false);
    }

    void turningOnAndOff() {
        XdgLaunchAtLogin facility;
        facility.setup("Quelta Drovi", "/opt/quelta/quelta-drovi");
        QCOMPARE(facility.entryPath(),
                 QDir(config.path()).filePath("autostart/quelta-drovi.desktop"));
        // The folder starts empty, so nothing counts as on.
        QVERIFY(!awaitTask(facility.isEnabled()));
        awaitTask(facility.enable());
        QVERIFY(awaitTask(facility.isEnabled()));
        const QString text = readFile(facility.entryPath());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nName=Quelta Drovi\n"));
        // The program path is written inside double quotes.
        QVERIFY(text.contains("\nExec=\"/opt/quelta/quelta-drovi\"\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        awaitTask(facility.disable());
        QVERIFY(!QFile::exists(facility.entryPath()));
        QVERIFY(!awaitTask(facility.isEnabled()));
        // Disabling when no entry exists must not throw.
        awaitTask(facility.disable()); // turning off twice is fine
    }

    void aMovedProgramCountsAsOffUntilTurnedOnAgain() {
        XdgLaunchAtLogin before;
        before.setup("Quelta Drovi", "/opt/quelta/quelta-drovi");
        awaitTask(before.enable());
        XdgLaunchAtLogin moved;
        moved.setup("Quelta Drovi", "/home/me/Apps/quelta-drovi");
        // The entry written by `before` names another path, so for `moved` it counts as off.
        QVERIFY(!awaitTask(moved.isEnabled()));
        awaitTask(moved.enable());
        QVERIFY(awaitTask(moved.isEnabled()));
        QVERIFY(readFile(moved.entryPath()).contains("Exec=\"/home/me/Apps/quelta-drovi\"\n"));
        // After `moved` rewrote the entry, it no longer names `before`'s path.
        QVERIFY(!awaitTask(before.isEnabled()));
        awaitTask(moved.disable());
    }

    void anEntryDisabledByTheDesktopCountsAsOff_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("hidden") << "Hidden=true";
        QTest::newRow("gnome disabled") << "X-GNOME-Autostart-enabled=false";
    }
    void anEntryDisabledByTheDesktopCountsAsOff() {
        QFETCH(QString, line);
        XdgLaunchAtLogin facility;
        facility.setup("Quelta Drovi", "/opt/quelta/quelta-drovi");
        awaitTask(facility.enable());
        QString text = readFile(facility.entryPath());
        // Any explicit enabled markers that enable may have written are dropped first, so the
        // appended line alone decides; enabling again must clear it.
        text.replace("Hidden=false", "").replace("X-GNOME-Autostart-enabled=true", "");
        writeFile(facility.entryPath(), text + line + "\n");
        QVERIFY(!awaitTask(facility.isEnabled()));
        awaitTask(facility.enable());
        QVERIFY(awaitTask(facility.isEnabled()));
        awaitTask(facility.disable());
    }

    void pathsAreQuotedSoTheyRunNothingElse_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("space") << "/opt/My Apps/q"
                               << "\"/opt/My Apps/q\"";
        // Each ", $ and ` in the path gets two backslashes in front of it inside the outer quotes.
        QTest::newRow("shell characters") << "/tmp/a\"$(rm -rf ~)`x`"
                                          << "\"/tmp/a\\\\\"\\\\$(rm -rf ~)\\\\`x\\\\`\"";
        QTest::newRow("field code") << "/opt/100%u/q"
                                    << "\"/opt/100%%u/q\"";
        // One backslash in the path becomes four in the Exec value.
        QTest::newRow("backslash") << "/opt/a\\b"
                                   << "\"/opt/a\\\\\\\\b\"";
    }
    void pathsAreQuotedSoTheyRunNothingElse() {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        // execLine is checked on its own, then the same path goes through a full enable and
        // isEnabled round trip.
        QCOMPARE(XdgLaunchAtLogin::execLine(path), exec);
        XdgLaunchAtLogin facility;
        facility.setup("Quelta Drovi", path);
        awaitTask(facility.enable());
        QVERIFY(awaitTask(facility.isEnabled()));
        awaitTask(facility.disable());
    }

    void anUnwritableFolderFailsClearly() {
        const QString autostart = QDir(config.path()).filePath("autostart");
        QDir(autostart).removeRecursively();
        // A plain file where the autostart folder belongs means the folder cannot be made.
        writeFile(autostart, "a file where the folder should be");
        XdgLaunchAtLogin facility;
        facility.setup("Quelta Drovi", "/opt/quelta/quelta-drovi");
        // Enabling must fail with an AppError and leave the launch off; the file is then removed
        // so later cases can make the folder.
        QVERIFY_THROWS_EXCEPTION(AppError, awaitTask(facility.enable()));
        QVERIFY(!awaitTask(facility.isEnabled()));
        QFile::remove(autostart);
    }

    void thePortalsColourSchemeIsFollowedLive() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        SKIP_OR_FAIL_WITHOUT(bus.isConnected(), "no session bus (run under scripts/with-keyring)");
        // Without a portal the desktop counts as light.
        {
            // No portal owns its name yet, so init has nothing to read and the theme counts as
            // light.
            PortalSystemTheme none;
            awaitTask(none.init());
            QVERIFY(!none.prefersDark());
        }
        // The portal lives on a connection of its own, as a separate process would.
        QDBusConnection portalBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
        QVERIFY(portalBus.isConnected());
        FakePortal portal;
        portal.scheme = 1;
        QVERIFY(portalBus.registerService("org.freedesktop.portal.Desktop"));
        QVERIFY(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal,
                                         QDBusConnection::ExportAllSlots |
                                             QDBusConnection::ExportAllSignals));
        PortalSystemTheme theme;
        // With the scheme set to 1, the doubly wrapped reply must still read as dark.
        awaitTask(theme.init());
        QVERIFY(theme.prefersDark());
        // Start-up asks again; the setting read is followed by its signal from then on.
        awaitTask(theme.init());
        // The second init must not read again; reads stays at 1.
        QCOMPARE(portal.reads, 1);
        QVERIFY(theme.prefersDark());

        // The portal announces changes while the program runs.
        QSignalSpy changed(&theme, &SystemTheme::changed);
        const auto announce = [&](uint scheme) {
            QDBusMessage signal =
                QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                           "org.freedesktop.portal.Settings", "SettingChanged");
            // Here the value is wrapped once, unlike Read's twice, so the theme is expected to
            // take both forms.
            signal << QString("org.freedesktop.appearance") << QString("color-scheme")
                   << QVariant::fromValue(QDBusVariant(scheme));
            QVERIFY(portalBus.send(signal));
        };
        announce(2); // prefers light
        // The signal arrives through the bus asynchronously, so the count is awaited rather than
        // checked at once.
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(!theme.prefersDark());
        announce(1);
        QTRY_COMPARE(changed.size(), 2);
        QVERIFY(theme.prefersDark());
        // The object, the name and the connection are released, so no fake portal stays on the
        // session bus after the case.
        portalBus.unregisterObject("/org/freedesktop/portal/desktop");
        portalBus.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("fake-portal");
    }
};

QTEST_MAIN(TestDesktopFacilities)
#include "tst_desktop_facilities.moc"
