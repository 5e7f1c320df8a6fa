// What the root gives every screen of the program, also screens made after it: text from
// outside shown as written, and scroll areas that follow a drag.
#include "app/critical_error_screen.h"
#include "app/quelta_app.h"
#include "core/flavor_config.h"
#include "core/ui/app_bar.h"
#include "core/ui/dialogs.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/theme_ext.h"
#include "support/test_env.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Read as rich text this would show a bold x, an ampersand and an italic y; each check expects the
// tags and "&amp;" to appear literally.
const QString markup = QStringLiteral("<b>x</b> &amp; <i>y</i>");

// The signed-out program on screen.
struct Root {
    // The flavor config is set to default values before the app is built. Waiting for exposure
    // makes later visibility checks meaningful.
    Root() {
        FlavorConfig::initialize(FlavorValues{});
        app = std::make_unique<QueltaApp>(false);
        app->resize(800, 600);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));
    }
    // The app is destroyed before the flavor config is reset, the reverse of construction.
    ~Root() {
        app.reset();
        FlavorConfig::reset();
    }
    // Pushes a screen made now, after the root.
    template <typename T> T* push(T* content) {
        // The content is wrapped in a new screen with a layout, and the navigator receives that
        // screen.
        auto* screen = new QWidget;
        auto* layout = new QVBoxLayout(screen);
        layout->addWidget(content);
        // The task that push returns is kept in `pushed`; emplace replaces any earlier one.
        pushed.emplace(app->navigator()->push(screen));
        // The short wait lets the new screen be shown and laid out before the caller looks at its
        // widgets.
        QTest::qWait(20);
        return content;
    }
    // env is declared first, so it is built before the app and destroyed after it.
    TestEnv env;
    std::unique_ptr<QueltaApp> app;
    std::optional<QCoro::Task<QVariant>> pushed;
};

// Returns the first visible label, in any top-level window, whose text equals the given text
// exactly, or nullptr if none does.
QLabel* labelShowing(const QString& text) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QList<QLabel*> labels = window->findChildren<QLabel*>();
        if (auto* itself = qobject_cast<QLabel*>(window)) {
            labels.append(itself); // a tool tip is a window of its own
        }
        for (QLabel* label : labels) {
            if (label->text() == text && label->isVisible()) {
                return label;
            }
        }
    }
    return nullptr;
}

// A drag from `from` by `by`, in steps, as a pointer of the given kind makes it. The pointer
// moves over the screen; what was under it may scroll away meanwhile.
void drag(QWidget* widget, QPoint from, QPoint by, bool touch) {
    // A single touch device is created on the first call and reused by every later drag.
    static QPointingDevice* screen = QTest::createTouchDevice();
    QWidget* window = widget->window();
    // Touch events go to the window in window coordinates, while mouse events go to the widget, so
    // both origins are kept.
    const QPoint inWindow = widget->mapTo(window, QPoint(0, 0));
    const QPoint onScreen = widget->mapToGlobal(QPoint(0, 0));
    const int steps = 12;
    if (touch) {
        QTest::touchEvent(window, screen).press(0, inWindow + from);
    } else {
        QTest::mousePress(widget, Qt::LeftButton, {}, from);
    }
    // Twelve steps, each i/12 of the way: for a drag of (0, -200), step 6 lands 100 px above the
    // start.
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + by * i / steps;
        QTest::qWait(5);
        if (touch) {
            QTest::touchEvent(window, screen).move(0, inWindow + at);
        } else {
            // The global position is computed from the widget's screen origin taken before the
            // drag, so it keeps following the pointer even if the widget scrolls. The left button
            // is reported as held.
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(onScreen + at), Qt::NoButton,
                             Qt::LeftButton, {});
            QApplication::sendEvent(widget, &move);
        }
    }
    if (touch) {
        // The release lands at the full offset from the starting point.
        QTest::touchEvent(window, screen).release(0, inWindow + from + by);
    } else {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from + by),
                            QPointF(onScreen + from + by), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(widget, &release);
    }
    QTest::qWait(20);
}

} // namespace

