// The UI kit as screens use it: the screen stack and its results, transient messages,
// dialogs and bottom sheets, the two themes, fonts and icons.
#include "core/ui/app_bar.h"
#include "core/ui/app_fonts.h"
#include "core/ui/app_scroll_behavior.h"
#include "core/ui/dialogs.h"
#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/theme_ext.h"
#include "support/await_task.h"
#include "support/skip_or_fail.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// A window with a screen stack and a message area, as the root sets them up.
struct Window {
    // The window owns the stack through setCentralWidget, so the stack, the navigator built on it
    // and the messenger parented to the window all go when a test's Window leaves scope.
    QMainWindow window;
    QStackedWidget* stack = new QStackedWidget;
    Navigator* navigator = new Navigator(stack);
    ScaffoldMessenger* messenger;
    Window() {
        window.setCentralWidget(stack);
        // The messenger is parented to the window only after the stack is made its central widget,
        // so it is created over a window that already has its content.
        messenger = new ScaffoldMessenger(&window);
        // Showing the window at 800 by 600 gives dialogs, sheets and snacks a real, visible area,
        // which the geometry checks below measure against.
        window.resize(800, 600);
        window.show();
    }
};

// The object name is what the tests compare to find out which screen is on top or current in the
// stack.
QWidget* screen(const QString& name) {
    auto* w = new QLabel(name);
    w->setObjectName(name);
    return w;
}

// The WCAG contrast ratio of two opaque colours.
float contrast(const QColor& a, const QColor& b) {
    // Relative luminance per WCAG: each sRGB channel in 0..1 is linearised, then weighted. For
    // white the channels are 1, so the luminance is 1; for black it is 0.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](float v) {
            return v <= 0.03928F ? v / 12.92F : std::pow((v + 0.055F) / 1.055F, 2.4F);
        };
        return 0.2126F * channel(c.redF()) + 0.7152F * channel(c.greenF()) +
               0.0722F * channel(c.blueF());
    };
    const float la = luminance(a), lb = luminance(b);
    // The lighter luminance goes on top, so the ratio is at least 1 whatever the argument order.
    // White on black gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05F) / (std::min(la, lb) + 0.05F);
}

// `top` painted with its alpha over the opaque `below`.
QColor over(const QColor& top, const QColor& below) {
    // Plain alpha blending per channel, and the result is opaque. Black at alpha 0x8A (0.541) over
    // white gives 255 × 0.459, about 117.
    const float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                            top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
}
} // namespace

