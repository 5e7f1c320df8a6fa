// The sign-out's steps in turn, without a window: each failing step ends the sequence and
// leaves the later ones untaken.
#include "core/models/cart_item.h"
#include "core/registry.h"
#include "core/stores/profile_store.h"
#include "drive/cloud_drive_service.h"
#include "platform/provider_sign_out.h"
#include "support/await_task.h"
#include "support/mount_world.h"
#include "support/unwritable_settings.h"
#include "workspace/sign_out_service.h"

#include <QCborMap>
#include <QtTest>

namespace {
const QString rememberedKey = QStringLiteral("drovi_desktop_mounted_pages");
const QString pageKey = QStringLiteral("selected_page_detail_data");
const QString cartKey = QStringLiteral("local_cart_items");

// The providers' sign-out, counting what it was asked for.
class CountingProviderSignOut : public ProviderSignOut {
public:
    explicit CountingProviderSignOut(int& asked) : _asked(asked) {}
    bool identityServiceInitialised() const override { return false; }
    QCoro::Task<void> identitySignOut() override { co_return; }
    QCoro::Task<void> facebookLogOut() override {
        ++_asked;
        co_return;
    }

private:
    int& _asked;
};

// What a signed-in run keeps in its settings: the session, a remembered mount, the selected
// site and a cart line.
void fillSignedIn(SettingsStore& settings) {
    settings.setInt(QStringLiteral("user_id"), 77);
    settings.setStringList(rememberedKey, {QStringLiteral("5")});
    settings.setString(pageKey, QStringLiteral(R"({"id":"5"})"));
    CartItem line;
    line.id = QStringLiteral("p1");
    settings.setString(cartKey, CartItem::encodeList({line}));
}
} // namespace

class TestSignOutService : public QObject {
    Q_OBJECT
private slots:
    void stepsInTurn_data();
    void stepsInTurn();
};

void TestSignOutService::stepsInTurn_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    // How many of the six steps were taken: unmount, providers, session, profile, site, cart.
    QTest::addColumn<int>("taken");
    QTest::newRow("every step") << ""
                                << "" << 6;
    // The unmount stores the empty list of mounted sites first, and fails.
    QTest::newRow("settings cannot be written") << "settings"
                                                << "Cannot write the settings file: " << 0;
    QTest::newRow("secure store cannot be reached") << "secure store"
                                                    << "Secure store unavailable" << 2;
}

void TestSignOutService::stepsInTurn() {
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(int, taken);
    MountWorld world;
    int providersAsked = 0;
    Registry::instance().setProviderSignOut(
        std::make_unique<CountingProviderSignOut>(providersAsked));
    MemorySecureStore& secure = world.env.secure();
    secure.values.insert(QStringLiteral("login_key"), QStringLiteral("login-key-1"));
    const QString driveToken = CloudDriveService::tokenKey(QStringLiteral("5"));
    secure.values.insert(driveToken, QStringLiteral("token-of-5"));
    QCborMap profile;
    profile.insert(QStringLiteral("email"), QStringLiteral("owner@quelta.example"));
    awaitTask(ProfileStore::instance().setProfile(Profile::fromJson(profile)));
    if (fault == "settings") {
        useUnwritableSettings(world.root.filePath("blocked"), fillSignedIn);
    } else {
        fillSignedIn(world.env.settings());
    }
    if (fault == "secure store") {
        secure.failing = true;
    }

    QString failure;
    try {
        awaitTask(SignOutService::signOut());
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (error.isEmpty()) {
        QCOMPARE(failure, QString());
    } else {
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
    }
    const SettingsStore& settings = Registry::instance().settings();
    QCOMPARE(settings.getStringList(rememberedKey),
             std::optional(taken >= 1 ? QStringList() : QStringList{"5"}));
    QCOMPARE(providersAsked, taken >= 2 ? 1 : 0);
    QCOMPARE(secure.values.contains("login_key"), taken < 3);
    QCOMPARE(ProfileStore::instance().profile().has_value(), taken < 4);
    QCOMPARE(settings.contains(pageKey), taken < 5);
    QCOMPARE(CartItem::decodeList(settings.getString(cartKey)).isEmpty(), taken >= 6);
    // The drive's token stays for the next sign-in.
    QCOMPARE(secure.values.value(driveToken), QString("token-of-5"));
}

QTEST_GUILESS_MAIN(TestSignOutService)
#include "tst_sign_out_service.moc"
