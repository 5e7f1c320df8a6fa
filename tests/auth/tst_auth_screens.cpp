/*
 * Drives the signed-out screens of QueltaApp through real mouse clicks and key presses, against a
 * FakeBackend that answers the login, register and password-recovery posts. Each test builds its
 * own Screens fixture, which sets up the environment, theme and flavor before the app is created
 * and tears the app down before the flavor is reset. Tests read outcomes from the navigator's top
 * screen, the current snack bar message, the backend's recorded requests, the secure store and the
 * captured console. A PromptingKeyring started once in initTestCase serves the keychain test, and
 * screenshots go to a folder only when QUELTA_TEST_ARTIFACTS names one.
 */
#include "app/quelta_app.h"
#include "auth/screens/sign_in_page.h"
#include "auth/screens/sign_up_page.h"
#include "auth/screens/welcome_page.h"
#include "core/flavor_config.h"
#include "core/registry.h"
#include "core/session_manager.h"
#include "core/stores/theme_store.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"
#include "platform/impl/keychain_secure_store.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/headless_browser.h"
#include "support/prompting_keyring.h"
#include "support/test_env.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Paths of the three posts the screens send; tests register replies under these and read the
// recorded requests back by the same method and path.
const QString loginPath = QStringLiteral("/api/login/auth/json");
const QString registerPath = QStringLiteral("/api/user/register/json");
const QString recoverPath = QStringLiteral("/api/user/recoverPassword/json");

