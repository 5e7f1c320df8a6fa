/*
 * Drives the Connect tab through QtTest. Each case either seeds settings and secure storage
 * directly or connects a real WebDAV server, which the site API restarts whenever a site's domain
 * or token changes. It then opens the tab in a ScreenWindow and works its copy buttons, chips,
 * dialogs and links. init builds a fresh environment, backend, site API and URL opener before
 * every case, and cleanup tears them down and resets the WebDAVService singleton so no state
 * reaches the next case. Moves and rotations are judged by what the tab shows, what the service
 * and secure storage keep, and which token the drive still accepts.
 */
#include "core/registry.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "drive/agent_prompt.h"
#include "drive/cloud_drive_service.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_site_api.h"
#include "support/headless_browser.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_chat_page.h"
#include "workspace/screens/drovi_connect_tab.h"
#include "workspace/screens/elided_label.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace {
// The user name every connected case starts from; it lies under the platform domain
// quelta.example, so the tabs built on it show the domain chips.
const QString site = QStringLiteral("bottega.quelta.example");
// Dummy tokens only.
const QString firstToken = QStringLiteral("dummy-token-0001-aaaa");
// connectRealDrive queues this token for the site API to hand out next, so any move or rotation
// that succeeds ends with it in use.
const QString secondToken = QStringLiteral("dummy-token-0002-bbbb");
} // namespace

// The Connect tab on screen over the stand-in site API and a real WebDAV drive: what each
// field shows, copying, the move to another free subdomain, the token rotation and the
// instructions.
class TestDroviConnectTab : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each case and cleanup after it, so each case, and each data row,
    // starts from empty settings and a new singleton.
    void init();
    void cleanup();

    // Each *_data slot adds rows that QtTest feeds, one run per row, to the case of the same name
    // through QFETCH.
    void fields_data();
    void fields();
    void withoutAConnection();
    void copyingTheHiddenTokenCopiesTheToken();
    void theCopyConfirmationWaitsForTheVisibleMessage();
    void chips_data();
    void chips();
    void aMoveProposedAndCancelled_data();
    void aMoveProposedAndCancelled();
    void aMoveDone();
    void aMoveThatFails();
    void theMoveBarMovesWhileTheMoveRuns();
    void aRotationDone();
    void aRotationLeftBySwitchingTab();
    void aRotationThatFails();
    void aBackendThatDoesNotDeliver_data();
    void aBackendThatDoesNotDeliver();
    void withoutASiteIdNoDialogOpens();
    void visitSite_data();
    void visitSite();
    void aFailingVisitIsLoggedAndShownWhileTheTabLives_data();
    void aFailingVisitIsLoggedAndShownWhileTheTabLives();
    void instructions_data();
    void instructions();
    void copiesHoldingTheTokenAreMarkedSecret_data();
    void copiesHoldingTheTokenAreMarkedSecret();
    void theAssistantEntryOpensTheChat();
    void screenshots_data();
    void screenshots();

private:
    // A stored connection (no probe), as the drive browser finds it.
    void storeConnection(const QString& user, const QString& token, const QString& pageId = "501");
    // The real road: the site API and a WebDAV drive that follows its user and token. False,
    // with the reason logged, when the drive cannot be connected: the case fails, not the program.
    bool connectRealDrive();
    // Opens a fresh tab in a new window of fixed size, dark or light; the window replaces any
    // earlier one, which goes with its tab.
    DroviConnectTab* open(bool dark = false);
    // Returns the text of a field's value label, looked up by the field's object name, or the
    // marker "<no field>" when no such field exists, so a compare shows which field is absent.
    QString fieldText(const QString& key) const;
    // A named tool button inside a field, such as copyButton or eyeButton; null when the field or
    // the button is absent, which lets a case assert that only the token has an eye.
    QToolButton* fieldButton(const QString& key, const QString& name) const;
    // The visible chip whose "domain" property equals the given domain; hidden chips are skipped,
    // so a null result means the tab shows no chip for it.
    QPushButton* chip(const QString& domain) const;
    // The first visible push button with this object name, or null when none is visible.
    QPushButton* button(const QString& name) const;
    // Clicks `name`, then the dialog's action `answer` (none: Escape).
    void answerDialog(const QString& answer);

    // Owns the settings, secure storage and console log the code under test uses; it is reset last
    // in cleanup.
    std::unique_ptr<TestEnv> _env;
    std::unique_ptr<FakeBackend> _backend;
    // The site API over _backend: it keeps the sites, hands out queued tokens and calls back when
    // a drive must follow a changed domain or token.
    std::unique_ptr<FakeSiteApi> _api;
    // The running WebDAV server; the drive-change callback swaps it for a new one, so after a move
    // _drive->url() is the new drive's address.
    std::unique_ptr<WebDavServer> _drive;
    std::unique_ptr<ScreenWindow> _window;
    // Not owned: Registry owns the opener through its unique_ptr, and this pointer stays valid
    // only while that opener is registered.
    RecordingUrlOpener* _opener = nullptr;
    // A QPointer, so it turns null once the tab is deleted; the cases that drop the tab wait on
    // that.
    QPointer<DroviConnectTab> _tab;
};