// Each private slot runs as one test. A slot named with "_data" supplies the rows that the slot of
// the same name without it runs once per row.
class TestUiKit : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every test. The font test below relies on the embedded families being
    // registered here.
    void initTestCase() { QVERIFY(AppFonts::load()); }

    // The task from push() resolves only when that screen is popped, and with the value given to
    // pop(). Here true comes back, and the home screen is current again.
    void pushResolvesWithThePoppedValue() {
        Window w;
        w.navigator->push(screen("home"));
        auto result = w.navigator->push(screen("detail"));
        QCOMPARE(w.navigator->top()->objectName(), QString("detail"));
        QVERIFY(w.navigator->pop(QVariant(true)));
        QCOMPARE(awaitTask(std::move(result)), QVariant(true));
        QCOMPARE(w.navigator->depth(), 1);
        QCOMPARE(w.stack->currentWidget()->objectName(), QString("home"));
    }

    // With one screen left, pop() refuses and returns false. The task of that screen stays
    // unresolved, and the screen is still alive.
    void theLastScreenCannotBePopped() {
        Window w;
        auto only = w.navigator->push(screen("home"));
        QVERIFY(!w.navigator->canPop());
        QVERIFY(!w.navigator->pop(1));
        QCOMPARE(w.navigator->depth(), 1);
        QVERIFY(Navigator::isAlive(w.navigator->top()));
    }

    // replace() resolves the replaced screen's task with the given value and takes the old widget
    // out of the stack, so the depth stays 2. The new screen gets a task of its own, which a later
    // pop resolves with 7.
    void replaceResolvesTheReplacedScreen() {
        Window w;
        w.navigator->push(screen("home"));
        auto signup = w.navigator->push(screen("signup"));
        QPointer<QWidget> old = w.navigator->top();
        auto next = w.navigator->replace(screen("next"), QVariant("done"));
        QCOMPARE(awaitTask(std::move(signup)), QVariant("done"));
        QVERIFY(!Navigator::isAlive(old));
        QCOMPARE(w.navigator->screens().size(), 2);
        QCOMPARE(w.navigator->screens().first()->objectName(), QString("home"));
        QCOMPARE(w.navigator->top()->objectName(), QString("next"));
        w.navigator->pop(7);
        QCOMPARE(awaitTask(std::move(next)), QVariant(7));
    }

    // All earlier screens are removed, and their tasks resolve with an invalid QVariant rather
    // than a value.
    void pushAndRemoveAllLeavesOneScreenAndResolvesTheRest() {
        Window w;
        auto first = w.navigator->push(screen("welcome"));
        auto second = w.navigator->push(screen("signin"));
        QPointer<QWidget> signin = w.navigator->top();
        // The guard follows the label's parent, the signin screen, so it reports whether that
        // screen is still on the stack.
        const ScreenGuard child(new QLabel("field", signin));
        QVERIFY(child.alive());
        auto home = w.navigator->pushAndRemoveAll(screen("home"));
        // A widget on a screen that left is no longer alive, even before it is deleted.
        QVERIFY(!child.alive());
        // The screen's widget still exists right after the call; it is deleted later, which is why
        // the check at the end waits with QTRY_VERIFY.
        QVERIFY(!signin.isNull());
        QVERIFY(!awaitTask(std::move(first)).isValid());
        QVERIFY(!awaitTask(std::move(second)).isValid());
        QCOMPARE(w.navigator->depth(), 1);
        QCOMPARE(w.stack->count(), 1);
        QTRY_VERIFY(signin.isNull());
        QVERIFY(ScreenGuard(w.navigator->top()).alive());
        // of() finds the navigator from the screen widget, so code inside a screen can reach it
        // without holding a pointer.
        QCOMPARE(Navigator::of(w.navigator->top()), w.navigator);
    }

    // popOf() starts at a widget nested in a screen and closes the screen that holds it. The
    // button is a child of the page, not the page itself.
    void popOfClosesTheScreenOfAButton() {
        Window w;
        w.navigator->push(screen("home"));
        auto* page = new QWidget;
        auto* button = new QPushButton("ok", page);
        auto result = w.navigator->push(page);
        QObject::connect(button, &QPushButton::clicked, button,
                         [button]() { Navigator::popOf(button, QStringLiteral("picked")); });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(result)), QVariant("picked"));
    }

    // A duration of zero in a row means none is set, so the default applies: 3000 ms plain or 4000
    // ms for errors. A given duration is kept even for errors.
    void snackDuration_data() {
        QTest::addColumn<bool>("isError");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << false << 0 << 3000;
        QTest::newRow("error") << true << 0 << 4000;
        QTest::newRow("given wins over error") << true << 1500 << 1500;
        QTest::newRow("given") << false << 6000 << 6000;
    }
    void snackDuration() {
        QFETCH(bool, isError);
        QFETCH(int, given);
        QFETCH(int, expected);
        Window w;
        SnackOptions options;
        options.isError = isError;
        // Only a positive value is stored, so the options keep their own default when no duration
        // is given.
        if (given > 0) {
            options.duration = std::chrono::milliseconds(given);
        }
        showAppSnack(w.stack, QStringLiteral("hello"), options);
        QVERIFY(w.messenger->current());
        QCOMPARE(w.messenger->current()->duration().count(), expected);
        // The error flag never colours the message: the theme's own colour stays.
        QCOMPARE(w.messenger->current()->background(), ThemeExt::theme(nullptr).snackBackground);
    }

    // With 300 ms, the snack must still be there at 150 ms and gone within a second. Then it must
    // also be deleted, not just hidden.
    void aSnackDisappearsWhenItsTimeIsUp() {
        Window w;
        showAppSnack(&w.window, QStringLiteral("short"), SnackOptions().withDuration(300ms));
        QPointer<SnackBar> snack = w.messenger->current();
        QVERIFY(snack->isVisible());
        // Half the duration has passed, so the snack must still be current.
        QTest::qWait(150);
        QVERIFY(w.messenger->current());
        QTRY_VERIFY_WITH_TIMEOUT(!w.messenger->current(), 1000);
        QTRY_VERIFY(snack.isNull());
    }

    // The first snack is shown for 400 ms and the second arrives at 250 ms. At 500 ms the first
    // would have expired, but the second's timer starts when it is shown, so it is still current.
    void aNewSnackReplacesTheVisibleOneAndStaysItsFullTime() {
        Window w;
        showAppSnack(&w.window, QStringLiteral("first"), SnackOptions().withDuration(400ms));
        QPointer<SnackBar> first = w.messenger->current();
        QTest::qWait(250);
        const QColor red(0xDC, 0x26, 0x26);
        showAppSnack(&w.window, QStringLiteral("second"),
                     SnackOptions().withBackground(red).withDuration(400ms));
        SnackBar* second = w.messenger->current();
        // The replaced snack may already be deleted or only hidden; either counts as gone.
        QVERIFY(first.isNull() || !first->isVisible());
        QCOMPARE(second->message(), QString("second"));
        QCOMPARE(second->background(), red);
        // The label inside the bar shows the new text, not just the stored message.
        QCOMPARE(second->findChild<QLabel*>()->text(), QString("second"));
        // The first one's time would be up now; the second stays until its own 400 ms pass.
        QTest::qWait(250);
        QCOMPARE(w.messenger->current(), second);
        QTRY_VERIFY_WITH_TIMEOUT(!w.messenger->current(), 1000);
    }

    // The snack floats with more than 8 px free below it and on its left, and is at most 600 px
    // wide in an 800 px window.
    void aSnackIsFloatingAboveTheBottomEdge() {
        Window w;
        SnackBar* snack = w.messenger->showSnack(QStringLiteral("floating"));
        const QRect area = w.window.rect();
        QVERIFY(snack->geometry().bottom() < area.bottom() - 8);
        QVERIFY(snack->geometry().left() > 8);
        QVERIFY(snack->geometry().width() <= 600);
        // After the window grows to 700 px high, the snack moves down with the bottom edge to
        // below 600, so it follows resizes.
        w.window.resize(1200, 700);
        QTRY_VERIFY(snack->geometry().bottom() > 600);
    }

    void withoutAMessageAreaTheRootsIsUsed() {
        // scaffoldMessengerKey is a global fallback. Cleared, a widget outside any window with a
        // messenger has nowhere to show a snack, and the call just does nothing.
        scaffoldMessengerKey = nullptr;
        QLabel lonely("no message area");
        showAppSnack(&lonely, QStringLiteral("nowhere")); // nothing to show it in: no failure
        showGlobalSnack(QStringLiteral("nowhere either"));
        QVERIFY(!lonely.findChild<SnackBar*>());

        Window w;
        // With the key set, a snack from the lonely label goes to this window's messenger.
        scaffoldMessengerKey = w.messenger;
        showAppSnack(&lonely, QStringLiteral("through the root"));
        QVERIFY(w.messenger->current());
        QCOMPARE(w.messenger->current()->message(), QString("through the root"));
        // Cleared again because w is destroyed when the test returns, and later tests must not
        // reach its messenger through the global.
        scaffoldMessengerKey = nullptr;
    }

    // Only the two actions give a value. Every other way of closing — Escape, the barrier, the
    // back key, the mouse back button — gives an invalid QVariant.
    void dialogGivesTheValueOfItsAction_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("confirm") << "confirm" << QVariant(true);
        QTest::newRow("cancel") << "cancel" << QVariant(false);
        QTest::newRow("escape") << "escape" << QVariant();
        QTest::newRow("click on the barrier") << "barrier" << QVariant();
        QTest::newRow("back key") << "back key" << QVariant();
        QTest::newRow("mouse back button") << "back button" << QVariant();
    }
    // Two screens are pushed first so the test can check that closing the dialog does not pop a
    // screen.
    void dialogGivesTheValueOfItsAction() {
        QFETCH(QString, how);
        QFETCH(QVariant, expected);
        Window w;
        auto home = w.navigator->push(screen("home"));
        auto detail = w.navigator->push(screen("detail"));
        auto* dialog = new AppDialog(&w.window, QStringLiteral("Delete file?"));
        dialog->setMessage(QStringLiteral("This cannot be undone."));
        dialog->addAction(adaptiveDialogAction(QStringLiteral("Cancel"),
                                               [dialog]() { dialog->closeWith(false); }));
        dialog->addAction(adaptiveDialogAction(
            QStringLiteral("Delete"), [dialog]() { dialog->closeWith(true); }, true));
        QPointer<AppDialog> alive = dialog;
        // The dialog covers the whole window as its barrier; its card lies inside.
        auto result = showAppDialog(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->geometry(), w.window.rect());
        QVERIFY(w.window.rect().contains(dialog->card()->geometry()));
        if (how == "confirm" || how == "cancel") {
            // The actions keep the order they were added in: 0 is Cancel and 1 is Delete.
            QTest::mouseClick(dialog->actions().at(how == "confirm" ? 1 : 0), Qt::LeftButton);
        } else if (how == "escape") {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (how == "barrier") {
            // (10, 300) is on the left edge at mid height. The card is at most 560 px wide and
            // centred in 800 px, so it starts at 120 px or more, and this click lands on the
            // barrier.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 300));
        } else if (how == "back key") {
            // Alt+Left is the back key, sent to a focused control inside the card.
            QTest::keyClick(dialog->actions().first(), Qt::Key_Left, Qt::AltModifier);
        } else {
            QTest::mouseClick(dialog->card(), Qt::BackButton, {}, QPoint(10, 10));
        }
        QCOMPARE(awaitTask(std::move(result)), expected);
        // The dialog deletes itself after closing, whichever way it closed.
        QTRY_VERIFY(alive.isNull());
        // However it closed, the screen beneath stays.
        QCOMPARE(w.navigator->depth(), 2);
    }

    // A screen with a field, a button and a Ctrl+R shortcut. The dialog must block all three and
    // give focus back to the field afterwards.
    void aDialogKeepsClicksAndKeysFromTheScreenBeneath() {
        Window w;
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* search = new QLineEdit;
        auto* below = new QPushButton("Refresh");
        layout->addWidget(search);
        layout->addWidget(below);
        layout->addStretch(1);
        auto route = w.navigator->push(page);
        int refreshed = 0;
        QObject::connect(below, &QPushButton::clicked, below, [&refreshed] { ++refreshed; });
        auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), page);
        QObject::connect(reload, &QShortcut::activated, reload, [&refreshed] { ++refreshed; });
        // Focus and shortcuts need an active window, so the test waits for one before setting
        // focus.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        search->setFocus();
        QTRY_VERIFY(search->hasFocus());

        auto* dialog = new AppDialog(&w.window, QStringLiteral("New folder"));
        auto* name = new QLineEdit;
        dialog->setContent(adaptiveDialogContent(name));
        dialog->addAction(adaptiveDialogAction("Cancel", [dialog] { dialog->closeWith(false); }));
        dialog->addAction(adaptiveDialogAction("Create", [dialog] { dialog->closeWith(true); }));
        int pasted = 0;
        // This shortcut belongs to the dialog's field. It must still fire while the dialog is
        // open, as a contrast to the screen's Ctrl+R.
        auto* own = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), name);
        QObject::connect(own, &QShortcut::activated, own, [&pasted] { ++pasted; });
        name->setFocus();
        // Focus is asked for before the dialog shows, and the wait below checks that it held once
        // the dialog appeared.
        auto result = showAppDialog(dialog);
        QTRY_VERIFY(name->hasFocus());

        // Tab goes round the dialog's own controls only.
        QList<QWidget*> visited;
        // Six Tab presses from the field should go twice round Cancel, Create, field, and never
        // reach the search field or the button beneath.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget());
        }
        const QList<QWidget*> round{dialog->actions().at(0), dialog->actions().at(1), name};
        QCOMPARE(visited, round + round);
        // Backtab from the field goes back to Create, the last action.
        QTest::keyClick(name, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), dialog->actions().at(1));

        // The screen's shortcut sleeps; the dialog's own works.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(refreshed, 0);
        QCOMPARE(pasted, 1);

        // A click on the card is the card's; one on the barrier over the button closes the
        // dialog and never reaches the button.
        QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(6, 6));
        QVERIFY(dialog->isVisible());
        // The button's centre is mapped through global coordinates into the dialog, so the click
        // lands on the barrier exactly above the button.
        const QPoint onButton = dialog->mapFromGlobal(below->mapToGlobal(below->rect().center()));
        QVERIFY(!dialog->card()->geometry().contains(onButton));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, onButton);
        // The barrier click dismisses with no value, and refreshed staying 0 shows the button
        // never got the click.
        QVERIFY(!awaitTask(std::move(result)).isValid());
        QCOMPARE(refreshed, 0);
        // The keyboard goes back where it was.
        QTRY_VERIFY(search->hasFocus());
        // Now that the dialog is closed, Ctrl+R works again, so it was blocked only while the
        // dialog was open.
        QTest::keyClick(search, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(refreshed, 1);
    }

    // The same rules are checked for a dialog and for a bottom sheet, both through their shared
    // ModalOverlay side.
    void anOverlayThatIsNotDismissibleStaysOpen_data() {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("dialog") << false;
        QTest::newRow("bottom sheet") << true;
    }
    void anOverlayThatIsNotDismissibleStaysOpen() {
        QFETCH(bool, sheet);
        Window w;
        w.navigator->push(screen("home"));
        auto* label = new QLabel("Working…");
        ModalOverlay* overlay = nullptr;
        QCoro::Task<QVariant> result;
        if (sheet) {
            result = showAppBottomSheet(&w.window, label);
            // The sheet is found from its content, since showAppBottomSheet() returns only the
            // task.
            overlay = BottomSheet::of(label);
        } else {
            auto* dialog = new AppDialog(&w.window);
            dialog->setContent(label);
            dialog->setBarrierDismissible(false);
            result = showAppDialog(dialog);
            overlay = dialog;
        }
        // Applied to both kinds. For the dialog it repeats the setting made above.
        overlay->setBarrierDismissible(false);
        QTRY_VERIFY(overlay->isVisible());
        // A barrier click, Escape, Alt+Left, the mouse back button and dismiss() are all tried.
        // The short wait lets any delayed close happen before the checks.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(overlay, Qt::Key_Escape);
        QTest::keyClick(overlay, Qt::Key_Left, Qt::AltModifier);
        QTest::mouseClick(overlay, Qt::BackButton, {}, QPoint(5, 5));
        overlay->dismiss();
        QTest::qWait(50);
        QVERIFY(overlay->isVisible());
        // Depth 1 means none of these attempts popped the home screen either.
        QCOMPARE(w.navigator->depth(), 1);
        // Closing from the content with popOf() still works and gives its value to the task.
        Navigator::popOf(label, QStringLiteral("done"));
        QCOMPARE(awaitTask(std::move(result)), QVariant("done"));
    }

    void theDialogCardSitsCentredOnADimmedWindow() {
        Window w;
        w.navigator->push(screen("home"));
        QTest::qWait(20);
        // The pixel at (5, 5) is taken before the dialog opens, as the colour the barrier will
        // darken.
        const QColor beneath = w.window.grab().toImage().pixelColor(5, 5);
        auto* dialog = new AppDialog(&w.window, QStringLiteral("Rename"));
        dialog->setMessage(QStringLiteral("A new name for the file."));
        dialog->addAction(adaptiveDialogAction("OK", [dialog] { dialog->closeWith(true); }));
        auto result = showAppDialog(dialog);
        QTRY_VERIFY(dialog->isVisible());
        const QRect card = dialog->card()->geometry();
        QVERIFY(qAbs(card.center().x() - w.window.width() / 2) <= 1);
        QVERIFY(qAbs(card.center().y() - w.window.height() / 2) <= 1);
        // The card is centred within 1 px and between 360 and 560 px wide in the 800 px window.
        QVERIFY(card.width() >= 360 && card.width() <= 560);
        const QImage shot = w.window.grab().toImage();
        // 54 % black over what lies beneath.
        const QColor barrier = dialog->barrierColor();
        QCOMPARE(barrier.alpha(), 0x8A);
        const QColor dimmed = shot.pixelColor(5, 5);
        // Black at the barrier's alpha over a colour: each channel times 1 − 0x8A/255, about
        // 0.459. A channel of 248 becomes about 114.
        const auto over = [&](int channel) {
            return qRound(channel * (1 - barrier.alphaF()));
        };
        // A tolerance of 2 allows for rounding in painting. On failure the message shows the
        // colour found.
        QVERIFY2(qAbs(dimmed.red() - over(beneath.red())) <= 2, qPrintable(dimmed.name()));
        QVERIFY(qAbs(dimmed.green() - over(beneath.green())) <= 2);
        // Eight pixels inside the card's top edge, the card paints the theme's surface colour.
        QCOMPARE(shot.pixelColor(card.center().x(), card.top() + 8), ThemeExt::surface(nullptr));

        // It follows the window, and a narrow one keeps a margin around it.
        w.window.resize(380, 500);
        QTRY_COMPARE(dialog->geometry(), w.window.rect());
        const QRect narrow = dialog->card()->geometry();
        QVERIFY(narrow.left() >= 40 && narrow.right() <= 380 - 40);
        QVERIFY(qAbs(narrow.center().y() - 250) <= 1);
        dialog->closeWith(true);
        QCOMPARE(awaitTask(std::move(result)), QVariant(true));
    }

    // The third argument marks an action destructive and the fourth marks it default. Only the
    // destructive flag changes the text colour, to destructiveRed; default keeps the primary
    // colour.
    void destructiveActionIsRed() {
        auto* plain = adaptiveDialogAction("Keep", {});
        auto* destructive = adaptiveDialogAction("Delete", {}, true);
        auto* defaulted = adaptiveDialogAction("Keep", {}, false, true);
        // Polishing applies the style before the palette is read.
        plain->ensurePolished();
        destructive->ensurePolished();
        defaulted->ensurePolished();
        QCOMPARE(destructive->palette().color(QPalette::ButtonText), destructiveRed);
        QCOMPARE(plain->palette().color(QPalette::ButtonText), ThemeExt::primary(nullptr));
        QCOMPARE(defaulted->palette().color(QPalette::ButtonText),
                 plain->palette().color(QPalette::ButtonText));
        // The buttons have no parent, so the test deletes them itself.
        delete plain;
        delete destructive;
        delete defaulted;
    }

    void dialogContentTakesInput() {
        Window w;
        auto* dialog = new AppDialog(&w.window, QStringLiteral("New folder"));
        auto* field = new QLineEdit;
        dialog->setContent(adaptiveDialogContent(field));
        dialog->addAction(adaptiveDialogAction(
            "Create", [dialog, field]() { Navigator::popOf(field, field->text()); }));
        auto result = showAppDialog(dialog);
        QTRY_VERIFY(dialog->isVisible());
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("docs"));
        QTest::mouseClick(dialog->actions().first(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(result)), QVariant("docs"));
    }

    // A sheet closes with a value from its content, or with an invalid QVariant when the backdrop
    // is clicked, the back key is pressed or the handle is dragged down.
    void bottomSheetClosesWithAValueOrIsDismissed() {
        Window w;
        auto* content = new QPushButton("Unmount");
        auto picked = showAppBottomSheet(&w.window, content);
        BottomSheet* sheet = BottomSheet::of(content);
        QVERIFY(sheet);
        QVERIFY(sheet->handle()->isVisible());
        // The panel reaches the window's bottom edge; a difference of one pixel is allowed.
        QVERIFY(sheet->panel()->geometry().bottom() >= w.window.height() - 1);
        QObject::connect(content, &QPushButton::clicked, content,
                         [content]() { Navigator::popOf(content, QStringLiteral("unmount")); });
        QTest::mouseClick(content, Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(picked)), QVariant("unmount"));

        auto dismissed = showAppBottomSheet(&w.window, new QLabel("info"));
        // The sheet is looked up by type, so the earlier one must already be gone for findChild to
        // return this one.
        auto* second = w.window.findChild<BottomSheet*>();
        QTRY_VERIFY(second && second->isVisible());
        QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5)); // the dimmed backdrop
        QVERIFY(!awaitTask(std::move(dismissed)).isValid());

        // The back action closes the sheet, not the screen beneath it.
        auto* focused = new QPushButton("Open");
        auto backed = showAppBottomSheet(&w.window, focused);
        // The sheet gives focus to its content, so the back key below goes to the sheet and not to
        // a screen.
        QTRY_VERIFY(focused->hasFocus());
        QTest::keyClick(focused, Qt::Key_Left, Qt::AltModifier);
        QVERIFY(!awaitTask(std::move(backed)).isValid());

        auto dragged = showAppBottomSheet(&w.window, new QLabel("drag me"));
        BottomSheet* third = nullptr;
        // The assignment inside the condition is retried until a visible sheet is found.
        QTRY_VERIFY((third = w.window.findChild<BottomSheet*>()) && third->isVisible());
        QWidget* handle = third->handle();
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(20, 10));
        // QTest sends no move while a button is held down, so the move is built by hand with the
        // left button held. It drags the handle from y = 10 to y = 400.
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 400), handle->mapToGlobal(QPointF(20, 400)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(20, 400));
        QVERIFY(!awaitTask(std::move(dragged)).isValid());
    }

    // Two hundred items make the list much taller than its 300 px view.
    void listsCanBeDraggedWithTheMouse() {
        QListWidget list;
        for (int i = 0; i < 200; ++i) {
            list.addItem(QStringLiteral("file %1.html").arg(i));
        }
        list.resize(300, 300);
        // Installed before the list is shown, so mouse drags scroll it.
        AppScrollBehavior::install();
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.verticalScrollBar()->value(), 0);
        QWidget* viewport = list.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 250));
        // Twenty-one moves, 10 px apart and 10 ms apart, take the pointer from y = 240 up to y =
        // 40.
        for (int y = 240; y >= 40; y -= 10) {
            QTest::qWait(10);
            QMouseEvent move(QEvent::MouseMove, QPointF(100, y),
                             viewport->mapToGlobal(QPointF(100, y)), Qt::NoButton, Qt::LeftButton,
                             {});
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 40));
        // Dragged up by 210 px from the press: the list follows the pointer, less the threshold.
        QVERIFY(list.verticalScrollBar()->value() >= 190);
        QVERIFY(list.verticalScrollBar()->value() <= 210);
        const int afterDrag = list.verticalScrollBar()->value();
        // A plain click still selects and does not scroll.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(100, 20));
        // A click without movement must leave the scroll position alone and set a current item.
        QCOMPARE(list.verticalScrollBar()->value(), afterDrag);
        QVERIFY(list.currentItem());
    }

    void themeRoles_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QColor>("expected");
        // QColor::fromRgb with a QRgb ignores the alpha byte, so these colours are opaque. Only
        // the light top bar text is black with alpha 0xDD.
        const auto rgb = [](unsigned v) {
            return QColor::fromRgb(v);
        };
        QTest::newRow("light primary") << false << "primary" << rgb(0x1A1A2E);
        QTest::newRow("light seed") << false << "seed" << rgb(0x1A1A2E);
        QTest::newRow("light secondary") << false << "secondary" << rgb(0x3EABDF);
        QTest::newRow("light surface") << false << "surface" << rgb(0xFFFFFF);
        QTest::newRow("light on surface") << false << "onSurface" << rgb(0x000000);
        QTest::newRow("light background") << false << "background" << rgb(0xF8F9FA);
        QTest::newRow("light on background") << false << "onBackground" << rgb(0x000000);
        QTest::newRow("light scaffold") << false << "scaffold" << rgb(0xF8F9FA);
        QTest::newRow("light top bar") << false << "appBar" << rgb(0xF8F9FA);
        QTest::newRow("light top bar text") << false << "appBarFg" << QColor(0, 0, 0, 0xDD);
        QTest::newRow("light tint") << false << "tint" << QColor(Qt::transparent);
        QTest::newRow("dark primary") << true << "primary" << rgb(0xFDA401);
        QTest::newRow("dark seed") << true << "seed" << rgb(0xFDA401);
        QTest::newRow("dark secondary") << true << "secondary" << rgb(0x333249);
        QTest::newRow("dark surface") << true << "surface" << rgb(0x121212);
        QTest::newRow("dark on surface") << true << "onSurface" << rgb(0xE7E7EA);
        QTest::newRow("dark background") << true << "background" << rgb(0x121212);
        QTest::newRow("dark on background") << true << "onBackground" << rgb(0xE7E7EA);
        QTest::newRow("dark scaffold") << true << "scaffold" << rgb(0x121212);
        QTest::newRow("dark top bar") << true << "appBar" << rgb(0x121212);
        QTest::newRow("dark top bar text") << true << "appBarFg" << rgb(0xE7E7EA);
        QTest::newRow("dark cards") << true << "card" << rgb(0x242424);
        QTest::newRow("dark tint") << true << "tint" << QColor(Qt::transparent);
    }
    void themeRoles() {
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(QColor, expected);
        // The light theme is built from the same primary and secondary that its rows expect back.
        const ThemeData t =
            dark ? QueltaTheme::dark() : QueltaTheme::light(QColor(0x1A1A2E), QColor(0x3EABDF));
        const QHash<QString, QColor> roles{
            {"primary", t.colors.primary},           {"seed", t.colors.seed},
            {"secondary", t.colors.secondary},       {"surface", t.colors.surface},
            {"onSurface", t.colors.onSurface},       {"background", t.colors.background},
            {"onBackground", t.colors.onBackground}, {"scaffold", t.scaffoldBackground},
            {"appBar", t.appBarBackground},          {"appBarFg", t.appBarForeground},
            {"tint", t.colors.surfaceTint},          {"card", t.cardColor}};
        QCOMPARE(roles.value(role), expected);
        QCOMPARE(t.isDark(), dark);
        QCOMPARE(t.appBarElevation, 0);
        // Besides the role, each row checks the dark flag, a zero top bar elevation, and that the
        // palette's window colour is the scaffold background.
        QCOMPARE(t.palette().color(QPalette::Window), t.scaffoldBackground);
    }

    // 4.5 is the WCAG level for normal text, and surface text is held to 7.0.
    void generatedRolesKeepTheirContrast() {
        // Text on the generated roles must stay readable in both themes (WCAG contrast ratio).
        for (const ThemeData& t :
             {QueltaTheme::light(QColor(0x1A1A2E), QColor(0x3EABDF)), QueltaTheme::dark()}) {
            const ColorScheme& c = t.colors;
            QVERIFY(contrast(c.primary, c.onPrimary) >= 4.5F);
            QVERIFY(contrast(c.primaryContainer, c.onPrimaryContainer) >= 4.5F);
            QVERIFY(contrast(c.inverseSurface, c.onInverseSurface) >= 4.5F);
            QVERIFY(contrast(c.surface, c.onSurface) >= 7.0F);
            QVERIFY(contrast(c.surfaceVariant, c.onSurfaceVariant) >= 4.5F);
            QVERIFY(contrast(t.snackBackground, t.snackForeground) >= 4.5F);
        }
    }

    void disabledStandardButtonsStayLegible_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // A standard button that no style sheet paints, as the file dialog's Open before a file is
    // chosen: disabled, it keeps a fill on which its label still shows.
    void disabledStandardButtonsStayLegible() {
        QFETCH(bool, dark);
        const ThemeData t =
            dark ? QueltaTheme::dark() : QueltaTheme::light(QColor(0x1A1A2E), QColor(0x3EABDF));
        // The theme is applied to the whole application, so the standard button below is painted
        // with it.
        AppTheme::instance().apply(t);
        QWidget panel;
        auto* layout = new QVBoxLayout(&panel);
        auto* open = new QPushButton(QStringLiteral("Open"));
        open->setDefault(true);
        open->setEnabled(false);
        layout->addWidget(open);
        panel.resize(200, 80);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QImage image = open->grab().toImage();
        // Beside the label, inside the border.
        const QColor fill = image.pixelColor(6, image.height() / 2);
        // The disabled text colour may be translucent, so it is blended over the fill before the
        // contrast is measured.
        const QColor label =
            over(open->palette().color(QPalette::Disabled, QPalette::ButtonText), fill);
        // A lower bar of 2.0 than for normal text. On failure both colours are printed.
        QVERIFY2(contrast(fill, label) >= 2.0F,
                 qPrintable(QStringLiteral("fill %1, label %2").arg(fill.name(), label.name())));
        // Puts the light theme back so the tests after this one start from it.
        AppTheme::instance().apply(QueltaTheme::light(QColor(0x1A1A2E), QColor(0x3EABDF)));
    }

    void fontsAreEmbedded() {
        // The families were registered by AppFonts::load() in initTestCase.
        const QStringList families = QFontDatabase::families();
        QVERIFY(families.contains(AppFonts::textFamily()));
        QCOMPARE(AppFonts::textFamily(), QString("Outfit"));
        QVERIFY(families.contains(AppFonts::codeFamily()));
        QVERIFY(AppFonts::codeFamily().startsWith("Fira Code"));
        const ThemeData t = QueltaTheme::dark();
        QCOMPARE(QFontInfo(t.textFont(12)).family(), QString("Outfit"));
        QVERIFY(QFontInfo(t.codeFont(12)).family().startsWith("Fira Code"));
        // The code font must be fixed pitch, and Outfit must have a Bold style.
        QVERIFY(QFontDatabase::isFixedPitch(QFontInfo(t.codeFont(12)).family()));
        QVERIFY(QFontDatabase::styles("Outfit").contains("Bold"));
        // The whole interface uses Outfit once a theme is applied.
        AppTheme::instance().apply(t);
        QCOMPARE(QFontInfo(QApplication::font()).family(), QString("Outfit"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x121212));
    }

    void screenshotsOfTheKit_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshotsOfTheKit() {
        QFETCH(bool, dark);
        // Screenshots go to the directory named by this variable; without it the test cannot write
        // them.
        const QString dir = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
        SKIP_OR_FAIL_WITHOUT(!dir.isEmpty(), "QUELTA_TEST_ARTIFACTS not set (CTest sets it)");
        QDir().mkpath(dir);
        // The light theme is built from the edition colours here, not from the test colours used
        // above.
        AppTheme::instance().apply(
            dark ? QueltaTheme::dark()
                 : QueltaTheme::light(QueltaTheme::editionPrimary, QueltaTheme::editionSecondary));
        Window w;
        w.window.resize(1000, 640);
        w.navigator->push(screen("home"));
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new AppBar("Files");
        bar->addAction("refresh", "Refresh");
        bar->addAction("create_new_folder", "New folder");
        layout->addWidget(bar);
        layout->addStretch(1);
        w.navigator->push(page);
        // With a screen below it, the app bar shows its back button.
        QVERIFY(bar->backButton()->isVisibleTo(page));
        showAppSnack(page, "The file was saved", SnackOptions().withBackground(QColor(0x16A34A)));
        // The short wait lets the snack be laid out and painted before the window is grabbed.
        QTest::qWait(30);
        QVERIFY(w.window.grab().save(
            QDir(dir).filePath(dark ? "kit-snack-dark.png" : "kit-snack-light.png")));

        auto* dialog = new AppDialog(&w.window, "Delete index.html?");
        dialog->setMessage("The file is removed from the drive. This cannot be undone.");
        dialog->addAction(adaptiveDialogAction("Cancel", [dialog] { dialog->closeWith(false); }));
        dialog->addAction(adaptiveDialogAction(
            "Delete", [dialog] { dialog->closeWith(true); }, true));
        auto closed = showAppDialog(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(w.window.grab().save(
            QDir(dir).filePath(dark ? "kit-dialog-dark.png" : "kit-dialog-light.png")));
        // The dialog is closed and awaited before the sheet opens, so the sheet shot does not
        // contain it.
        dialog->closeWith(false);
        awaitTask(std::move(closed));

        auto* content = new QLabel("  Mounted as /home/me/QueltaDrive/bottega-demo  ");
        content->setMinimumHeight(120);
        auto sheet = showAppBottomSheet(&w.window, content);
        QTest::qWait(30);
        QVERIFY(w.window.grab().save(
            QDir(dir).filePath(dark ? "kit-sheet-dark.png" : "kit-sheet-light.png")));
        // popOf() without a value closes the sheet; awaiting its task lets the test finish with
        // the sheet closed.
        Navigator::popOf(content);
        awaitTask(std::move(sheet));
    }

    void iconsOfTheStandardSet() {
        QVERIFY(Icons::has("rocket_launch"));
        // A known name maps to a single character, and an unknown one to an empty string.
        QCOMPARE(Icons::glyph("folder"), QString(QChar(0xe2c7)));
        QVERIFY(Icons::glyph("no_such_icon").isEmpty());
        const QIcon icon = Icons::icon("folder", Qt::red, 24);
        const QImage image = icon.pixmap(24, 24).toImage();
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // A pixel counts when it is mostly opaque and strongly red. More than 100 of the
                // 576 pixels shows the glyph was painted in the asked colour.
                red += qAlpha(image.pixel(x, y)) > 128 && qRed(image.pixel(x, y)) > 200;
            }
        }
        QVERIFY2(red > 100, "the folder glyph is painted");
        // An unknown name gives a null icon rather than a blank one.
        QVERIFY(Icons::icon("no_such_icon", Qt::red).isNull());
    }
};

// Supplies main(), which creates the application object and runs the slots in order. The moc file
// included after it holds the meta code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_MAIN(TestUiKit)
#include "tst_ui_kit.moc"
