// The site assistant chat on a private X server: how long each frame takes while a
// conversation of 200 bubbles with long proposals (every third one unfolded) is scrolled from
// top to bottom and back, how long after the tap on the assistant entry the page's first
// frame is painted, and the longest time the window does not answer while an answer of
// 1 MiB, a refusal of 1 MiB or 2000 proposals of 5000 characters arrive and show. Prints the
// figures; the aims are every frame under 16 ms, the first frame within 50 ms and no stall
// over 100 ms.
#include "core/ui/navigator.h"
#include "drive/webdav_service.h"
#include "load_average.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "support/xvfb_display.h"
#include "thread_cpu.h"
#include "workspace/screens/chat_bubble.h"
#include "workspace/screens/drovi_chat_page.h"
#include "workspace/screens/growing_input.h"
#include "workspace/screens/lazy_row_list.h"
#include "workspace/screens/proposal_card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[at];
}

// One frame: its wall time and the time this thread spent on a CPU in it.
struct Frame {
    double ms;
    double cpuMs;
};

void report(const char* what, const std::vector<Frame>& frames) {
    std::vector<double> ms;
    const Frame* worst = &frames.front();
    double mostCpu = 0;
    for (const Frame& frame : frames) {
        ms.push_back(frame.ms);
        worst = frame.ms > worst->ms ? &frame : worst;
        mostCpu = std::max(mostCpu, frame.cpuMs);
    }
    const auto slow = std::count_if(ms.begin(), ms.end(), [](double t) { return t >= 16; });
    // A frame's own work, whatever the machine's load: the most time on the CPU in one frame.
    std::printf("%-28s frames %4zu  median %6.2f ms  p99 %6.2f ms  max %6.2f ms (%.2f ms on the "
                "CPU), %td of 16 ms or more, most CPU in a frame %.2f ms\n",
                what, ms.size(), percentile(ms, 0.5), percentile(ms, 0.99), worst->ms, worst->cpuMs,
                slow, mostCpu);
}

// A long page, as an assistant proposes for a whole file.
QString longPage(int seed) {
    QString page = QStringLiteral("<!doctype html>\n<html>\n<body>\n");
    for (int i = 0; page.size() < 6000; ++i) {
        page += QStringLiteral("  <section id=\"s%1-%2\"><h2>Section %2</h2><p>Text of the "
                               "section with a line long enough to scroll sideways.</p>"
                               "</section>\n")
                    .arg(seed)
                    .arg(i);
    }
    return page;
}

// Scrolls the list step by step, frames back to back, and gives the time of each frame: the
// layout of the rows that come into view, the paint of what the step changed, and whatever the
// step left for the event loop (rows built ahead, rows given back).
std::vector<Frame> scrollThrough(LazyRowList* list, int step, bool down) {
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<Frame> frames;
    QElapsedTimer timer;
    for (int guard = 0; guard < 100000; ++guard) {
        const int before = bar->value();
        const double cpu = threadCpuMs();
        timer.start();
        bar->setValue(down ? before + step : before - step);
        // The frame the step asked for, delivered now rather than at the next turn.
        QCoreApplication::sendPostedEvents(list->window(), QEvent::UpdateRequest);
        // Whatever the step left for the event loop is part of the frame too.
        QCoreApplication::processEvents();
        frames.push_back({timer.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
        if (bar->value() == before) {
            break;
        }
    }
    return frames;
}

// Runs after the first paint of a widget: records the time since the timer started.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, const QElapsedTimer& timer) : _timer(timer) {
        widget->installEventFilter(this);
    }
    double ms = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && ms < 0) {
            watched->removeEventFilter(this);
            // The paint itself is part of the frame.
            QCoreApplication::sendEvent(watched, event);
            ms = _timer.nsecsElapsed() / 1e6;
            return true;
        }
        return false;
    }

private:
    const QElapsedTimer& _timer;
};
// About `size` characters of prose in one paragraph.
QString prose(qsizetype size) {
    const QString words = QStringLiteral("the assistant explains at length what it would change ");
    QString text;
    text.reserve(size + words.size());
    while (text.size() < size) {
        text += words;
    }
    return text.left(size);
}

// The longest time the event loop did not turn, and this thread's own time on a CPU in it.
struct Stall {
    double ms = 0;
    double cpuMs = 0;
    // The most time on a CPU between two turns, whatever their wall time: the share of a stall
    // that is the program's own work rather than waiting for a busy machine.
    double mostCpuMs = 0;
};