// Any warning matching this text during the case makes the case fail.
void TestDroviConnectTab::init() {
    // A reply ended twice, as by an abort after its failure had arrived, is a fault.
    QTest::failOnWarning(QRegularExpression("must only be called once"));
    _env = std::make_unique<TestEnv>();
    _backend = std::make_unique<FakeBackend>();
    // Requests to the API host are answered by this backend, which also records them, so cases can
    // assert that no request, or exactly one, was sent.
    _backend->useAsApiHost();
    _api = std::make_unique<FakeSiteApi>(*_backend);
    // WebDAVService is a singleton; without this reset a connection from the previous case would
    // still be loaded.
    WebDAVService::resetInstance();
    // True makes every open succeed, as the "browser opens" row of visitSite shows; cases that
    // need failure replace or configure it.
    _opener = new RecordingUrlOpener(true);
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(_opener));
}

// The window, and with it the tab, goes first, so the tab is destroyed while the drive, API and
// backend it may still be talking to exist; the singleton is reset before the environment that
// holds its storage.
void TestDroviConnectTab::cleanup() {
    _window.reset();
    _drive.reset();
    _api.reset();
    _backend.reset();
    WebDAVService::resetInstance();
    _env.reset();
}

// Writes the settings and the secure token directly, then lets the service load them. No request
// goes out, which is why the endpoint stays an unreachable local address that the tab only
// displays.
void TestDroviConnectTab::storeConnection(const QString& user, const QString& token,
                                          const QString& pageId) {
    auto& settings = _env->settings();
    settings.setString(QStringLiteral("webdav_url"), QStringLiteral("http://127.0.0.1:9/"));
    settings.setString(QStringLiteral("webdav_user"), user);
    settings.setString(QStringLiteral("webdav_page_id"), pageId);
    settings.setString(QStringLiteral("webdav_label"), QStringLiteral("Bottega"));
    // The token lives in secure storage, not settings; awaiting both tasks makes the connection
    // fully loaded before the tab is opened.
    awaitTask(_env->secure().write(QStringLiteral("webdav_pass"), token));
    awaitTask(WebDAVService::instance().init());
}

bool TestDroviConnectTab::connectRealDrive() {
    // The first drive serves the site's starting user and token; its root folder is kept so later
    // drives serve the same files.
    _drive = std::make_unique<WebDavServer>(site, firstToken);
    if (!_drive->start()) {
        qWarning("The drive did not start: %s", qPrintable(_drive->errorString()));
        return false;
    }
    const QString root = _drive->root();
    // Each change of a site's domain or token starts a new server on the same root for the new
    // user and token. The server's URL, or an empty string when it fails to start, goes back to
    // the API as the site's host.
    _api->onDriveChange([this, root](const FakeSiteApi::Site& changed) {
        // The drive answers only to the site's present user and token.
        _drive = std::make_unique<WebDavServer>(
            *changed.domain,
            changed.token.isEmpty() ? QStringLiteral("not-issued-yet") : changed.token, root);
        return _drive->start() ? _drive->url() : QString();
    });
    // Site "501", labelled "Bottega", is the page id storeConnection also defaults to, and starts
    // with firstToken on the first drive.
    _api->addSite({"501", "Bottega", site, _drive->url(), firstToken});
    _api->queueTokens({secondToken});
    // The token is saved under the page's key before connecting, so the connect step finds it
    // rather than having to request one.
    awaitTask(_env->secure().write(CloudDriveService::tokenKey("501"), firstToken));
    const QString failure =
        failureOf(CloudDriveService::connect(QStringLiteral("Bottega"), QStringLiteral("501")));
    // failureOf yields this exact text when the task did not fail; any other text is the reason,
    // logged before giving up.
    if (failure != QLatin1String("(no failure)")) {
        qWarning("The drive could not be connected: %s", qPrintable(failure));
        return false;
    }
    // Success also requires the service to hold firstToken, so later cases can compare against it.
    return WebDAVService::instance().token() == firstToken;
}

DroviConnectTab* TestDroviConnectTab::open(bool dark) {
    _window = std::make_unique<ScreenWindow>(dark, QSize(900, 1500));
    _tab = new DroviConnectTab;
    _window->show(_tab);
    return _tab;
}

QString TestDroviConnectTab::fieldText(const QString& key) const {
    // Fields are found by object name anywhere under the tab, and the value is read from the
    // ElidedLabel named fieldValue inside the field.
    QWidget* field = _tab->findChild<QWidget*>(key);
    return field ? field->findChild<ElidedLabel*>(QStringLiteral("fieldValue"))->text()
                 : QStringLiteral("<no field>");
}