// The signed-out program on screen: the root with the welcome screen, over the stand-in backend.
struct Screens {
    // The order matters: the theme setting is written and ThemeStore initialised, then
    // FlavorConfig is set, then the URL opener is registered, and only then is QueltaApp built, so
    // the app starts from all of them. timeScale goes to TestEnv, which shortens time-bound calls
    // (0.2 turns a 5 s bound into 1 s).
    explicit Screens(bool dark = false, double timeScale = 1.0) : env(timeScale) {
        backend.useAsHosts(); // the API host and the profile host that sign-in refreshes from
        // Theme mode 2 for dark and 1 for light; the screenshots test checks the result through
        // isDark.
        env.settings().setInt(QStringLiteral("app_theme_mode"), dark ? 2 : 1);
        awaitTask(ThemeStore::instance().init());
        FlavorValues values;
        values.appName = QStringLiteral("Quelta Drovi");
        // The home screen is a bare widget named "home", so tests spot a finished sign-in by the
        // top screen's object name alone.
        values.home = [] {
            auto* home = new QWidget;
            home->setObjectName(QStringLiteral("home"));
            return home;
        };
        FlavorConfig::initialize(values);
        // The registry owns the opener through the unique_ptr; the raw pointer kept here is only
        // for hold and release in welcomeProviderButtons, and it is valid while the app and
        // registry keep it.
        opener = new RecordingUrlOpener(false);
        Registry::instance().setUrlOpener(std::unique_ptr<UrlOpener>(opener));
        app = std::make_unique<QueltaApp>(false);
        // A fixed size and a wait for exposure, so clicks, focus and grabs act on a painted window
        // of known extent.
        app->resize(1100, 760);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    }
    // The app is destroyed first so that no screen is still alive when FlavorConfig is reset; the
    // members are destroyed afterwards, in reverse order of declaration.
    ~Screens() {
        app.reset();
        FlavorConfig::reset();
    }
    Navigator* navigator() const { return app->navigator(); }
    // All lookups go through the navigator's top screen, so widgets on screens beneath it, or in a
    // dialog, are out of reach of find.
    QWidget* top() const { return navigator()->top(); }
    QString topName() const { return top() ? top()->objectName() : QString(); }
    template <typename T = QPushButton> T* find(const QString& name) const {
        return top()->findChild<T*>(name);
    }
    // Empty when no snack bar is showing, which tests compare against to prove that no message
    // appeared.
    QString snack() const {
        SnackBar* current = app->messenger()->current();
        return current ? current->message() : QString();
    }
    // QVERIFY2 returns from this helper only, so a missing button fails the test with its name but
    // the caller carries on.
    void click(const QString& name) const {
        auto* button = find(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Focus first, then key clicks, which append to any text already in the field, as the recovery
    // test relies on after a prefill.
    void type(const QString& name, const QString& text) const {
        auto* field = find<QLineEdit>(name);
        QVERIFY2(field, qPrintable(name));
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    void openSignIn() const {
        click(QStringLiteral("signInButton"));
        QTRY_COMPARE(topName(), QStringLiteral("signInPage"));
    }
    // Does nothing unless QUELTA_TEST_ARTIFACTS is set; otherwise it creates that folder and saves
    // a grab of the whole app window under the given file name.
    void saveShot(const QString& name) const {
        const QString dir = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(app->grab().save(QDir(dir).filePath(name)));
        }
    }

    // Declared first, so the environment exists before the backend and the app and outlives both.
    TestEnv env;
    FakeBackend backend;
    RecordingUrlOpener* opener = nullptr;
    std::unique_ptr<QueltaApp> app;
};

// The dialog open over a window of the program, or none.
AppDialog* openDialog() {
    // Looks through every top-level window and returns the first visible AppDialog, so a dialog
    // that has been hidden counts as closed.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (AppDialog* dialog : window->findChildren<AppDialog*>()) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
    }
    return nullptr;
}

// Finds a dialog button by its exact visible text; nullptr when no action carries that text.
QPushButton* dialogAction(AppDialog* dialog, const QString& text) {
    for (QPushButton* action : dialog->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace

// Each slot builds a fresh Screens, so no test sees another's screens, replies or stored session;
// the _data slots feed rows to the slot of the same name.
class TestAuthScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signInLandsOnTheHomeAlone();
    void signInWaitsForTheKeyringsQuestion_data();
    void signInWaitsForTheKeyringsQuestion();
    void rejectedSignInShowsTheFeedback();
    void blankFieldsSendNothing_data();
    void blankFieldsSendNothing();
    void enterSubmitsTheForm_data();
    void enterSubmitsTheForm();
    void enterInTheRecoveryFieldStartsNothing();
    void recovery_data();
    void recovery();
    void signUpKeepsTheWelcomeBeneath();
    void signUpNeedsEveryField_data();
    void signUpNeedsEveryField();
    void welcomeProviderButtons();
    void closedScreenShowsNoOutcome();
    void busyButtonShowsItsRingOnItsColour_data();
    void busyButtonShowsItsRingOnItsColour();
    void screenshots_data();
    void screenshots();

private:
    // One keyring for the whole run: started in initTestCase and given a scripted answer or
    // dismissal per row of the keyring test.
    PromptingKeyring _keyring;
};

void TestAuthScreens::initTestCase() {
    // The keyring's bus, before anything here talks to a session bus.
    QVERIFY2(_keyring.startBus(), qPrintable(_keyring.errorString()));
    // Both must succeed before any test, as KeychainSecureStore in the keyring test talks to this
    // keyring.
    QVERIFY2(_keyring.startKeyring(), qPrintable(_keyring.errorString()));
}

void TestAuthScreens::signInLandsOnTheHomeAlone() {
    Screens s;
    // The 150 ms delay keeps the request open long enough to inspect the busy state before home
    // arrives.
    s.backend.on("POST", loginPath,
                 FakeReply::json(R"({"result":"ok","uid":"12","login_key":"LK-screen-secret",)"
                                 R"("access_token":"AT-screen-secret"})")
                     .after(std::chrono::milliseconds(150)));
    s.openSignIn();
    // The username goes in padded and comes out trimmed as "ann" in the header, while the password
    // "p w" is sent unchanged, inner space and all.
    s.type(QStringLiteral("username"), QStringLiteral("  ann  "));
    s.type(QStringLiteral("password"), QStringLiteral("p w"));
    s.click(QStringLiteral("loginButton"));
    auto* page = qobject_cast<SignInPage*>(s.top());
    // While busy only the actions are disabled; the text fields stay enabled.
    QVERIFY(page->busy());
    QVERIFY(!s.find(QStringLiteral("loginButton"))->isEnabled());
    QVERIFY(!s.find(QStringLiteral("forgotButton"))->isEnabled());
    QVERIFY(!s.find(QStringLiteral("googleButton"))->isEnabled());
    QVERIFY(s.find<QLineEdit>(QStringLiteral("username"))->isEnabled());
    QTRY_COMPARE(s.topName(), QStringLiteral("home"));
    // Sign-in replaces the whole stack: home is alone with nothing to pop back to.
    QCOMPARE(s.navigator()->depth(), 1);
    QVERIFY(!s.navigator()->canPop());
    const RecordedRequest request = s.backend.requests("POST", loginPath).value(0);
    QCOMPARE(request.header("USERNAME"), QByteArray("ann"));
    QCOMPARE(request.header("PASSWORD"), QByteArray("p w"));

    // Both secrets land in the secure store, and the next checks find no trace of them in the
    // settings file or the console, nor of the password in the console.
    QCOMPARE(s.env.secure().values.value(QStringLiteral("login_key")), "LK-screen-secret");
    QCOMPARE(s.env.secure().values.value(QStringLiteral("access_token")), "AT-screen-secret");
    QFile file(s.env.settings().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.contains("screen-secret"));
    QVERIFY(!s.env.console.join(u'\n').contains(QStringLiteral("screen-secret")));
    QVERIFY(!s.env.console.join(u'\n').contains(QStringLiteral("p w")));
}

// The first sign-in on a desktop without a keyring: the keyring asks for the password of a new
// one in a window of its own, and the person takes longer over it than the keyring may take
// over a call. The sign-in waits, says why, and goes on by itself once it is answered.
void TestAuthScreens::signInWaitsForTheKeyringsQuestion_data() {
    QTest::addColumn<bool>("answered");
    QTest::newRow("answered") << true;
    QTest::newRow("dismissed") << false;
}

void TestAuthScreens::signInWaitsForTheKeyringsQuestion() {
    QFETCH(bool, answered);
    // Removing the keyrings makes the keyring ask for a new one's password when the first secret
    // is written.
    QVERIFY(_keyring.forgetKeyrings());
    Screens s(false, 0.2); // a keyring call's 5 s bound becomes 1 s
    const QString service = QStringLiteral("Quelta Drovi Test");
    Registry::instance().setSecureStore(std::make_unique<KeychainSecureStore>(service));
    s.backend.on("POST", loginPath,
                 FakeReply::json(R"({"result":"ok","uid":"12","login_key":"LK-keyring"})"));
    // 3000 ms for the answer is longer than the 1 s bound that the 0.2 time scale leaves a keyring
    // call, so the sign-in has to outwait that bound.
    constexpr int personMs = 3000;
    if (answered) {
        _keyring.answer(QStringLiteral("new keyring password"), personMs);
    } else {
        _keyring.dismiss(personMs);
    }
    s.openSignIn();
    s.type(QStringLiteral("username"), QStringLiteral("ann"));
    s.type(QStringLiteral("password"), QStringLiteral("pw"));
    // QPointer becomes null if the page or label is deleted, rather than leaving a dangling
    // pointer for the later checks.
    QPointer<SignInPage> page = qobject_cast<SignInPage*>(s.top());
    QPointer<QLabel> line = s.find<QLabel>(QStringLiteral("keyringAskingLine"));
    QVERIFY(line);
    QVERIFY(!line->isVisible());
    s.click(QStringLiteral("loginButton"));
    QTRY_VERIFY(line->isVisible());
    QCOMPARE(line->text(), QStringLiteral("Your keyring is asking for its password in a window of "
                                          "its own. The sign-in goes on once you answer it."));
    QVERIFY(page->busy());
    s.saveShot(QStringLiteral("sign_in_keyring_asking.png"));
    if (answered) {
        // 20 s leaves room for the 3 s answer and the sign-in that follows it.
        QTRY_COMPARE_WITH_TIMEOUT(s.topName(), QStringLiteral("home"), 20000);
        QCOMPARE(s.snack(), QString());
        // A second store on the same service reads the value from the keyring itself, proving the
        // write went through.
        KeychainSecureStore store(service);
        QCOMPARE(awaitTask(store.read(QStringLiteral("login_key"))),
                 std::optional(QStringLiteral("LK-keyring")));
    } else {
        // Dismissal ends the wait with a write failure: the snack names it, the line hides again
        // and the sign-in screen stays.
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QCOMPARE(s.snack(), QStringLiteral("Secure store write failed: the system keyring's "
                                           "question was dismissed"));
        QVERIFY(!line->isVisible());
        QCOMPARE(s.topName(), QStringLiteral("signInPage"));
    }
}

void TestAuthScreens::rejectedSignInShowsTheFeedback() {
    Screens s;
    // A "ko" reply's feedback becomes both the snack text and a console line, and the page returns
    // to idle with its button enabled.
    s.backend.on("POST", loginPath,
                 FakeReply::json(R"({"result":"ko","feedback":"Wrong username or password"})"));
    s.openSignIn();
    s.type(QStringLiteral("username"), QStringLiteral("ann"));
    s.type(QStringLiteral("password"), QStringLiteral("nope"));
    s.click(QStringLiteral("loginButton"));
    QTRY_COMPARE(s.snack(), QStringLiteral("Wrong username or password"));
    QCOMPARE(s.topName(), QStringLiteral("signInPage"));
    QVERIFY(!qobject_cast<SignInPage*>(s.top())->busy());
    QVERIFY(s.find(QStringLiteral("loginButton"))->isEnabled());
    QVERIFY(s.env.console.contains(QStringLiteral("Wrong username or password")));
    // Closing goes back to the welcome screen.
    s.find<QWidget>(QStringLiteral("closeButton"));
    // The close icon is found as a QAbstractButton and pops back to the welcome screen beneath.
    QTest::mouseClick(s.top()->findChild<QAbstractButton*>(QStringLiteral("closeButton")),
                      Qt::LeftButton);
    QTRY_COMPARE(s.topName(), QStringLiteral("welcomePage"));
}

void TestAuthScreens::blankFieldsSendNothing_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sent");
    // A username of spaces only counts as empty, yet a password of spaces counts as filled; only a
    // password of zero length blocks the request.
    QTest::newRow("blank username") << "   "
                                    << "secret" << false;
    QTest::newRow("empty password") << "ann"
                                    << "" << false;
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("blank password counts as filled") << "ann"
                                                     << "   " << true;
}

void TestAuthScreens::blankFieldsSendNothing() {
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, sent);
    Screens s;
    // The reply has neither "ok" nor feedback, and the screen then shows "Invalid credentials",
    // which proves the request was sent and answered.
    s.backend.on("POST", loginPath, FakeReply::json(R"({"result":"nope"})"));
    s.openSignIn();
    s.type(QStringLiteral("username"), username);
    s.type(QStringLiteral("password"), password);
    s.click(QStringLiteral("loginButton"));
    if (sent) {
        QTRY_COMPARE(s.snack(), QStringLiteral("Invalid credentials"));
        QCOMPARE(s.backend.requests().size(), 1);
    } else {
        // Checked without waiting: the validation message appears during the click itself, and the
        // 50 ms that follow give any stray request time to show up.
        QCOMPARE(s.snack(), QStringLiteral("Please enter username and password"));
        QTest::qWait(50);
        QVERIFY(s.backend.requests().isEmpty());
    }
}

