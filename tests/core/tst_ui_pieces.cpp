// The kit's list and action pieces as screens use them: cards, spinners, pull-to-refresh,
// buttons, the dialog with selectable text, outlined and filled icons.
#include "core/ui/app_button.h"
#include "core/ui/app_fonts.h"
#include "core/ui/card.h"
#include "core/ui/icons.h"
#include "core/ui/linear_progress.h"
#include "core/ui/pull_to_refresh.h"
#include "core/ui/selectable_text_dialog.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "core/ui/transparent_scroll.h"
#include "support/await_task.h"
#include "support/skip_or_fail.h"
#include "support/test_env.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Counts the pixels that are more than half opaque and whose red, green and blue each lie strictly
// within tolerance of color. The alpha of color is not compared. With the default 40 and pure red,
// (230, 20, 10, 255) counts but (200, 0, 0, 255) does not, since 55 is not below 40. Callers only
// test for a count above zero, to show that a colour was painted somewhere.
int pixelsNear(const QImage& image, const QColor& color, int tolerance = 40) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && std::abs(c.red() - color.red()) < tolerance &&
                std::abs(c.green() - color.green()) < tolerance &&
                std::abs(c.blue() - color.blue()) < tolerance) {
                ++count;
            }
        }
    }
    return count;
}

// Sends a mouse event the way the window system does: to the widget under the point, through
// the application's filters.
// the application's filters; the widget pressed keeps the mouse until the release.
void mouse(QEvent::Type type, QWidget* target, QWidget* window, QPoint at,
           Qt::MouseButtons buttons) {
    // The point comes in window coordinates, so it is mapped into the target, and the global
    // position is derived from that local point. Moves name no triggering button but still pass
    // the held mask in buttons; press and release name the left button.
    const QPoint local = target->mapFrom(window, at);
    QMouseEvent event(type, local, target->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Every event goes to the child under the start point, or to the window when no child is there, so
// that widget sees the whole gesture. The move is spread over eight steps at integer fractions of
// dy. For dy = -30 the y offsets are -3, -7, -11, -15, -18, -22, -26 and -30, so the widget sees
// gradual motion before the release at the full distance.
void drag(QWidget* window, QPoint from, int dy) {
    QWidget* target = window->childAt(from);
    if (!target) {
        target = window;
    }
    mouse(QEvent::MouseButtonPress, target, window, from, Qt::LeftButton);
    for (int step = 1; step <= 8; ++step) {
        mouse(QEvent::MouseMove, target, window, from + QPoint(0, dy * step / 8), Qt::LeftButton);
    }
    mouse(QEvent::MouseButtonRelease, target, window, from + QPoint(0, dy), Qt::NoButton);
}

// A list of tappable cards in a scroll area inside a pull-to-refresh, in a shown window.
struct CardList {
    // A value member, which makes CardList non-copyable, so the lambdas that capture this stay
    // bound to one list.
    QWidget window;
    // Created up front so tests can reach its vertical scroll bar. It is handed to PullToRefresh,
    // which is the piece placed in the window.
    QScrollArea* scroll = new QScrollArea;
    QList<Card*> cards;
    // Incremented inside run(), so it counts the refreshes PullToRefresh actually started, not the
    // gestures made.
    int refreshes = 0;
    // Counts Card::tapped from every card. The pull tests expect it to stay at zero even when a
    // drag starts on a card.
    int taps = 0;
    // Optional body that each refresh awaits. When it is left empty, run() only counts.
    std::function<QCoro::Task<void>()> onRefresh;
    // Set in the constructor body. It wraps scroll and calls run() for each refresh.
    PullToRefresh* pull;

    explicit CardList(int count) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < count; ++i) {
            // Each card is white, tappable and 70 px high. Two cards leave bare background below
            // them in the 300 px window, while twelve (840 px) overflow it and give the scroll bar
            // a range.
            auto* card = new Card(nullptr, Qt::white);
            card->setTappable(true);
            card->setFixedHeight(70);
            QObject::connect(card, &Card::tapped, [this] { ++taps; });
            column->addWidget(card);
            cards.append(card);
        }
        // The stretch keeps the cards at the top and leaves bare content under the last card,
        // which the background pull case starts from.
        column->addStretch(1);
        scroll->setWidget(content);
        scroll->setWidgetResizable(true);
        pull = new PullToRefresh(scroll, [this]() { return run(); });
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pull);
        window.resize(400, 300);
        window.show();
        // After exposure the layout geometry is final, so centreOf() returns real positions.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Counts first, then awaits onRefresh when one is set. An exception thrown there leaves this
    // task and reaches PullToRefresh.
    QCoro::Task<void> run() {
        ++refreshes;
        if (onRefresh) {
            co_await onRefresh();
        }
    }
    // Maps a widget's centre into window coordinates, the form that drag() and mouse() take.
    QPoint centreOf(QWidget* w) const { return w->mapTo(&window, w->rect().center()); }
};

