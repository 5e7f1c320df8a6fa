// The back keys under each of the toolkit's key schemes: Backspace in a text field edits (the
// new-folder dialog and the editor stay open), every other back key still goes back from the
// field, and outside a text field each back key of the scheme goes back.
#include "core/registry.h"
#include "core/ui/dialogs.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/file_editor_dialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformtheme.h>
#include <QtTest>

namespace {
// The platform's theme with another key scheme; everything else as the platform has it.
class SchemeTheme : public QPlatformTheme {
public:
    // Keeps `base`, which may be null, for every hint other than the keyboard scheme; the scheme
    // arrives as a plain int from the test data.
    SchemeTheme(QPlatformTheme* base, int scheme) : _base(base), _scheme(scheme) {}
    QVariant themeHint(ThemeHint hint) const override {
        // QPlatformTheme's default keyBindings reads this hint through the virtual themeHint, so
        // QKeySequence::keyBindings follows the chosen scheme without overriding keyBindings
        // itself.
        if (hint == KeyboardScheme) {
            return _scheme;
        }
        // With no platform theme to forward to, the hint falls back to QPlatformTheme's own
        // defaults.
        return _base ? _base->themeHint(hint) : QPlatformTheme::themeHint(hint);
    }

private:
    QPlatformTheme* _base;
    int _scheme;
};

// Puts the scheme in force while it lives.
class UseScheme {
public:
    // _base is declared before _theme, so it is initialised first and _theme receives the real
    // platform theme; swapping the two members would hand _theme an uninitialised pointer.
    explicit UseScheme(int scheme)
        : _base(QGuiApplicationPrivate::platform_theme), _theme(_base, scheme) {
        QGuiApplicationPrivate::platform_theme = &_theme;
    }
    // Puts back the theme that was in force, so each UseScheme must end before the one it
    // replaced.
    ~UseScheme() { QGuiApplicationPrivate::platform_theme = _base; }

private:
    QPlatformTheme* _base;
    SchemeTheme _theme;
};

// Returns the first visible widget of type T with that object name under any top-level window, or
// nullptr; hidden widgets with the same name, such as a dialog on its way out, are passed over.
template <typename T> T* visibleOverlay(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (T* overlay : window->findChildren<T*>(name)) {
            if (overlay->isVisible()) {
                return overlay;
            }
        }
    }
    return nullptr;
}

void press(QWidget* target, const QKeySequence& key) {
    // Only the first chord of the sequence is sent; later chords are dropped.
    QTest::keyClick(target, key[0].key(), key[0].keyboardModifiers());
}

// The scheme's back keys other than Backspace: what goes back from a text field.
QList<QKeySequence> navigationBackKeys() {
    QList<QKeySequence> keys;
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Back)) {
        // Compares with the bare Backspace sequence, so a Backspace with modifiers still counts as
        // a navigation key.
        if (key != QKeySequence(Qt::Key_Backspace)) {
            keys << key;
        }
    }
    return keys;
}
} // namespace

class TestBackKeys : public QObject {
    Q_OBJECT
private slots:
    // Every slot runs once per scheme; only the Windows row lists Backspace among the Back
    // bindings.
    void initTestCase_data() {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<bool>("backspaceIsBack");
        QTest::newRow("Windows") << int(QPlatformTheme::WindowsKeyboardScheme) << true;
        QTest::newRow("Mac") << int(QPlatformTheme::MacKeyboardScheme) << false;
        QTest::newRow("X11") << int(QPlatformTheme::X11KeyboardScheme) << false;
        QTest::newRow("KDE") << int(QPlatformTheme::KdeKeyboardScheme) << false;
        QTest::newRow("GNOME") << int(QPlatformTheme::GnomeKeyboardScheme) << false;
        QTest::newRow("CDE") << int(QPlatformTheme::CdeKeyboardScheme) << false;
    }
    void init() {
        QFETCH_GLOBAL(int, scheme);
        QFETCH_GLOBAL(bool, backspaceIsBack);
        _scheme = std::make_unique<UseScheme>(scheme);
        // Confirms the theme swap took effect before anything else is built.
        QCOMPARE(QKeySequence::keyBindings(QKeySequence::Back).contains(Qt::Key_Backspace),
                 backspaceIsBack);
        _env = std::make_unique<TestEnv>();
        _backend = std::make_unique<FakeBackend>();
        _api = std::make_unique<FakeDroviApi>(*_backend);
        _backend->useAsHosts();
        _screen = std::make_unique<ScreenWindow>();
        _page = new DroviDashboardPage(0);
        _screen->show(_page);
        // Each slot starts from a shown, fully loaded page.
        QTRY_VERIFY(_page->isVisible() && !_page->loading());
    }
    void cleanup() {
        // The window goes first so its widgets are gone before the API, backend and environment
        // they use; the scheme is restored last.
        _screen.reset();
        _api.reset();
        _backend.reset();
        _env.reset();
        _scheme.reset();
    }