void TestAuthScreens::enterSubmitsTheForm_data() {
    QTest::addColumn<bool>("signUp");
    QTest::addColumn<QString>("field"); // where Enter is pressed
    QTest::addColumn<int>("key");
    // The values line up with the fields typed in order; sign-up rows carry three values, sign-in
    // rows two.
    QTest::addColumn<QStringList>("values"); // e-mail (sign-up only), username, password
    QTest::addColumn<QString>("message");    // empty: the request is sent
    // Sign-in and sign-up word their validation messages differently, so each row names the one
    // its screen shows.
    const QString missing = QStringLiteral("Please enter username and password");
    const QString unfilled = QStringLiteral("Please fill all fields");
    QTest::newRow("sign-in, Return in the username")
        << false << "username" << int(Qt::Key_Return) << QStringList{"ann", "pw"} << "";
    QTest::newRow("sign-in, keypad Enter in the password")
        << false << "password" << int(Qt::Key_Enter) << QStringList{"ann", "pw"} << "";
    QTest::newRow("sign-in, no password")
        << false << "username" << int(Qt::Key_Return) << QStringList{"ann", ""} << missing;
    QTest::newRow("sign-in, blank username")
        << false << "password" << int(Qt::Key_Return) << QStringList{"  ", "pw"} << missing;
    QTest::newRow("sign-up, Return in the e-mail")
        << true << "email" << int(Qt::Key_Return) << QStringList{"e@x.example", "u", "p"} << "";
    QTest::newRow("sign-up, Return in the username")
        << true << "username" << int(Qt::Key_Return) << QStringList{"e@x.example", "u", "p"} << "";
    QTest::newRow("sign-up, keypad Enter in the password")
        << true << "password" << int(Qt::Key_Enter) << QStringList{"e@x.example", "u", "p"} << "";
    QTest::newRow("sign-up, blank username") << true << "password" << int(Qt::Key_Return)
                                             << QStringList{"e@x.example", " ", "p"} << unfilled;
}