QToolButton* TestDroviConnectTab::fieldButton(const QString& key, const QString& name) const {
    QWidget* field = _tab->findChild<QWidget*>(key);
    return field ? field->findChild<QToolButton*>(name) : nullptr;
}

QPushButton* TestDroviConnectTab::chip(const QString& domain) const {
    // Each chip carries its domain in a dynamic property; several may share the object name, so
    // the property tells them apart.
    for (QPushButton* chip : _tab->findChildren<QPushButton*>(QStringLiteral("domainChip"))) {
        if (chip->isVisible() && chip->property("domain").toString() == domain) {
            return chip;
        }
    }
    return nullptr;
}

QPushButton* TestDroviConnectTab::button(const QString& name) const {
    for (QPushButton* b : _tab->findChildren<QPushButton*>(name)) {
        if (b->isVisible()) {
            return b;
        }
    }
    return nullptr;
}

// Waits for the dialog to open, answers it, then waits for it to close. An empty answer presses
// Escape, the way the "dismiss" row closes it without choosing an action.
void TestDroviConnectTab::answerDialog(const QString& answer) {
    QTRY_VERIFY(_window->dialog());
    AppDialog* dialog = _window->dialog();
    if (answer.isEmpty()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else {
        QPushButton* action = ScreenWindow::action(dialog, answer);
        // A missing action fails with the action's name as the message.
        QVERIFY2(action, qPrintable(answer));
        QTest::mouseClick(action, Qt::LeftButton);
    }
    QTRY_VERIFY(!_window->dialog());
}

// How many bullets the hidden token shows for a given token length: 5 characters show 8, 20 show
// 20 and 64 show 32, so the mask follows the length only between 8 and 32.
void TestDroviConnectTab::fields_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("bullets");
    QTest::newRow("5 characters") << 5 << 8;
    QTest::newRow("20 characters") << 20 << 20;
    QTest::newRow("64 characters") << 64 << 32;
}

void TestDroviConnectTab::fields() {
    QFETCH(int, length);
    QFETCH(int, bullets);
    // A token of the row's length that starts with "dummy": length 5 gives exactly "dummy", and
    // length 20 gives "dummy" followed by 15 x.
    const QString token = QString(length, u'x').replace(0, 5, QStringLiteral("dummy"));
    storeConnection(site, token);
    open();
    QCOMPARE(fieldText("droviWebdavEndpoint"), QStringLiteral("http://127.0.0.1:9/"));
    // The remote folder is derived from the user name as "sites/<user>/".
    QCOMPARE(fieldText("droviRemoteFolder"), QStringLiteral("sites/") + site + u'/');
    QCOMPARE(fieldText("droviUsername"), site);
    QCOMPARE(fieldText("droviSecretToken"), QString(bullets, QChar(0x2022)));
    QCOMPARE(
        _tab->findChild<QWidget*>("droviSecretToken")->findChild<QLabel*>("fieldLabel")->text(),
        QStringLiteral("SECRET TOKEN"));
    QToolButton* eye = fieldButton("droviSecretToken", "eyeButton");
    QVERIFY(eye && eye->isEnabled());
    // One click on the eye shows the full token, and a second click masks it again with the same
    // bullet count.
    QTest::mouseClick(eye, Qt::LeftButton);
    QTRY_COMPARE(fieldText("droviSecretToken"), token);
    QTest::mouseClick(fieldButton("droviSecretToken", "eyeButton"), Qt::LeftButton);
    QTRY_COMPARE(fieldText("droviSecretToken"), QString(bullets, QChar(0x2022)));
    QVERIFY(!fieldButton("droviUsername", "eyeButton")); // only the token hides
    QCOMPARE(_tab->findChild<QLabel*>("siteAddress")->text(), site);
    // The subtitle embeds the stored label, here "Bottega".
    QCOMPARE(_tab->findChild<QLabel*>("connectSubtitle")->text(),
             QStringLiteral("Bring your own agent and let it work on the files of Bottega."));
}

// With nothing stored, every per-site field shows a dash and its copy button is disabled. The
// endpoint still shows a default address that can be copied, and no chip or custom-domain note
// appears.
void TestDroviConnectTab::withoutAConnection() {
    open();
    QCOMPARE(_tab->findChild<QLabel*>("siteAddress")->text(), QStringLiteral("—"));
    QVERIFY(!button("visitSite")->isEnabled());
    QVERIFY(!button("copyInstructions")->isEnabled());
    QVERIFY(!chip("quelta.example"));
    QVERIFY(!_tab->findChild<QLabel*>("customDomainNote"));
    QCOMPARE(fieldText("droviWebdavEndpoint"), QStringLiteral("https://drive.quelta.example/"));
    QVERIFY(fieldButton("droviWebdavEndpoint", "copyButton")->isEnabled());
    for (const char* key : {"droviRemoteFolder", "droviUsername", "droviSecretToken"}) {
        QCOMPARE(fieldText(key), QStringLiteral("—"));
        QVERIFY(!fieldButton(key, "copyButton")->isEnabled());
    }
    QVERIFY(!fieldButton("droviSecretToken", "eyeButton")->isEnabled());
    // With no label stored, the label's place in the subtitle is left empty, so the sentence ends
    // in " of .".
    QCOMPARE(_tab->findChild<QLabel*>("connectSubtitle")->text(),
             QStringLiteral("Bring your own agent and let it work on the files of ."));
    // The new-token button stays enabled but does nothing.
    QVERIFY(button("generateToken")->isEnabled());
}