class TestAppRoot : public QObject {
    Q_OBJECT
private slots:
    void outsideTextIsShownAsWritten_data();
    void outsideTextIsShownAsWritten();
    void scrollAreasMadeLaterFollowADrag_data();
    void scrollAreasMadeLaterFollowADrag();
    void aClickWithoutDragStillClicks();
    void textAreasKeepTheirDragsForSelecting();
    void theFirstScreenIsBuiltInTheThemesFont();
};

void TestAppRoot::outsideTextIsShownAsWritten_data() {
    QTest::addColumn<QString>("where");
    // Each place where outside text can appear gets its own row.
    for (const char* where :
         {"dialog title", "dialog message", "snack", "top bar title", "label of a later screen",
          "bottom sheet", "tool tip", "critical error"}) {
        QTest::newRow(where) << where;
    }
}

void TestAppRoot::outsideTextIsShownAsWritten() {
    QFETCH(QString, where);
    Root root;
    std::optional<QCoro::Task<QVariant>> open;
    std::unique_ptr<CriticalStartupErrorScreen> critical;
    // The expected text is the markup unchanged, except on the critical error screen, which puts
    // its heading before it.
    QString shown = markup;
    if (where == QLatin1String("dialog title")) {
        open.emplace(showAppDialog(new AppDialog(root.app.get(), markup)));
    } else if (where == QLatin1String("dialog message")) {
        auto* dialog = new AppDialog(root.app.get(), QStringLiteral("Title"));
        dialog->setMessage(markup);
        open.emplace(showAppDialog(dialog));
    } else if (where == QLatin1String("snack")) {
        showAppSnack(root.app->navigator()->top(), markup);
    } else if (where == QLatin1String("top bar title")) {
        root.push(new AppBar(markup));
    } else if (where == QLatin1String("label of a later screen")) {
        root.push(new QLabel(markup));
    } else if (where == QLatin1String("tool tip")) {
        QWidget* top = root.app->navigator()->top();
        QToolTip::showText(top->mapToGlobal(QPoint(20, 20)), markup, top);
    } else if (where == QLatin1String("bottom sheet")) {
        open.emplace(showAppBottomSheet(root.app->navigator()->top(), new QLabel(markup)));
    } else {
        critical = std::make_unique<CriticalStartupErrorScreen>(markup);
        critical->show();
        shown = QStringLiteral("Critical Startup Error:\n") + markup;
    }
    QLabel* label = nullptr;
    // Polled, because dialogs, snacks and tool tips may appear only after the event loop turns.
    QTRY_VERIFY((label = labelShowing(shown)));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // Laid out as its characters are, as a plain label of the same font and wrapping would be.
    QLabel plain;
    // The plain label copies every setting that affects its size, so any difference can only come
    // from how the text is read.
    plain.setTextFormat(Qt::PlainText);
    plain.setFont(label->font());
    plain.setWordWrap(label->wordWrap());
    plain.setMargin(label->margin());
    plain.setIndent(label->indent());
    plain.setFrameStyle(label->frameStyle());
    plain.setLineWidth(label->lineWidth());
    plain.setContentsMargins(label->contentsMargins());
    plain.setText(shown);
    if (label->wordWrap()) {
        // Narrow enough that the written characters wrap where a bold "x" and an italic "y"
        // would not.
        QCOMPARE(label->heightForWidth(60), plain.heightForWidth(60));
    } else {
        // Without wrapping, the two size hints must match exactly.
        QCOMPARE(label->sizeHint(), plain.sizeHint());
    }
}

void TestAppRoot::scrollAreasMadeLaterFollowADrag_data() {
    QTest::addColumn<bool>("touch");
    QTest::addColumn<bool>("onAButton");
    QTest::newRow("mouse on a list") << false << false;
    QTest::newRow("mouse on a button of a page") << false << true;
    QTest::newRow("touch on a list") << true << false;
    QTest::newRow("touch on a button of a page") << true << true;
}