// Enter submits as the form's button does, with its checks, and starts nothing more while the
// request it started runs.
void TestAuthScreens::enterSubmitsTheForm() {
    QFETCH(bool, signUp);
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(QStringList, values);
    QFETCH(QString, message);
    Screens s;
    // The 400 ms delay keeps the first request open while a second Return is pressed.
    const QString path = signUp ? registerPath : loginPath;
    s.backend.on("POST", path,
                 FakeReply::json(R"({"result":"ko","feedback":"Refused"})").after(400ms));
    QStringList names{QStringLiteral("username"), QStringLiteral("password")};
    if (signUp) {
        s.click(QStringLiteral("signUpLink"));
        QTRY_COMPARE(s.topName(), QStringLiteral("signUpPage"));
        // Prepending e-mail keeps names in the same order as the values column, so names[i] pairs
        // with values[i].
        names.prepend(QStringLiteral("email"));
    } else {
        s.openSignIn();
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        s.type(names[i], values[i]);
    }
    auto* input = s.find<QLineEdit>(field);
    // The key was stored as an int in the data row and is cast back to Qt::Key here.
    QTest::keyClick(input, Qt::Key(key));
    if (!message.isEmpty()) {
        QCOMPARE(s.snack(), message);
        QTest::qWait(50);
        QVERIFY(s.backend.requests().isEmpty());
        return;
    }
    const bool busy = signUp ? qobject_cast<SignUpPage*>(s.top())->busy()
                             : qobject_cast<SignInPage*>(s.top())->busy();
    QVERIFY(busy);
    // Again while the first request runs: nothing more is sent.
    QTest::keyClick(input, Qt::Key_Return);
    QTRY_COMPARE(s.snack(), QStringLiteral("Refused"));
    // One recorded request, although Enter was pressed twice, shows the busy screen ignored the
    // second press.
    QCOMPARE(s.backend.requests("POST", path).size(), 1);
    const RecordedRequest request = s.backend.requests("POST", path).value(0);
    // Only sign-in sends its credentials as headers; sign-up sends a form, checked elsewhere.
    if (!signUp) {
        QCOMPARE(request.header("USERNAME"), values[0].toUtf8());
        QCOMPARE(request.header("PASSWORD"), values[1].toUtf8());
    }
}