    void newFolderDialog() {
        // Without this, the loop below would pass with no keys tried.
        QVERIFY(!navigationBackKeys().isEmpty());
        QLineEdit* field = nullptr;
        openNewFolder(field);
        QVERIFY(field);
        // Backspace must delete the last character, "D", and leave the dialog open under every
        // scheme.
        QTest::keyClicks(field, "R&D");
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text(), QStringLiteral("R&"));
        QVERIFY(visibleOverlay<AppDialog>("newFolderDialog"));
        for (const QKeySequence& key : navigationBackKeys()) {
            // The first key uses the dialog already open; each later key reopens it, because the
            // previous key closed it.
            if (!field) {
                openNewFolder(field);
                QVERIFY(field);
            }
            press(field, key);
            QTRY_VERIFY2(!visibleOverlay<AppDialog>("newFolderDialog"), qPrintable(key.toString()));
            // The dialog and its field are gone, so the pointer must not be reused.
            field = nullptr;
        }
        // Away from the text, each back key of the scheme goes back, Backspace among them
        // where the scheme counts it.
        for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Back)) {
            openNewFolder(field);
            QVERIFY(field);
            QPushButton* cancel =
                ScreenWindow::action(visibleOverlay<AppDialog>("newFolderDialog"), "Cancel");
            // With the focus on Cancel rather than the text field, even Backspace counts as going
            // back.
            cancel->setFocus();
            QTRY_VERIFY(cancel->hasFocus());
            press(cancel, key);
            QTRY_VERIFY2(!visibleOverlay<AppDialog>("newFolderDialog"), qPrintable(key.toString()));
        }
    }

    void editor() {
        // Guards the loop below against running with no keys.
        QVERIFY(!navigationBackKeys().isEmpty());
        WebDAVItem item;
        item.name = QStringLiteral("notes.txt");
        item.path = QStringLiteral("/notes.txt");
        auto* editor = new FileEditorDialog(_page, item, EditableText::decode("abc"));
        editor->open();
        QTRY_VERIFY(editor->isVisible());
        QPlainTextEdit* field = editor->field();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // The cursor goes to the end so Backspace removes the "c" of "abc".
        field->moveCursor(QTextCursor::End);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(editor->text(), QStringLiteral("ab"));
        QVERIFY(editor->isVisible());
        QVERIFY(!visibleOverlay<AppDialog>("discardChangesDialog"));
        // The other back keys leave the text: the changed editor asks first.
        for (const QKeySequence& key : navigationBackKeys()) {
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            press(field, key);
            AppDialog* question = nullptr;
            QTRY_VERIFY2((question = visibleOverlay<AppDialog>("discardChangesDialog")),
                         qPrintable(key.toString()));
            QTest::mouseClick(ScreenWindow::action(question, "Cancel"), Qt::LeftButton);
            QTRY_VERIFY(!visibleOverlay<AppDialog>("discardChangesDialog"));
            QCOMPARE(editor->text(), QStringLiteral("ab"));
        }
        editor->closeWith({});
    }

private:
    // Opens the new-folder dialog; `field` is its name field, with the keyboard focus.
    void openNewFolder(QLineEdit*& field) {
        // A failing QTRY here returns only from this helper, so the field stays null and the
        // caller's QVERIFY(field) stops the test.
        field = nullptr;
        _page->createFolder();
        AppDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = visibleOverlay<AppDialog>("newFolderDialog")), 5000);
        auto* name = dialog->findChild<QLineEdit*>("folderName");
        // Waits for the focus so the key presses that follow reach the name field.
        QTRY_VERIFY_WITH_TIMEOUT(name->hasFocus(), 5000);
        field = name;
    }

    std::unique_ptr<UseScheme> _scheme;
    std::unique_ptr<TestEnv> _env;
    std::unique_ptr<FakeBackend> _backend;
    std::unique_ptr<FakeDroviApi> _api;
    std::unique_ptr<ScreenWindow> _screen;
    // The page is shown by the window, and the QPointer clears itself if the page is deleted.
    QPointer<DroviDashboardPage> _page;
};

QTEST_MAIN(TestBackKeys)
#include "tst_back_keys.moc"