void TestAppRoot::scrollAreasMadeLaterFollowADrag() {
    QFETCH(bool, touch);
    QFETCH(bool, onAButton);
    Root root;
    QAbstractScrollArea* area = nullptr;
    QWidget* pressed = nullptr;
    int clicks = 0;
    if (onAButton) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        // Forty 60 px buttons make the page far taller than the 600 px window, so it can scroll by
        // 200 px.
        for (int i = 0; i < 40; ++i) {
            auto* button = new QPushButton(QStringLiteral("Site %1").arg(i));
            button->setMinimumHeight(60);
            QObject::connect(button, &QPushButton::clicked, [&clicks]() { ++clicks; });
            column->addWidget(button);
        }
        auto* scroll = new QScrollArea;
        scroll->setWidget(page);
        scroll->setWidgetResizable(true);
        area = root.push(scroll);
        // The drag starts on the fifth button, near the top of the page.
        pressed = page->findChildren<QPushButton*>().at(4);
    } else {
        auto* list = new QListWidget;
        for (int i = 0; i < 200; ++i) {
            list->addItem(QStringLiteral("file %1.html").arg(i));
        }
        area = root.push(list);
        // On a list, the viewport itself receives the drag.
        pressed = list->viewport();
    }
    QTRY_VERIFY(pressed->isVisible());
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    const QPoint from = pressed->rect().center();
    // Dragging 200 px upward should scroll the content down.
    drag(pressed, from, QPoint(0, -200), touch);
    // The area followed the pointer, less the threshold before a drag counts.
    QVERIFY2(area->verticalScrollBar()->value() >= 180,
             qPrintable(QString::number(area->verticalScrollBar()->value())));
    // The area may not scroll more than the pointer moved.
    QVERIFY(area->verticalScrollBar()->value() <= 200);
    // A drag that starts on a button must neither click it nor leave it pressed.
    QCOMPARE(clicks, 0);
    if (auto* button = qobject_cast<QPushButton*>(pressed)) {
        QVERIFY(!button->isDown());
    }
}

void TestAppRoot::aClickWithoutDragStillClicks() {
    Root root;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* button = new QPushButton(QStringLiteral("Mount"));
    column->addWidget(button);
    // The 2000 px spacing makes the area scrollable, so the click is tested where a drag could
    // also scroll.
    column->addSpacing(2000);
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    root.push(scroll);
    QTRY_VERIFY(button->isVisible());
    QSignalSpy clicked(button, &QPushButton::clicked);
    // A wobble below the threshold is still a click.
    drag(button, button->rect().center(), QPoint(3, 2), false);
    QCOMPARE(clicked.size(), 1);
    // The small wobble did not scroll the area.
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
}

void TestAppRoot::textAreasKeepTheirDragsForSelecting() {
    Root root;
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        lines << QStringLiteral("line %1 of the error text").arg(i);
    }
    auto* text = root.push(new QPlainTextEdit(lines.join(u'\n')));
    text->setReadOnly(true);
    QTRY_VERIFY(text->isVisible());
    // On a text area, a mouse drag selects text, and the check below shows it did not scroll.
    drag(text->viewport(), QPoint(40, 300), QPoint(0, -200), false);
    QVERIFY(text->textCursor().hasSelection());
    QCOMPARE(text->verticalScrollBar()->value(), 0);
}

void TestAppRoot::theFirstScreenIsBuiltInTheThemesFont() {
    TestEnv env;
    FlavorConfig::initialize(FlavorValues{});
    // Every widget starts from the desktop's font, as at the program's start.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    // Pending events are processed so the desktop font is in effect before the app is built.
    QCoreApplication::processEvents();
    // No turn of the event loop between the theme and the first screen's layout.
    QueltaApp app(false);
    const QString family = AppTheme::instance().current().textFamily;
    QCOMPARE(app.font().family(), family);
    QList<QWidget*> inherited;
    for (QWidget* widget : app.findChildren<QWidget*>()) {
        // Widgets with a font of their own are left out; only those that inherit one are checked.
        if (!widget->testAttribute(Qt::WA_SetFont)) {
            inherited << widget;
        }
    }
    // More than ten inheriting widgets means a real screen is being checked, not an almost empty
    // one.
    QVERIFY(inherited.size() > 10);
    for (QWidget* widget : inherited) {
        QVERIFY2(widget->font().family() == family, widget->metaObject()->className());
    }
    FlavorConfig::reset();
}

QTEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