// Return in the recovery e-mail field neither sends the form nor posts anything; 100 ms gives a
// request time to appear.
void TestAuthScreens::enterInTheRecoveryFieldStartsNothing() {
    Screens s;
    s.openSignIn();
    s.click(QStringLiteral("forgotButton"));
    QTRY_VERIFY(openDialog());
    QLineEdit* email = openDialog()->findChild<QLineEdit*>(QStringLiteral("recoveryEmail"));
    QTest::keyClicks(email, QStringLiteral("me@x.example"));
    QTest::keyClick(email, Qt::Key_Return);
    QTest::qWait(100);
    QVERIFY(s.backend.requests().isEmpty());
}

void TestAuthScreens::recovery_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("prefill");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action"); // send, cancel, escape, barrier, back
    QTest::addColumn<QString>("sent");   // empty: no request
    QTest::addColumn<QString>("snack");
    // The username is trimmed before prefilling, and only one that looks like an e-mail prefills
    // the recovery field; "bob" leaves it empty for typing.
    QTest::newRow("e-mail username prefills, send")
        << "  me@x.example "
        << "me@x.example"
        << ""
        << "send"
        << "me@x.example"
        << "Done. Check your inbox for the new password.";
    QTest::newRow("plain username leaves it empty, typed")
        << "bob"
        << ""
        << "  b@x.example  "
        << "send"
        << "b@x.example"
        << "Done. Check your inbox for the new password.";
    // Spaces only: Send closes the dialog but posts nothing and shows no snack.
    QTest::newRow("send with blanks only") << "bob"
                                           << ""
                                           << "   "
                                           << "send"
                                           << ""
                                           << "";
    QTest::newRow("cancel") << "me@x.example"
                            << "me@x.example"
                            << ""
                            << "cancel"
                            << ""
                            << "";
    QTest::newRow("escape") << "me@x.example"
                            << "me@x.example"
                            << ""
                            << "escape"
                            << ""
                            << "";
    // "more" is typed to show that a non-empty field is still dropped when the dialog is
    // dismissed.
    QTest::newRow("click outside the card") << "me@x.example"
                                            << "me@x.example"
                                            << "more"
                                            << "barrier"
                                            << ""
                                            << "";
    QTest::newRow("back action") << "me@x.example"
                                 << "me@x.example"
                                 << ""
                                 << "back"
                                 << ""
                                 << "";
    // The reply handler answers "ko" for addresses starting with "ko@", and its feedback becomes
    // the snack.
    QTest::newRow("backend says ko") << "ko@x.example"
                                     << "ko@x.example"
                                     << ""
                                     << "send"
                                     << "ko@x.example"
                                     << "No such account";
}