// The copy button copies the real token even while the field shows only bullets.
void TestDroviConnectTab::copyingTheHiddenTokenCopiesTheToken() {
    storeConnection(site, firstToken);
    open();
    QVERIFY(!_tab->showToken());
    QTest::mouseClick(fieldButton("droviSecretToken", "copyButton"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), firstToken);
    QCOMPARE(_window->snack(), QStringLiteral("Secret token copied"));
    // The confirmation stays on screen for 2000 ms.
    QCOMPARE(_window->messenger()->current()->duration(), 2000ms);
    QTest::mouseClick(fieldButton("droviRemoteFolder", "copyButton"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sites/") + site + u'/');
}

// A 300 ms message is showing when the copy is clicked; the confirmation does not replace it at
// once but appears once that message has gone.
void TestDroviConnectTab::theCopyConfirmationWaitsForTheVisibleMessage() {
    storeConnection(site, firstToken);
    open();
    showAppSnack(_tab, QStringLiteral("Site moved to somewhere"),
                 SnackOptions().withDuration(300ms));
    QTest::mouseClick(fieldButton("droviUsername", "copyButton"), Qt::LeftButton);
    QCOMPARE(_window->snack(), QStringLiteral("Site moved to somewhere"));
    QTRY_COMPARE(_window->snack(), QStringLiteral("Username copied"));
}

void TestDroviConnectTab::chips_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("selected"); // empty: no chips
    QTest::addColumn<bool>("note");

    QTest::newRow("third platform domain") << "myshop.queltashop.example"
                                           << "queltashop.example" << false;
    QTest::newRow("first platform domain") << site << "quelta.example" << false;
    QTest::newRow("own domain") << "www.bottega.it"
                                << "" << true;
    QTest::newRow("a platform domain's look-alike") << "shop.notquelta.example"
                                                    << "" << true;
    QTest::newRow("the bare platform domain") << "quelta.example"
                                              << "" << true;
}

void TestDroviConnectTab::chips() {
    QFETCH(QString, address);
    QFETCH(QString, selected);
    QFETCH(bool, note);
    storeConnection(address, firstToken);
    open();
    QCOMPARE(static_cast<bool>(_tab->findChild<QLabel*>("customDomainNote")), note);
    const QStringList domains = DroviConnectTab::freeDomains();
    // The tab offers five free platform domains.
    QCOMPARE(domains.size(), 5);
    for (const QString& domain : domains) {
        QPushButton* c = chip(domain);
        if (selected.isEmpty()) {
            QVERIFY(!c);
            continue;
        }
        QVERIFY(c);
        // The current domain's chip is checked and disabled, since moving to it would change
        // nothing; every other chip is unchecked and clickable.
        QCOMPARE(c->isChecked(), domain == selected);
        QCOMPARE(c->isEnabled(), domain != selected);
    }
}

void TestDroviConnectTab::aMoveProposedAndCancelled_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("cancel") << "Cancel";
    QTest::newRow("dismiss") << "";
}

// Clicking a chip only proposes a move. Cancelling or pressing Escape must send no request and
// leave both the tab and the service's user name as they were.
void TestDroviConnectTab::aMoveProposedAndCancelled() {
    QFETCH(QString, answer);
    storeConnection(QStringLiteral("myshop.quelta.example"), firstToken);
    open();
    QTest::mouseClick(chip("queltapage.example"), Qt::LeftButton);
    QTRY_VERIFY(_window->dialog());
    AppDialog* dialog = _window->dialog();
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Move the site to queltapage.example?"));
    QStringList texts;
    // The dialog's text may be split over several labels, so all of them are joined before
    // searching.
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        texts << label->text();
    }
    const QString all = texts.join(u'\n');
    // The proposed address keeps the site's own part, myshop, and swaps only the domain.
    QVERIFY2(all.contains(QStringLiteral("The site becomes myshop.queltapage.example.")),
             qPrintable(all));
    QVERIFY(all.contains(QStringLiteral("connected to myshop.quelta.example will")));
    answerDialog(answer);
    // A short wait gives any request that would wrongly be sent time to reach the backend.
    QTest::qWait(50);
    QVERIFY(_backend->requests().isEmpty());
    QVERIFY(!_tab->changingDomain());
    QCOMPARE(WebDAVService::instance().username(), QStringLiteral("myshop.quelta.example"));
}