// Waits ms milliseconds without blocking the event loop. The timer lives in the coroutine frame
// until it fires.
QCoro::Task<void> sleep(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}
} // namespace

class TestUiPieces : public QObject {
    Q_OBJECT

private slots:
    // Every test below draws with the kit's fonts. If initTestCase fails, no test in the class
    // runs.
    void initTestCase() { QVERIFY(AppFonts::load()); }

    // taps is cumulative, so each comparison expects the count from the step before plus at most
    // one.
    void aCardIsTappedByAClickOrAKeyButNotByADrag() {
        CardList list(1);
        Card* card = list.cards.first();
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(list.taps, 1);
        card->setFocus();
        QTest::keyClick(card, Qt::Key_Return);
        QCOMPARE(list.taps, 2);
        // Pressed, then dragged off before the release: no tap.
        drag(&list.window, list.centreOf(card), -30);
        QCOMPARE(list.taps, 2);
        card->setTappable(false);
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(list.taps, 2);
    }

    void aCardIsPaintedInItsColour() {
        // The card is rendered with DrawChildren only and without DrawWindowBackground, so the
        // image holds just what the card paints over a transparent fill. The centre must match the
        // colour exactly.
        Card card(nullptr, QColor(0x12, 0x80, 0x34));
        card.resize(120, 60);
        QImage image(card.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(image.pixelColor(60, 30), QColor(0x12, 0x80, 0x34));
        // The corners are rounded off.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }

    void spinnersTakeTheirSizeAndColour() {
        // small() returns a widget with no parent, and the unique_ptr owns it. Its grab must show
        // pixels of the colour it was given.
        std::unique_ptr<Spinner> small(Spinner::small(QColor(Qt::red)));
        QCOMPARE(small->sizeHint(), QSize(20, 20));
        QCOMPARE(small->color(), QColor(Qt::red));
        QVERIFY(pixelsNear(small->grab().toImage(), Qt::red) > 0);
        // Given no colour, a spinner takes the theme's primary colour as resolved for itself, and
        // its size hint defaults to 40 by 40.
        Spinner themed;
        QCOMPARE(themed.color(), ThemeExt::primary(&themed));
        QCOMPARE(themed.sizeHint(), QSize(40, 40));
    }

    // The row name picks which BusyIndicator to build; all three are then driven through that base
    // alone.
    void anIndicatorMovesOnlyWhileShown_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("spinner") << "spinner";
        QTest::newRow("small spinner") << "small";
        QTest::newRow("thin bar") << "bar";
    }
    void anIndicatorMovesOnlyWhileShown() {
        QFETCH(QString, kind);
        QWidget window;
        window.resize(200, 60);
        BusyIndicator* indicator = nullptr;
        if (kind == "bar") {
            indicator = new LinearProgress(&window, 3);
        } else if (kind == "small") {
            indicator = Spinner::small(Qt::white, &window);
        } else {
            indicator = new Spinner(&window);
        }
        // Widens the indicator to at least 160 px and keeps its height, giving a moving part room
        // to change the grabbed frame.
        indicator->resize(std::max(indicator->width(), 160), indicator->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Being shown is enough to start an indicator; no start call is made.
        QVERIFY(indicator->running());
        // Two frames a moment apart differ.
        const QImage first = indicator->grab().toImage();
        // Polls for up to 2000 ms until a grab differs from the first frame. This shows animation
        // without depending on its speed.
        QTRY_VERIFY_WITH_TIMEOUT(indicator->grab().toImage() != first, 2000);
        indicator->hide();
        // Hiding alone stops it, and this is checked at once, without waiting.
        QVERIFY(!indicator->running());
    }

    // distance is the vertical drag in pixels, negative upwards, and refreshes is how many
    // refreshes the pull must start. 120 px starts one and 40 px does not, so the threshold lies
    // between them.
    void pullingDown_data() {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("onACard");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("past the threshold on the background") << 120 << false << 1;
        QTest::newRow("past the threshold on a card") << 120 << true << 1;
        QTest::newRow("short of the threshold") << 40 << true << 0;
        QTest::newRow("upwards") << -120 << true << 0;
    }
    void pullingDown() {
        QFETCH(int, distance);
        QFETCH(bool, onACard);
        QFETCH(int, refreshes);
        CardList list(2);
        // The background start is at x 200, the middle of the 400 px window, and 80 px below the
        // last card's centre. That is 45 px past the card's bottom edge, in the stretch.
        const QPoint from = onACard ? list.centreOf(list.cards.first())
                                    : QPoint(200, list.centreOf(list.cards.last()).y() + 80);
        drag(&list.window, from, distance);
        QCOMPARE(list.refreshes, refreshes);
        // No row may tap a card, including rows whose drag starts on one.
        QCOMPARE(list.taps, 0);
        // A refresh may still be finishing after the release, so this waits. The indicator must be
        // hidden once it has finished.
        QTRY_VERIFY(!list.pull->refreshing());
        QVERIFY(!list.pull->indicator()->isVisible());
    }

    void aPullWhenScrolledDownDoesNotRefresh() {
        // Scrolled to the bottom, a downward pull must not refresh, because the list is not at its
        // top.
        CardList list(12);
        QScrollBar* bar = list.scroll->verticalScrollBar();
        // Checks the premise: twelve 70 px cards overflow the 300 px window.
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        drag(&list.window, QPoint(200, 100), 120);
        QCOMPARE(list.refreshes, 0);
    }

    void theRingSpinsUntilTheRefreshEndsAndAPullMeanwhileStartsNothing() {
        CardList list(2);
        bool release = false;
        // The body keeps polling every 10 ms until release is set, which holds PullToRefresh in
        // its refreshing state for as long as the test needs.
        list.onRefresh = [&release]() -> QCoro::Task<void> {
            while (!release) {
                co_await sleep(10);
            }
        };
        QSignalSpy finished(list.pull, &PullToRefresh::refreshFinished);
        drag(&list.window, list.centreOf(list.cards.first()), 120);
        QCOMPARE(list.refreshes, 1);
        QVERIFY(list.pull->refreshing());
        QVERIFY(list.pull->indicator()->isVisible());
        // A second pull and a direct refresh() while the first refresh runs must both be ignored,
        // so refreshes stays at 1.
        drag(&list.window, list.centreOf(list.cards.first()), 120);
        list.pull->refresh();
        QCOMPARE(list.refreshes, 1);
        release = true;
        // After release the loop ends within one 10 ms tick. refreshFinished must then fire
        // exactly once, and the ring must be hidden.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!list.pull->indicator()->isVisible());
    }

    void aFailingRefreshStillStopsTheRing() {
        CardList list(1);
        // The body suspends once before throwing, so the exception leaves a resumed coroutine
        // rather than the first call.
        list.onRefresh = []() -> QCoro::Task<void> {
            co_await sleep(1);
            throw std::runtime_error("backend down");
        };
        list.pull->refresh();
        QTRY_VERIFY(!list.pull->refreshing());
        QVERIFY(!list.pull->indicator()->isVisible());
    }

    void aFailingRefreshIsToldAfterTheRingStops() {
        // TestEnv collects console messages in env.console. The failure must appear there as
        // "Action failed: " followed by the exception text.
        TestEnv env;
        CardList list(1);
        QSignalSpy finished(list.pull, &PullToRefresh::refreshFinished);
        list.onRefresh = []() -> QCoro::Task<void> {
            co_await sleep(1);
            throw std::runtime_error("backend down");
        };
        list.pull->refresh();
        QTRY_COMPARE(env.console, QStringList{"Action failed: backend down"});
        // By the time the message is there, refreshFinished has already fired once and
        // refreshing() is false, so the report comes after the ring stopped.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!list.pull->refreshing());
    }

    void buttonLooks_data() {
        QTest::addColumn<int>("look");
        QTest::addColumn<bool>("solid");
        // The look travels through the data table as an int and is cast back to AppButton::Look
        // below.
        QTest::newRow("filled") << int(AppButton::Look::filled) << true;
        QTest::newRow("outlined") << int(AppButton::Look::outlined) << false;
        QTest::newRow("text") << int(AppButton::Look::text) << false;
    }
    void buttonLooks() {
        QFETCH(int, look);
        QFETCH(bool, solid);
        const QColor blue(0x3E, 0xAB, 0xDF);
        AppButton button(AppButton::Look(look), "Open", blue, "folder_open");
        button.resize(160, 44);
        QVERIFY(!button.icon().isNull());
        // (8, 22) is 8 px in from the left edge at mid-height of the 160 by 44 button. It is
        // grabbed without being shown.
        const QImage image = button.grab().toImage();
        // Only the filled look paints its colour behind the label.
        QCOMPARE(image.pixelColor(8, 22) == blue, solid);
        // Every look paints its colour somewhere within 20 per channel, even the looks with no
        // fill.
        QVERIFY(pixelsNear(image, blue, 20) > 0);
    }

    void aFullWidthButtonFillsItsSlotAndClicks() {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        // fullWidth() returns a button without a parent; the row layout places it in window.
        auto* button = AppButton::fullWidth("Copy prompt", QColor(0x3EABDF), "psychology");
        row->addWidget(button);
        window.resize(500, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The button must span the row apart from the layout margins, which this treats as equal
        // on both sides, with one pixel of slack. With 11 px margins it needs at least 500 - 22 -
        // 1 = 477.
        QVERIFY(button->width() >= 500 - 2 * row->contentsMargins().left() - 1);
        // Full-width buttons are also at least 48 px tall.
        QVERIFY(button->height() >= 48);
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        // A disabled button must not emit clicked, so the count stays at one.
        button->setEnabled(false);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void theTextDialogShowsPlainSelectableScrollingTextAndCopyKeepsItOpen() {
        QMainWindow window;
        window.resize(700, 480);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The markup must come through as literal characters, which shows the view holds plain
        // text. The 40 lines added below make the text overflow, so the view scrolls.
        QString text = "<b>not bold</b> Il disco non si e` montato:\n";
        for (int i = 0; i < 40; ++i) {
            text += QString("2026/12/15 23:%1 NOTICE: line %1\n").arg(i);
        }
        auto* dialog = new SelectableTextDialog(&window, "Could not mount the disk", text);
        int confirmations = 0;
        // addCopyAction() returns its button and calls the callback after copying. Cancel is added
        // next, so actions().last() is Cancel.
        QPushButton* copy = dialog->addCopyAction("Copy", [&confirmations] { ++confirmations; });
        dialog->addAction(
            adaptiveDialogAction("Cancel", [dialog] { dialog->closeWith(QVariant(false)); }));
        // The task completes with the value passed to closeWith() and is awaited at the end.
        auto closed = showAppDialog(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QPlainTextEdit* view = dialog->textView();
        QCOMPARE(view->toPlainText(), text);
        QVERIFY(view->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(view->isReadOnly());
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        // The dialog's card must fit within the window's height.
        QVERIFY(dialog->card()->geometry().bottom() <= window.height());

        // Clearing first means any text found afterwards was put there by the copy button.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(confirmations, 1);
        // Copying leaves the dialog open; only Cancel closes it.
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->actions().last(), Qt::LeftButton);
        // awaitTask() runs the task to its end and returns the value that Cancel passed, false.
        QCOMPARE(awaitTask(std::move(closed)), QVariant(false));
    }

    // Icons are painted once and handed out again: each look keeps its own pixels, and a copy
    // that a screen changes leaves the next one as it was.
    void anIconAskedAgainKeepsItsLook_data() {
        // Each row changes one thing from red, 24 px, filled: the colour, the alpha, the size or
        // the style. Every such icon must look different from the first, so none may be served the
        // stored one.
        QTest::addColumn<QColor>("otherColour");
        QTest::addColumn<int>("otherSize");
        QTest::addColumn<bool>("otherOutlined");
        QTest::newRow("another colour") << QColor(Qt::blue) << 24 << false;
        QTest::newRow("another alpha") << QColor(255, 0, 0, 140) << 24 << false;
        QTest::newRow("another size") << QColor(Qt::red) << 20 << false;
        QTest::newRow("outlined") << QColor(Qt::red) << 24 << true;
    }
    void anIconAskedAgainKeepsItsLook() {
        QFETCH(QColor, otherColour);
        QFETCH(int, otherSize);
        QFETCH(bool, otherOutlined);
        // Every icon is rasterised at 48 by 48, so the images compare at one size and a different
        // requested size shows in the pixels.
        const QImage first = Icons::icon("rocket_launch", Qt::red, 24).pixmap(48, 48).toImage();
        const QImage other =
            Icons::icon("rocket_launch", otherColour, otherSize,
                        otherOutlined ? Icons::Style::outlined : Icons::Style::filled)
                .pixmap(48, 48)
                .toImage();
        QVERIFY(other != first);
        // changed is a copy of the stored icon. Under QIcon's implicit sharing, adding an Active
        // pixmap detaches the copy, so the next request must still have no Active sizes and the
        // first pixels.
        QIcon changed = Icons::icon("rocket_launch", Qt::red, 24);
        changed.addPixmap(Icons::icon("logout", Qt::red, 24).pixmap(24, 24), QIcon::Active);
        const QIcon again = Icons::icon("rocket_launch", Qt::red, 24);
        QVERIFY(again.availableSizes(QIcon::Active).isEmpty());
        QCOMPARE(again.pixmap(48, 48).toImage(), first);
    }

    // An icon paints its pixmaps as they are asked for, yet hands out what an icon holding all
    // of them (1x and 2x, normal and dimmed) would: the same pick, scaling and tint for every
    // size, ratio, mode and state, drawn or asked for, and a look a screen adds still counts.
    void anIconLooksAsOneHoldingAllItsPixmaps_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("activeAdded");
        QTest::newRow("own size, 1x") << QSize(24, 24) << 1.0 << false;
        QTest::newRow("own size, 2x") << QSize(24, 24) << 2.0 << false;
        QTest::newRow("halfway ratio") << QSize(24, 24) << 1.5 << false;
        QTest::newRow("above 2x") << QSize(24, 24) << 3.0 << false;
        QTest::newRow("just above halfway") << QSize(24, 24) << 1.75 << false;
        QTest::newRow("smaller, 1x") << QSize(16, 16) << 1.0 << false;
        QTest::newRow("smaller, 2x") << QSize(18, 18) << 2.0 << false;
        QTest::newRow("larger, 1x") << QSize(48, 48) << 1.0 << false;
        QTest::newRow("not square") << QSize(30, 20) << 1.0 << false;
        QTest::newRow("active look added") << QSize(24, 24) << 1.0 << true;
        QTest::newRow("active look added, 2x") << QSize(20, 20) << 2.0 << true;
    }
    void anIconLooksAsOneHoldingAllItsPixmaps() {
        QFETCH(QSize, asked);
        QFETCH(qreal, ratio);
        QFETCH(bool, activeAdded);
        // A colour and size no other case asks for, so nothing was painted before.
        const QColor colour(0x12, 0x9a, 0x5c, 230);
        // Requested at 24 px, the size the reference is built at.
        QIcon icon = Icons::icon("rocket_launch", colour, 24);
        QIcon reference;
        // The reference holds the icon's own pixmaps at 1x and 2x in Normal and Disabled mode,
        // each checked to be 24 or 48 px. QIcon answers every other request from these by its own
        // rules, and the icon under test must give the same answers.
        for (qreal r : {1.0, 2.0}) {
            for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                const QPixmap own = icon.pixmap(QSize(24, 24), r, mode);
                QCOMPARE(own.size(), QSize(24, 24) * r);
                reference.addPixmap(own, mode);
            }
        }
        // Disabled must differ from Normal. Otherwise the mode comparisons below could pass
        // without any dimming.
        QVERIFY(reference.pixmap(QSize(24, 24), 1.0).toImage() !=
                reference.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage());
        // The same Active pixmap goes into both icons, so a look added by a screen must be picked
        // as a plain QIcon picks it.
        if (activeAdded) {
            const QPixmap red = Icons::icon("logout", Qt::red, 24).pixmap(24, 24);
            icon.addPixmap(red, QIcon::Active);
            reference.addPixmap(red, QIcon::Active);
        }
        // All four modes and both states are compared. That includes Active, Selected and On,
        // which hold no pixmap unless one is added.
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            for (QIcon::State state : {QIcon::Off, QIcon::On}) {
                const QByteArray where =
                    QStringLiteral("mode %1 state %2").arg(mode).arg(state).toUtf8();
                QCOMPARE(icon.availableSizes(mode, state), reference.availableSizes(mode, state));
                QCOMPARE(icon.actualSize(asked, mode, state),
                         reference.actualSize(asked, mode, state));
                const QPixmap got = icon.pixmap(asked, ratio, mode, state);
                const QPixmap expected = reference.pixmap(asked, ratio, mode, state);
                QVERIFY2(got.size() == expected.size(), where.constData());
                QCOMPARE(got.devicePixelRatio(), expected.devicePixelRatio());
                QVERIFY2(got.toImage() == expected.toImage(), where.constData());
                // Paints into a 40 by 40 logical image at the row's ratio, in a rectangle of the
                // asked size that starts off-centre at (3, 5). Differences in placement, scaling
                // or tint then show in the pixels.
                const auto drawn = [&](const QIcon& which) {
                    QImage image(QSize(40, 40) * ratio, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(ratio);
                    image.fill(Qt::transparent);
                    QPainter painter(&image);
                    which.paint(&painter, QRect(QPoint(3, 5), asked), Qt::AlignCenter, mode, state);
                    return image;
                };
                QVERIFY2(drawn(icon) == drawn(reference), where.constData());
            }
        }
    }

    // The area shows what lies behind it, and what it holds is drawn by the application's
    // style, not through a style sheet, which a list of many cards would pay for.
    void aTransparentScrollAreaShowsWhatIsBehindIt() {
        // Red behind, green in the palette that a filled area would paint with.
        struct Backdrop : QWidget {
            // Paints plain red itself while its palette's Window and Base are green. Any green in
            // the grab would therefore come from the scroll area, its viewport or the content
            // filling a background.
            void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
        } back;
        back.resize(200, 200);
        QPalette palette = back.palette();
        palette.setColor(QPalette::Window, Qt::green);
        palette.setColor(QPalette::Base, Qt::green);
        back.setPalette(palette);
        auto* content = new QWidget;
        // 600 px of content in a 200 px window forces a vertical scroll bar, which is checked
        // below.
        content->setMinimumHeight(600);
        auto* inner = new QLabel(QStringLiteral("inside"), content);
        auto* layout = new QVBoxLayout(&back);
        layout->setContentsMargins(0, 0, 0, 0);
        QScrollArea* scroll = transparentScroll(content);
        layout->addWidget(scroll);
        back.show();
        QVERIFY(QTest::qWaitForWindowExposed(&back));
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        const QImage image = back.grab().toImage();
        // Red at both points means nothing inside the scroll area filled its background there,
        // near the top or lower down.
        QCOMPARE(image.pixelColor(40, 150), QColor(Qt::red));
        QCOMPARE(image.pixelColor(40, 5), QColor(Qt::red));
        QVERIFY(inner->style()->metaObject()->className() != QByteArray("QStyleSheetStyle"));
    }

    void outlinedAndFilledIcons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("twin");
        // twin names a separate icon that the outlined style must match pixel for pixel. An empty
        // twin means there is none, and only hollowness is checked.
        QTest::newRow("own outlined twin") << "delete"
                                           << "delete_outline";
        QTest::newRow("contour of the glyph") << "rocket_launch"
                                              << "";
    }
    void outlinedAndFilledIcons() {
        QFETCH(QString, name);
        QFETCH(QString, twin);
        const QImage filled = Icons::icon(name, Qt::black, 48).pixmap(48, 48).toImage();
        const QImage outlined =
            Icons::icon(name, Qt::black, 48, Icons::Style::outlined).pixmap(48, 48).toImage();
        QVERIFY(pixelsNear(outlined, Qt::black) > 0);
        // The outlined icon is hollow: somewhere the filled one is inked and it is not.
        int hollow = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                hollow += qAlpha(filled.pixel(x, y)) > 200 && qAlpha(outlined.pixel(x, y)) < 40;
            }
        }
        QVERIFY(hollow > 0);
        if (!twin.isEmpty()) {
            const QImage expected = Icons::icon(twin, Qt::black, 48).pixmap(48, 48).toImage();
            QCOMPARE(outlined, expected);
        }
        // An unknown name in the outlined style yields a null icon.
        QVERIFY(Icons::icon("no_such_icon", Qt::black, 24, Icons::Style::outlined).isNull());
        // Icons::label() returns a QLabel without a parent, owned here, and it must show the icon
        // in red.
        std::unique_ptr<QLabel> label(
            Icons::label(name, 32, QColor(Qt::red), Icons::Style::outlined));
        QVERIFY(pixelsNear(label->grab().toImage(), Qt::red) > 0);
    }