void TestAuthScreens::recovery() {
    QFETCH(QString, username);
    QFETCH(QString, prefill);
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(QString, sent);
    QFETCH(QString, snack);
    Screens s;
    s.backend.on("POST", recoverPath, [](const RecordedRequest& request) {
        // Decides from the value of the first form pair, which is the e-mail, as the final form
        // check confirms.
        const bool ko = request.form().value(0).second.startsWith(QStringLiteral("ko@"));
        return FakeReply::json(ko ? R"({"result":"ko","feedback":"No such account"})"
                                  : R"({"result":"ok","feedback":"queued"})");
    });
    s.openSignIn();
    s.type(QStringLiteral("username"), username);
    s.click(QStringLiteral("forgotButton"));
    QTRY_VERIFY(openDialog());
    AppDialog* dialog = openDialog();
    // The dialog opens with its title, the placeholder and the focus in the e-mail field, holding
    // the prefill plus anything typed.
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Forgot password?"));
    auto* email = dialog->findChild<QLineEdit*>(QStringLiteral("recoveryEmail"));
    QCOMPARE(email->text(), prefill);
    QCOMPARE(email->placeholderText(), QStringLiteral("Email"));
    QTRY_VERIFY(email->hasFocus());
    QTest::keyClicks(email, typed);
    // The dialog sits on a barrier over the whole window; a click on its card keeps it open.
    QCOMPARE(dialog->geometry(), s.app->rect());
    QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseClick(dialog->titleLabel(), Qt::LeftButton);
    QTest::qWait(50);
    QCOMPARE(openDialog(), dialog);
    QVERIFY(email->hasFocus());
    if (action == QLatin1String("send")) {
        // Buttons are found by visible text, so renaming an action breaks these clicks.
        QTest::mouseClick(dialogAction(dialog, QStringLiteral("Send")), Qt::LeftButton);
    } else if (action == QLatin1String("cancel")) {
        QTest::mouseClick(dialogAction(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
    } else if (action == QLatin1String("barrier")) {
        // Over the sign-in screen's close icon, which the barrier keeps from the click.
        auto* close = s.top()->findChild<QAbstractButton*>(QStringLiteral("closeButton"));
        // The close icon's centre mapped into the dialog's coordinates, and checked to fall
        // outside the card so the click lands on the barrier.
        const QPoint onClose = dialog->mapFromGlobal(close->mapToGlobal(close->rect().center()));
        QVERIFY(!dialog->card()->geometry().contains(onClose));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, onClose);
    } else if (action == QLatin1String("back")) {
        // Alt+Left is the back action; the else branch below serves the "escape" rows.
        QTest::keyClick(email, Qt::Key_Left, Qt::AltModifier);
    } else {
        QTest::keyClick(email, Qt::Key_Escape);
    }
    QTRY_VERIFY(!openDialog());
    // Closing the dialog never closes the screen beneath it.
    QCOMPARE(s.topName(), QStringLiteral("signInPage"));
    if (sent.isEmpty()) {
        QTest::qWait(100);
        QVERIFY(s.backend.requests().isEmpty());
        QCOMPARE(s.snack(), QString());
    } else {
        QTRY_COMPARE(s.snack(), snack);
        QCOMPARE(s.backend.lastRequest().form(), (TextPairs{{"email", sent}}));
        QVERIFY(!qobject_cast<SignInPage*>(s.top())->busy());
    }
}

void TestAuthScreens::signUpKeepsTheWelcomeBeneath() {
    Screens s;
    // uid comes as the number 5 here and as the string "12" in sign-in, and both replies are
    // accepted.
    s.backend.on("POST", registerPath,
                 FakeReply::json(R"({"result":"ok","uid":5,"login_key":"k5"})"));
    s.click(QStringLiteral("signUpLink"));
    QTRY_COMPARE(s.topName(), QStringLiteral("signUpPage"));
    // E-mail and username are sent trimmed, while the password " pw " keeps its spaces.
    s.type(QStringLiteral("email"), QStringLiteral(" new@x.example "));
    s.type(QStringLiteral("username"), QStringLiteral(" newbie "));
    s.type(QStringLiteral("password"), QStringLiteral(" pw "));
    s.click(QStringLiteral("createButton"));
    QTRY_COMPARE(s.topName(), QStringLiteral("home"));
    // Unlike sign-in, sign-up pushes home over the welcome screen: depth 2 with the welcome screen
    // at the bottom.
    QCOMPARE(s.navigator()->depth(), 2);
    QCOMPARE(s.navigator()->screens().first()->objectName(), QStringLiteral("welcomePage"));
    QCOMPARE(s.backend.requests("POST", registerPath).value(0).form(),
             (TextPairs{{"email", "new@x.example"}, {"username", "newbie"}, {"password", " pw "}}));
    QVERIFY(awaitTask(SessionManager::isSignedIn()));
}

void TestAuthScreens::signUpNeedsEveryField_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sent");
    // As in sign-in, only a password of zero length counts as missing; spaces-only e-mail and
    // username count as missing.
    QTest::newRow("no e-mail") << ""
                               << "u"
                               << "p" << false;
    QTest::newRow("blank e-mail") << "  "
                                  << "u"
                                  << "p" << false;
    QTest::newRow("blank username") << "e@x"
                                    << "   "
                                    << "p" << false;
    QTest::newRow("no password") << "e@x"
                                 << "u"
                                 << "" << false;
    QTest::newRow("blank password is filled") << "e@x"
                                              << "u"
                                              << "  " << true;
}

void TestAuthScreens::signUpNeedsEveryField() {
    QFETCH(QString, email);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(bool, sent);
    Screens s;
    s.backend.on("POST", registerPath, FakeReply::json(R"({"result":"ko","feedback":"Taken"})"));
    s.click(QStringLiteral("signUpLink"));
    QTRY_COMPARE(s.topName(), QStringLiteral("signUpPage"));
    s.type(QStringLiteral("email"), email);
    s.type(QStringLiteral("username"), username);
    s.type(QStringLiteral("password"), password);
    s.click(QStringLiteral("createButton"));
    if (sent) {
        // A "ko" reply leaves the sign-up screen up, showing the feedback.
        QTRY_COMPARE(s.snack(), QStringLiteral("Taken"));
        QCOMPARE(s.topName(), QStringLiteral("signUpPage"));
    } else {
        // Sign-up's own validation wording, shown at once, with no request after 50 ms.
        QCOMPARE(s.snack(), QStringLiteral("Please fill all fields"));
        QTest::qWait(50);
        QVERIFY(s.backend.requests().isEmpty());
    }
}