void TestDroviConnectTab::aMoveDone() {
    // A real drive is needed so that the move restarts it under the new user and the old token can
    // be tried against it.
    QVERIFY(connectRealDrive());
    open();
    QTest::mouseClick(chip("queltasite.example"), Qt::LeftButton);
    answerDialog(QStringLiteral("Move"));
    QTRY_VERIFY(_tab->changingDomain()); // the dialog's answer arrives from the event loop
    QVERIFY(_tab->findChild<QWidget*>("domainProgress"));
    // While the move runs, every chip is disabled, so a second move cannot be started.
    for (const QString& domain : DroviConnectTab::freeDomains()) {
        QVERIFY(!chip(domain)->isEnabled());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!_tab->changingDomain(), 20000);
    QCOMPARE(_window->snack(), QStringLiteral("Site moved to bottega.queltasite.example"));
    // The same background the other success messages in this file expect.
    QCOMPARE(_window->snackBackground(), QColor(0x16A34A));
    QTRY_COMPARE(_tab->findChild<QLabel*>("siteAddress")->text(),
                 QStringLiteral("bottega.queltasite.example"));
    QVERIFY(chip("queltasite.example")->isChecked());
    QVERIFY(!chip("quelta.example")->isChecked());
    QVERIFY(!_tab->findChild<QWidget*>("domainProgress"));
    QCOMPARE(fieldText("droviUsername"), QStringLiteral("bottega.queltasite.example"));
    QCOMPARE(fieldText("droviRemoteFolder"), QStringLiteral("sites/bottega.queltasite.example/"));
    // The endpoint now shows the URL of the drive restarted by the change callback, since _drive
    // was replaced.
    QCOMPARE(fieldText("droviWebdavEndpoint"), _drive->url());
    // The reissued token is the one in use; the old one no longer opens the drive.
    const QString issued = _api->site("501").token;
    QCOMPARE(issued, secondToken);
    QCOMPARE(WebDAVService::instance().token(), issued);
    // Validation with the old token against the new drive and user must fail.
    QVERIFY(!awaitTask(
        WebDAVService::validate(_drive->url(), "bottega.queltasite.example", firstToken)));
    // The copy button hands out the reissued token, so the copy reads the current token rather
    // than one kept from before the move.
    QTest::mouseClick(fieldButton("droviSecretToken", "copyButton"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), secondToken);
}

// The backend answers the move with result "ko". The feedback text is both shown and logged, and
// the address, the chip and the token stay as they were.
void TestDroviConnectTab::aMoveThatFails() {
    QVERIFY(connectRealDrive());
    _backend->on("POST", FakeSiteApi::route("update_domain"),
                 FakeReply::json(R"({"result":"ko","feedback":"This subdomain is taken"})"));
    open();
    QTest::mouseClick(chip("queltaweb.example"), Qt::LeftButton);
    answerDialog(QStringLiteral("Move"));
    QTRY_COMPARE(_window->snack(), QStringLiteral("This subdomain is taken"));
    QVERIFY(_env->console.contains("Action failed: This subdomain is taken"));
    QVERIFY(!_tab->changingDomain());
    // The same background as every other failure message in this file.
    QCOMPARE(_window->snackBackground(), QColor(0xDC2626));
    QCOMPARE(_tab->findChild<QLabel*>("siteAddress")->text(), site);
    QVERIFY(chip("queltaweb.example")->isEnabled());
    QCOMPARE(WebDAVService::instance().token(), firstToken);
}

void TestDroviConnectTab::theMoveBarMovesWhileTheMoveRuns() {
    connectRealDrive();
    // The backend holds the move until the envelope's bound (30 s, scaled to 6 s).
    _backend->on("POST", FakeSiteApi::route("update_domain"), FakeReply::neverAnswer());
    // A time scale of 0.2 turns the 30-second bound into 6 seconds, long enough to watch the bar
    // and short enough to end the case.
    Registry::instance().setTimeScale(0.2);
    open();
    QTest::mouseClick(chip("queltasite.example"), Qt::LeftButton);
    answerDialog(QStringLiteral("Move"));
    QTRY_VERIFY(_tab->changingDomain());
    QPointer<QWidget> bar = _tab->findChild<QWidget*>("domainProgress");
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->height(), 3);
    // The bar is animated, so a later snapshot that differs from this first one shows it moving.
    const QImage first = bar->grab().toImage();
    const auto moved = [&]() {
        return bar && bar->grab().toImage() != first;
    };
    // Stops waiting either once the bar has changed or once it is gone; the check after it then
    // tells a bar that ended early apart from one that moved.
    QTRY_VERIFY_WITH_TIMEOUT(moved() || !bar, 2000);
    QVERIFY2(moved(), "the bar stood still while the move ran");
    // The move must still be running when the bar is seen moving, that is, the bar moved before
    // the bound ended the move.
    QVERIFY(_tab->changingDomain());
    QTRY_VERIFY_WITH_TIMEOUT(!_tab->changingDomain(), 20000);
    QVERIFY(!_tab->findChild<QWidget*>("domainProgress"));
}