    void screenshotOfThePieces() {
        const QString dir = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
        // The image needs a target directory from the environment; mkpath() creates it when it is
        // missing.
        SKIP_OR_FAIL_WITHOUT(!dir.isEmpty(), "QUELTA_TEST_ARTIFACTS not set (CTest sets it)");
        QDir().mkpath(dir);
        QWidget window;
        QPalette dark = window.palette();
        dark.setColor(QPalette::Window, QColor(0x1A1A2E));
        window.setPalette(dark);
        // A palette alone does not paint a top-level widget's background. autoFillBackground makes
        // the dark Window colour show behind the pieces.
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        auto* card = new Card(nullptr, Qt::white);
        auto* row = new QHBoxLayout(card);
        row->addWidget(Icons::label("folder_shared", 28, QColor(0x3EABDF)));
        row->addWidget(new QLabel("bottega-demo"), 1);
        row->addWidget(Spinner::small(QColor(0x3EABDF)));
        row->addWidget(Icons::label("rocket_launch", 24, QColor(0x3EABDF), Icons::Style::outlined));
        column->addWidget(card);
        column->addWidget(AppButton::fullWidth("Copy prompt", QColor(0x3EABDF), "psychology"));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(AppButton::outlined("Open folder", QColor(0x3EABDF), "folder_open"));
        buttons->addWidget(AppButton::text("Unmount", QColor(0xDC2626), "eject"));
        column->addLayout(buttons);
        window.resize(460, 220);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // save() picks the PNG format from the file suffix, and it must succeed.
        QVERIFY(window.grab().save(QDir(dir).filePath("kit-pieces.png")));
    }
};

// Widget tests need a full application object, which also provides the clipboard used by the
// dialog test.
QTEST_MAIN(TestUiPieces)
#include "tst_ui_pieces.moc"