void TestAuthScreens::welcomeProviderButtons() {
    Screens s;
    auto* welcome = qobject_cast<WelcomePage*>(s.top());
    auto* card = welcome->findChild<QWidget*>(QStringLiteral("card"));
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect());
    // The welcome card is at most 440 px wide, and its opacity effect shows the busy state.
    QVERIFY(card->maximumWidth() <= 440);

    // The Facebook mark is drawn white on its blue square.
    QTest::qWait(50);
    const QImage mark = s.find(QStringLiteral("facebookButton"))->grab().toImage();
    // Counts pixels with all three channels above 245; more than 20 such pixels show the mark is
    // drawn in white.
    int white = 0;
    for (int y = 0; y < mark.height(); ++y) {
        for (int x = 0; x < mark.width(); ++x) {
            const QColor pixel = mark.pixelColor(x, y);
            white += pixel.red() > 245 && pixel.green() > 245 && pixel.blue() > 245;
        }
    }
    QVERIFY2(white > 20, qPrintable(QString::number(white)));

    // Apple: the fixed failure as a transient message and a console line.
    s.click(QStringLiteral("appleButton"));
    // appleUnsupportedMessage comes from an included header; the same text follows "Social login
    // failed: " on the console.
    QTRY_COMPARE(s.snack(), appleUnsupportedMessage);
    QVERIFY(
        s.env.console.contains(QStringLiteral("Social login failed: ") + appleUnsupportedMessage));
    QCOMPARE(opacity->opacity(), 1.0);
    QVERIFY(!welcome->busy());

    // Google whose browser is slow: busy, dimmed, sign-in and sign-up ignored, providers live.
    s.opener->hold();
    s.env.console.clear();
    s.click(QStringLiteral("googleButton"));
    QTRY_VERIFY(welcome->busy());
    // Busy dims the card to 0.4 and disables sign-in, while the other provider buttons stay
    // enabled.
    QCOMPARE(opacity->opacity(), 0.4);
    QVERIFY(!s.find(QStringLiteral("signInButton"))->isEnabled());
    QVERIFY(s.find(QStringLiteral("facebookButton"))->isEnabled());
    s.click(QStringLiteral("signUpLink"));
    QTest::qWait(50);
    // The sign-up link is ignored while busy: the stack keeps its one screen.
    QCOMPARE(s.navigator()->depth(), 1);
    // The browser never starts: "Cancelled", which stays silent.
    s.opener->release();
    QTRY_VERIFY(!welcome->busy());
    QCOMPARE(opacity->opacity(), 1.0);
    QTest::qWait(50);
    // The snack still shows the Apple message, so the cancelled Google flow added no message, and
    // the cleared console has no failure line.
    QCOMPARE(s.snack(), appleUnsupportedMessage); // nothing new was shown
    QVERIFY(!s.env.console.join(u'\n').contains(QStringLiteral("Social login failed")));
    QCOMPARE(s.topName(), QStringLiteral("welcomePage"));
}

void TestAuthScreens::closedScreenShowsNoOutcome() {
    Screens s;
    // The 300 ms delay lets the close click land while the sign-in request is still open.
    s.backend.on("POST", loginPath,
                 FakeReply::json(R"({"result":"ok","uid":3,"login_key":"late"})")
                     .after(std::chrono::milliseconds(300)));
    s.openSignIn();
    s.type(QStringLiteral("username"), QStringLiteral("ann"));
    s.type(QStringLiteral("password"), QStringLiteral("pw"));
    s.click(QStringLiteral("loginButton"));
    QTest::mouseClick(s.top()->findChild<QAbstractButton*>(QStringLiteral("closeButton")),
                      Qt::LeftButton);
    QTRY_COMPARE(s.topName(), QStringLiteral("welcomePage"));
    // The request goes on and stores the session; the welcome screen stays.
    QTRY_VERIFY(awaitTask(SessionManager::isSignedIn()));
    QTest::qWait(100);
    QCOMPARE(s.topName(), QStringLiteral("welcomePage"));
    QCOMPARE(s.snack(), QString());
}

void TestAuthScreens::busyButtonShowsItsRingOnItsColour_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("signUp");
    QTest::newRow("sign-in, light") << false << false;
    QTest::newRow("sign-in, dark") << true << false;
    QTest::newRow("sign-up, light") << false << true;
    QTest::newRow("sign-up, dark") << true << true;
}