// A confirmed rotation disables the button and shows a spinner while it runs. Afterwards the token
// is revealed with the new value, the drive accepts only the new token and secure storage keeps
// it.
void TestDroviConnectTab::aRotationDone() {
    QVERIFY(connectRealDrive());
    open();
    QTest::mouseClick(button("generateToken"), Qt::LeftButton);
    QTRY_VERIFY(_window->dialog());
    QCOMPARE(_window->dialog()->titleLabel()->text(), QStringLiteral("Generate a new token?"));
    answerDialog(QStringLiteral("Generate"));
    QTRY_VERIFY(_tab->rotating());
    QVERIFY(!button("generateToken")->isEnabled());
    QVERIFY(_tab->findChild<QWidget*>("rotateSpinner"));
    QTRY_VERIFY_WITH_TIMEOUT(!_tab->rotating(), 20000);
    QCOMPARE(_window->snack(), QStringLiteral("New token generated"));
    QCOMPARE(_window->snackBackground(), QColor(0x16A34A));
    // After a rotation the tab shows the token on its own, so the user sees the new one without
    // pressing the eye.
    QVERIFY(_tab->showToken());
    QTRY_COMPARE(fieldText("droviSecretToken"), secondToken);
    QVERIFY(button("generateToken")->isEnabled());
    QVERIFY(!awaitTask(WebDAVService::validate(_drive->url(), site, firstToken)));
    QVERIFY(awaitTask(WebDAVService::validate(_drive->url(), site, secondToken)));
    QCOMPARE(awaitTask(CloudDriveService::savedToken("501")), secondToken);
}