// Asks one question answered by `reply`; gives the longest time that the event loop did not
// turn from the question until 500 ms after the answer arrived.
Stall longestStall(DroviChatPage* page, FakeDroviApi& api, FakeReply reply) {
    api.queueReply(std::move(reply));
    page->input()->setPlainText(QStringLiteral("A question with a long answer"));
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double lastCpu = threadCpuMs();
    Stall worst;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = threadCpuMs();
        const double ms = double(now - last) / 1e6;
        if (ms > worst.ms) {
            worst.ms = ms;
            worst.cpuMs = cpu - lastCpu;
        }
        worst.mostCpuMs = std::max(worst.mostCpuMs, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    ticker.start();
    page->send();
    while (page->sending() && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const qint64 answered = clock.elapsed();
    while (clock.elapsed() < answered + 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return worst;
}
} // namespace

int main(int argc, char* argv[]) {
    XvfbDisplay display;
    if (!display.startForWidgets(argc, argv)) {
        return 1;
    }
    QApplication app(argc, argv);
    TestEnv env;
    FakeBackend backend;
    backend.useAsApiHost();
    FakeDroviApi api(backend);
    env.settings().setString(QStringLiteral("webdav_url"), QStringLiteral("http://127.0.0.1:9/"));
    env.settings().setString(QStringLiteral("webdav_user"), QStringLiteral("bench.quelta.example"));
    env.settings().setString(QStringLiteral("webdav_page_id"), QStringLiteral("501"));
    awaitTask(WebDAVService::instance().init());

    ScreenWindow window(false, QSize(1000, 800));
    auto* base = new QWidget;
    window.show(base);
    QTest::qWait(200);

    // Opening: from the tap to the first painted frame of the page, 20 times.
    std::vector<double> opens;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto* page = new DroviChatPage;
        FirstPaint probe(page, timer);
        window.navigator()->push(page);
        while (probe.ms < 0 && timer.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        if (i > 0) { // the first one warms the caches
            opens.push_back(probe.ms);
        }
        window.navigator()->pop();
        QTest::qWait(30);
    }

    // A conversation of 200 bubbles: 100 questions, each answered with three long proposals
    // and a warning.
    auto* page = new DroviChatPage;
    window.navigator()->push(page);
    QTest::qWait(50);
    for (int i = 0; i < 100; ++i) {
        api.queueReply(FakeDroviApi::answer(
            QStringLiteral("Answer %1: here is what I would change, with the reasons.").arg(i),
            {{QStringLiteral("pages/page-%1.html").arg(i), QStringLiteral("modify"),
              QStringLiteral("Rewrites the page"), longPage(i), longPage(i + 1)},
             {QStringLiteral("css/site-%1.css").arg(i), QStringLiteral("create"), QString(),
              std::nullopt, longPage(i + 2)},
             {QStringLiteral("old/page-%1.html").arg(i), QStringLiteral("delete"),
              QStringLiteral("Not linked anywhere"), longPage(i + 3), std::nullopt}},
            {QStringLiteral("Check the result in a browser before applying")}, i + 1, 200));
        page->input()->setPlainText(QStringLiteral("Question %1: please rework this part of "
                                                   "the site and keep the style.")
                                        .arg(i));
        page->send();
        while (page->sending()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    QTest::qWait(400);
    // Unfold every third answer's first card as the reader would.
    LazyRowList* list = page->list();
    list->verticalScrollBar()->setValue(0);
    QTest::qWait(50);
    std::printf("bubbles: %d, rows built at the top: %d\n", list->rowCount(), list->builtRows());
    for (int row = 1; row < list->rowCount(); row += 6) {
        list->verticalScrollBar()->setValue(0);
        // Bring the row into view, then tap its first card.
        while (!list->rowWidget(row) &&
               list->verticalScrollBar()->value() < list->verticalScrollBar()->maximum()) {
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 400);
            QCoreApplication::processEvents();
        }
        if (auto* bubble = qobject_cast<ChatBubble*>(list->rowWidget(row))) {
            if (!bubble->cards().isEmpty()) {
                QTest::mouseClick(bubble->cards()[0]->header(), Qt::LeftButton);
                QCoreApplication::processEvents();
            }
        }
    }
    list->verticalScrollBar()->setValue(0);
    QTest::qWait(100);

    std::printf("load average before scrolling: %s\n", qPrintable(loadAverage()));
    const std::vector<Frame> wheel = scrollThrough(list, 40, true);
    const std::vector<Frame> wheelUp = scrollThrough(list, 40, false);
    const std::vector<Frame> pages = scrollThrough(list, list->viewport()->height(), true);
    std::printf("content height %d px, rows built now: %d\n", list->verticalScrollBar()->maximum(),
                list->builtRows());
    report("scroll down, 40 px steps", wheel);
    report("scroll up, 40 px steps", wheelUp);
    report("scroll down, a page a step", pages);
    std::printf("load average after scrolling: %s\n", qPrintable(loadAverage()));
    double worst = 0;
    for (const std::vector<Frame>* run : {&wheel, &wheelUp, &pages}) {
        for (const Frame& frame : *run) {
            worst = std::max(worst, frame.ms);
        }
    }
    std::printf("open to first frame: median %.2f ms, max %.2f ms over %zu opens\n",
                percentile(opens, 0.5), *std::max_element(opens.begin(), opens.end()),
                opens.size());
    std::printf("aim: every frame < 16 ms (worst %.2f ms: %s), first frame < 50 ms (%s)\n", worst,
                worst < 16 ? "met" : "NOT met",
                *std::max_element(opens.begin(), opens.end()) < 50 ? "met" : "NOT met");

    // Long answers, each on a fresh page.
    const QString code = longPage(7).left(5000);
    QList<FakeDroviApi::Proposal> many;
    for (int i = 0; i < 2000; ++i) {
        many.append({QStringLiteral("pages/page-%1.html").arg(i), QStringLiteral("modify"),
                     QStringLiteral("Rewrites the page"), code, code});
    }
    const struct {
        const char* what;
        FakeReply reply;
    } cases[] = {
        {"an answer of 1 MiB", FakeDroviApi::answer(prose(1 << 20))},
        {"a refusal of 1 MiB", FakeDroviApi::refusal(prose(1 << 20))},
        {"2000 proposals of 5000 chars", FakeDroviApi::answer(QString(), many)},
    };
    std::printf("load average before the long answers: %s\n", qPrintable(loadAverage()));
    for (const auto& one : cases) {
        window.navigator()->pop();
        auto* fresh = new DroviChatPage;
        window.navigator()->push(fresh);
        QTest::qWait(100);
        const Stall stall = longestStall(fresh, api, one.reply);
        std::printf("%-30s longest stall %8.2f ms (%.2f ms on the CPU), most CPU between two "
                    "turns %.2f ms, aim < 100 ms: %s\n",
                    one.what, stall.ms, stall.cpuMs, stall.mostCpuMs,
                    stall.ms < 100 ? "met" : "NOT met");
    }
    return 0;
}