// The ring's pixels against the button's fill beside it: at least the contrast of large text.
void TestAuthScreens::busyButtonShowsItsRingOnItsColour() {
    QFETCH(bool, dark);
    QFETCH(bool, signUp);
    Screens s(dark);
    // 3 s keeps the request, and so the ring, visible while the button is grabbed.
    const FakeReply slow = FakeReply::json(R"({"result":"ko","feedback":"No"})").after(3000ms);
    s.backend.on("POST", signUp ? registerPath : loginPath, slow);
    if (signUp) {
        s.click(QStringLiteral("signUpLink"));
        QTRY_COMPARE(s.topName(), QStringLiteral("signUpPage"));
        s.type(QStringLiteral("email"), QStringLiteral("e@x.example"));
    } else {
        s.openSignIn();
    }
    s.type(QStringLiteral("username"), QStringLiteral("ann"));
    s.type(QStringLiteral("password"), QStringLiteral("pw"));
    const QString buttonName =
        signUp ? QStringLiteral("createButton") : QStringLiteral("loginButton");
    s.click(buttonName);
    QPushButton* button = s.find(buttonName);
    Spinner* ring = button->findChild<Spinner*>();
    QTRY_VERIFY(ring && ring->isVisible());
    QTest::qWait(50);
    const QImage image = button->grab().toImage();
    // Logical coordinates are multiplied by the device pixel ratio to index the grabbed image; at
    // ratio 2, logical (12, 20) reads pixel (24, 40).
    const qreal ratio = image.devicePixelRatio();
    // Relative luminance with the standard sRGB channel curve; white gives 1.0 and black 0.0.
    const auto luminance = [](QColor c) {
        const auto channel = [](qreal v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    // The fill is sampled 12 px in from the left edge at mid-height, beside the ring rather than
    // on it.
    const QColor fill = image.pixelColor(int(12 * ratio), int(button->height() / 2 * ratio));
    // The ring's geometry is relative to its parent and is read as button coordinates in the
    // image.
    const QRect ringArea = ring->geometry();
    // Starts at 1, the lowest possible ratio, and keeps the highest contrast found over any ring
    // pixel; a white pixel on black gives (1.05)/(0.05) = 21.
    qreal best = 1;
    for (int y = ringArea.top(); y <= ringArea.bottom(); ++y) {
        for (int x = ringArea.left(); x <= ringArea.right(); ++x) {
            const QColor pixel = image.pixelColor(int(x * ratio), int(y * ratio));
            const qreal a = luminance(pixel) + 0.05;
            const qreal b = luminance(fill) + 0.05;
            best = std::max(best, std::max(a, b) / std::min(a, b));
        }
    }
    // 3 is the contrast ratio required for large text; the measured value is printed on failure.
    QVERIFY2(best >= 3, qPrintable(QString::number(best)));
}

void TestAuthScreens::screenshots_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestAuthScreens::screenshots() {
    QFETCH(bool, dark);
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    Screens s(dark);
    // The theme chosen through the setting must be the one the app shows.
    QCOMPARE(s.app->isDark(), dark);
    QTest::qWait(50);
    s.saveShot(QStringLiteral("auth_welcome_%1.png").arg(theme));
    s.openSignIn();
    QTest::qWait(50);
    s.saveShot(QStringLiteral("auth_sign_in_%1.png").arg(theme));
    // An e-mail-shaped username, so the recovery dialog in the next shot opens prefilled.
    s.type(QStringLiteral("username"), QStringLiteral("ann@bottega.example"));
    s.click(QStringLiteral("forgotButton"));
    QTRY_VERIFY(openDialog());
    QTest::qWait(50);
    s.saveShot(QStringLiteral("auth_recovery_dialog_%1.png").arg(theme));
    // A click at (8, 8) lands on the barrier outside the card and closes the dialog, as the
    // barrier row of the recovery test does.
    QTest::mouseClick(openDialog(), Qt::LeftButton, {}, QPoint(8, 8));
    QTRY_VERIFY(!openDialog());
    QTest::mouseClick(s.top()->findChild<QAbstractButton*>(QStringLiteral("closeButton")),
                      Qt::LeftButton);
    QTRY_COMPARE(s.topName(), QStringLiteral("welcomePage"));
    s.click(QStringLiteral("signUpLink"));
    QTRY_COMPARE(s.topName(), QStringLiteral("signUpPage"));
    QTest::qWait(50);
    s.saveShot(QStringLiteral("auth_sign_up_%1.png").arg(theme));
    // The sign-in and sign-up screens keep their own dark colour in both themes.
    QCOMPARE(s.top()->palette().color(QPalette::Window), SignUpPage::base);
}

// QTEST_MAIN supplies main, creates the application object the widgets need and runs every private
// slot of TestAuthScreens in order.
QTEST_MAIN(TestAuthScreens)
#include "tst_auth_screens.moc"