// The rotation keeps going after its tab is deleted: the service still ends with the new token and
// storage keeps it, but no message is shown since no tab is left to show it.
void TestDroviConnectTab::aRotationLeftBySwitchingTab() {
    QVERIFY(connectRealDrive());
    open();
    QTest::mouseClick(button("generateToken"), Qt::LeftButton);
    answerDialog(QStringLiteral("Generate"));
    QTRY_VERIFY(_tab->rotating());
    // The drive browser drops the tab when another tab is chosen.
    _tab->deleteLater();
    QTRY_VERIFY(_tab.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(WebDAVService::instance().token() == secondToken, 20000);
    // Gives a late message time to appear before asserting that none did.
    QTest::qWait(100);
    QCOMPARE(_window->snack(), QString());
    QCOMPARE(awaitTask(CloudDriveService::savedToken("501")), secondToken);
}

// A rotation refused by the backend leaves the token hidden and unchanged. firstToken has 21
// characters, which lies between 8 and 32, so the field shows 21 bullets.
void TestDroviConnectTab::aRotationThatFails() {
    QVERIFY(connectRealDrive());
    _backend->on("POST", FakeSiteApi::route("webdav_access"),
                 FakeReply::json(R"({"result":"ko","feedback":"Rotation is not allowed now"})"));
    open();
    QTest::mouseClick(button("generateToken"), Qt::LeftButton);
    answerDialog(QStringLiteral("Generate"));
    QTRY_COMPARE(_window->snack(), QStringLiteral("Rotation is not allowed now"));
    QVERIFY(_env->console.contains("Action failed: Rotation is not allowed now"));
    QVERIFY(!_tab->rotating());
    QCOMPARE(_window->snackBackground(), QColor(0xDC2626));
    QVERIFY(!_tab->showToken());
    QCOMPARE(fieldText("droviSecretToken"), QString(firstToken.size(), QChar(0x2022)));
}

// Each row breaks one site API call: by never answering, which ends at the 30-second bound, or by
// a reply of the wrong shape or with a null value. Wrong shapes expect the same message for a move
// and for a rotation.
void TestDroviConnectTab::aBackendThatDoesNotDeliver_data() {
    QTest::addColumn<QString>("method"); // the site API call that does not deliver
    QTest::addColumn<bool>("move");      // else a rotation
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("message");

    const QString timedOut = QStringLiteral("The request timed out after 30 seconds");
    QTest::newRow("move, never answered")
        << "update_domain" << true << FakeReply::neverAnswer() << timedOut;
    QTest::newRow("rotation, never answered")
        << "webdav_access" << false << FakeReply::neverAnswer() << timedOut;
    QTest::newRow("move, a text for a reply")
        << "update_domain" << true << FakeReply::json(R"("moved")")
        << "Risposta inattesa dal server";
    QTest::newRow("move, a null domain")
        << "update_domain" << true << FakeReply::json(R"({"result":"ok","domain":null})")
        << "Domain update failed";
    QTest::newRow("rotation, a list for a reply")
        << "webdav_access" << false << FakeReply::json(R"([{"token":"x"}])")
        << "Risposta inattesa dal server";
    QTest::newRow("rotation, no host")
        << "webdav_access" << false
        << FakeReply::json(R"({"result":"ok","host":null,"token":"dummy-token-9999"})")
        << "webdav_unavailable";
}

void TestDroviConnectTab::aBackendThatDoesNotDeliver() {
    QFETCH(QString, method);
    QFETCH(bool, move);
    QFETCH(FakeReply, reply);
    QFETCH(QString, message);
    QVERIFY(connectRealDrive());
    _backend->on("POST", FakeSiteApi::route(method), reply);
    // Requests already sent on this route are counted first, so the case can require exactly one
    // more, that is, no retry.
    const qsizetype sentBefore = _backend->requests("POST", FakeSiteApi::route(method)).size();
    // The envelope's 30-second bound, scaled to 600 ms.
    Registry::instance().setTimeScale(0.02);
    open();
    // The busy flag that matters for this row: the move flag, or else the rotation flag.
    const auto busy = [this, move]() {
        return move ? _tab->changingDomain() : _tab->rotating();
    };
    QElapsedTimer waited;
    if (move) {
        QTest::mouseClick(chip("queltasite.example"), Qt::LeftButton);
        answerDialog(QStringLiteral("Move"));
    } else {
        QTest::mouseClick(button("generateToken"), Qt::LeftButton);
        answerDialog(QStringLiteral("Generate"));
    }
    // Timed from when the dialog has closed, so the elapsed time measures the request alone.
    waited.start();
    QTRY_VERIFY_WITH_TIMEOUT(!_window->snack().isEmpty(), 10000);
    QVERIFY(!busy());
    if (reply.mode == FakeReply::Mode::NeverAnswer) {
        // 500 ms against the scaled 600 ms bound leaves room for when the timer started, while
        // still catching a flag cleared long before the bound.
        QVERIFY2(waited.elapsed() >= 500, "the flag was cleared before the bound");
    }
    QCOMPARE(_backend->requests("POST", FakeSiteApi::route(method)).size(), sentBefore + 1);
    QCOMPARE(_window->snack(), message);
    QCOMPARE(_window->snackBackground(), QColor(0xDC2626));
    // Nothing changed: the address, the chips, the token shown, kept and accepted by the drive.
    QCOMPARE(_tab->findChild<QLabel*>("siteAddress")->text(), site);
    QVERIFY(chip("quelta.example")->isChecked());
    QVERIFY(chip("queltasite.example")->isEnabled());
    QVERIFY(!_tab->findChild<QWidget*>("domainProgress"));
    QVERIFY(button("generateToken")->isEnabled());
    QVERIFY(!_tab->showToken());
    QCOMPARE(WebDAVService::instance().username(), site);
    QCOMPARE(WebDAVService::instance().token(), firstToken);
    QCOMPARE(awaitTask(CloudDriveService::savedToken("501")), firstToken);
    QVERIFY(awaitTask(WebDAVService::validate(_drive->url(), site, firstToken)));
}

// Only a user is stored, with no page id. The chip is still shown because the user lies under
// quelta.example, yet neither a rotation nor a move may open a dialog or send a request without a
// site id.
void TestDroviConnectTab::withoutASiteIdNoDialogOpens() {
    auto& settings = _env->settings();
    settings.setString(QStringLiteral("webdav_user"), site);
    awaitTask(WebDAVService::instance().init());
    open();
    QTest::mouseClick(button("generateToken"), Qt::LeftButton);
    QTest::mouseClick(chip("queltasite.example"), Qt::LeftButton);
    QTest::qWait(100);
    QVERIFY(!_window->dialog());
    QVERIFY(_backend->requests().isEmpty());
}

void TestDroviConnectTab::visitSite_data() {
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");
    QTest::newRow("browser opens") << true << "";
    QTest::newRow("browser fails") << false << "Could not open https://bottega.quelta.example";
}

void TestDroviConnectTab::visitSite() {
    QFETCH(bool, opens);
    QFETCH(QString, message);
    // Each row registers its own opener, which replaces the one from init; Registry then owns it.
    _opener = new RecordingUrlOpener(opens);
    Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(_opener));
    storeConnection(site, firstToken);
    open();
    QTest::mouseClick(button("visitSite"), Qt::LeftButton);
    QTRY_COMPARE(_opener->opened(), QList<QUrl>{QUrl("https://bottega.quelta.example")});
    // Gives a message time to appear, so the success row can assert that none did.
    QTest::qWait(20);
    QCOMPARE(_window->snack(), message);
    if (!opens) {
        QCOMPARE(_window->snackBackground(), QColor(0xDC2626));
    }
}

void TestDroviConnectTab::aFailingVisitIsLoggedAndShownWhileTheTabLives_data() {
    QTest::addColumn<bool>("tabGone");
    QTest::newRow("the tab stays") << false;
    QTest::newRow("the tab is gone meanwhile") << true;
}

// The opener is held open and fails with a given reason once released. The failure is always
// logged, but shown only while the tab still exists.
void TestDroviConnectTab::aFailingVisitIsLoggedAndShownWhileTheTabLives() {
    QFETCH(bool, tabGone);
    const QString failure = QStringLiteral("No application opens https addresses");
    _opener->hold();
    _opener->failWith(failure);
    storeConnection(site, firstToken);
    open();
    QTest::mouseClick(button("visitSite"), Qt::LeftButton);
    // The open must have started before the tab is removed, so the failure arrives afterwards.
    QVERIFY(_opener->waitForOpen());
    if (tabGone) {
        // Replacing the navigator's page deletes the tab, as the QPointer turning null confirms.
        _window->navigator()->replace(new QWidget);
        QTRY_VERIFY(!_tab);
    }
    _opener->release();
    QTRY_VERIFY(_env->console.contains(QStringLiteral("Action failed: ") + failure));
    QCOMPARE(_window->snack(), tabGone ? QString() : failure);
}

void TestDroviConnectTab::instructions_data() {
    QTest::addColumn<QString>("token");
    QTest::newRow("known token") << firstToken;
    QTest::newRow("empty token") << "";
}

// The copied text must equal what AgentPrompt::build returns for the same site, language, folder,
// label and token. An empty token puts the MISSING text in its place, and the local section never
// appears.
void TestDroviConnectTab::instructions() {
    QFETCH(QString, token);
    storeConnection(site, token);
    open();
    QTest::mouseClick(button("copyInstructions"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    AgentPrompt::Options options;
    options.token = token;
    QCOMPARE(copied,
             AgentPrompt::build(site, "en", "sites/" + site + "/", "Bottega", site, options));
    QVERIFY(copied.contains(site));
    if (token.isEmpty()) {
        QVERIFY(copied.contains(AgentPrompt::MISSING.value("en")));
    } else {
        QVERIFY(copied.contains(token));
        QVERIFY(!copied.contains(AgentPrompt::MISSING.value("en")));
    }
    // Only the first 20 characters of the local section are looked for, enough to show it was left
    // out.
    QVERIFY(!copied.contains(AgentPrompt::LOCAL_SECTION.value("en").left(20)));
    QCOMPARE(_window->snack(), QStringLiteral("Agent instructions copied"));
}

void TestDroviConnectTab::copiesHoldingTheTokenAreMarkedSecret_data() {
    QTest::addColumn<QString>("field"); // empty: the instructions button
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("secret");
    QTest::newRow("secret token") << "droviSecretToken" << firstToken << true;
    QTest::newRow("instructions with the token") << "" << firstToken << true;
    QTest::newRow("instructions without a token") << ""
                                                  << "" << false;
    QTest::newRow("user name") << "droviUsername" << firstToken << false;
    QTest::newRow("remote folder") << "droviRemoteFolder" << firstToken << false;
    QTest::newRow("endpoint") << "droviWebdavEndpoint" << firstToken << false;
}

// Clipboard histories keep what is copied unless it is marked as a password.
void TestDroviConnectTab::copiesHoldingTheTokenAreMarkedSecret() {
    QFETCH(QString, field);
    QFETCH(QString, token);
    QFETCH(bool, secret);
    storeConnection(site, token);
    open();
    // Seeding the clipboard proves that each copy replaced what was there.
    QGuiApplication::clipboard()->setText("before");
    QAbstractButton* copy = field.isEmpty()
                                ? static_cast<QAbstractButton*>(button("copyInstructions"))
                                : fieldButton(field, "copyButton");
    QTest::mouseClick(copy, Qt::LeftButton);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QVERIFY(copied->text() != "before");
    // Exactly the copies that contain a non-empty token are expected to be secret: the token
    // itself and the instructions when they carry one.
    QCOMPARE(!token.isEmpty() && copied->text().contains(token), secret);
    QCOMPARE(copied->hasFormat("x-kde-passwordManagerHint"), secret);
    // The hint holds the text "secret" when present, and nothing otherwise.
    QCOMPARE(copied->data("x-kde-passwordManagerHint"),
             secret ? QByteArray("secret") : QByteArray());
}

// Clicking the assistant entry pushes a chat page onto the navigator, and popping it brings the
// same tab back on top.
void TestDroviConnectTab::theAssistantEntryOpensTheChat() {
    storeConnection(site, firstToken);
    open();
    QWidget* entry = _tab->findChild<QWidget*>("chatEntry");
    QTest::mouseClick(entry, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<DroviChatPage*>(_window->navigator()->top()));
    QVERIFY(_window->navigator()->pop());
    QTRY_COMPARE(_window->navigator()->top(), _tab.data());
}

void TestDroviConnectTab::screenshots_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestDroviConnectTab::screenshots() {
    QFETCH(bool, dark);
    storeConnection(site, QStringLiteral("dummy-token-for-screenshots"));
    open(dark);
    // A short wait lets the tab lay itself out and paint before the shot is saved.
    QTest::qWait(50);
    QVERIFY(_window->saveShot(dark ? "connect-dark.png" : "connect-light.png"));
}

QTEST_MAIN(TestDroviConnectTab)
#include "tst_drovi_connect_tab.moc"
