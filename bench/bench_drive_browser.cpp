// The drive browser on screen (offscreen platform) beside curl, against one `rclone serve
// webdav` on loopback: opening a folder of 10,000 entries from the request to the first frame
// of rows painted, scrolling that list to its end frame by frame, opening a text of one 5 MB
// line (and one of the longest line the editor edits) to its first painted frame and typing a
// key in it, and uploading a 200 MB file from the file dialog's path. Prints every time, the
// medians, the ratios to curl, the frame times and the memory growth, with PASS or MISS per target.
// Exits 1 when a step did not do its work.
#include "core/registry.h"
#include "curl_config.h"
#include "drive/webdav_service.h"
#include "load_average.h"
#include "platform/file_picker.h"
#include "process_memory.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "support/webdav_server.h"
#include "thread_cpu.h"
#include "workspace/screens/drive_items_model.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/file_editor_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int entries = 10000;
constexpr qint64 fileSize = 200LL * 1024 * 1024;
constexpr int rounds = 7;
constexpr double openTarget = 1.5;
constexpr double uploadTarget = 1.2;
constexpr double frameTargetMs = 16.0;
constexpr double editorOpenTargetMs = 500.0;
constexpr double keystrokeTargetMs = 50.0;
bool broken = false;
int missed = 0;

// How often this thread has given up its CPU to wait: a handoff between threads costs one.
long threadWaits() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}
void say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}
void fail(const QString& text) {
    say(QStringLiteral("FAILED: ") + text);
    broken = true;
}
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}
QString list(const std::vector<double>& values) {
    QStringList texts;
    for (double v : values) {
        texts.append(QString::number(v, 'f', 1));
    }
    return texts.join(QStringLiteral(", "));
}
void verdict(const QString& what, double value, double target) {
    const bool pass = value <= target;
    missed += pass ? 0 : 1;
    say(QStringLiteral("%1: %2, target <= %3: %4")
            .arg(what, QString::number(value, 'f', 2), QString::number(target, 'f', 2),
                 pass ? QStringLiteral("PASS") : QStringLiteral("MISS")));
}

// curl's own total time of one request, in ms.
double curlMs(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("curl"),
                  args + QStringList{QStringLiteral("--write-out"),
                                     QStringLiteral("%{http_code} %{time_total}")});
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        fail(QStringLiteral("curl failed: ") + QString::fromUtf8(process.readAllStandardError()));
        return 0;
    }
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    const int status = fields.value(0).toInt();
    if (status != 207 && status != 201 && status != 204) {
        fail(QStringLiteral("curl got HTTP %1").arg(status));
    }
    return fields.value(1).toDouble() * 1000.0;
}

// The time from the start of a listing to the first paint of the list with all its rows.
class FirstFrame : public QObject {
public:
    FirstFrame(QListView* view, int rows) : _view(view), _rows(rows) {
        view->viewport()->installEventFilter(this);
    }
    bool painted() const { return _paintedAt >= 0; }
    qint64 paintedAt() const { return _paintedAt; }
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && _paintedAt < 0 &&
            _view->model()->rowCount() == _rows && _view->isVisible()) {
            _paintedAt = clock.nsecsElapsed();
        }
        return false;
    }

private:
    QListView* _view;
    int _rows;
    qint64 _paintedAt = -1;
};

// The time from the start of a file's opening to the first paint of its editor's text.
class EditorPainted : public QObject {
public:
    explicit EditorPainted(DroviDashboardPage* page) : _page(page) {
        qApp->installEventFilter(this);
    }
    ~EditorPainted() override { qApp->removeEventFilter(this); }
    bool painted() const { return _paintedAt >= 0; }
    double ms() const { return double(_paintedAt) / 1e6; }
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && _paintedAt < 0 && _page->editor() &&
            watched == _page->editor()->field()->viewport()) {
            // The paint itself is part of the frame.
            qApp->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            _paintedAt = clock.nsecsElapsed();
            return true;
        }
        return false;
    }

private:
    DroviDashboardPage* _page;
    qint64 _paintedAt = -1;
};

class PathPicker : public FilePicker {
public:
    explicit PathPicker(QString path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<PickedFile>> pickFile(QWidget*) override {
        co_return PickedFile{QStringLiteral("upload.bin"), std::nullopt, _path};
    }

private:
    QString _path;
};
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestEnv env;
    FakeBackend backend;
    backend.useAsHosts();
    FakeDroviApi api(backend);
    QTemporaryDir work;
    WebDavServer server(QStringLiteral("bench"), QStringLiteral("bench-pass"));
    server.extraArgs = QStringList{QStringLiteral("--dir-cache-time"), QStringLiteral("10m")};
    QDir().mkpath(server.filePath(QStringLiteral("many")));
    for (int i = 0; i < entries; ++i) {
        QFile file(server.filePath(QStringLiteral("many/entry %1.txt").arg(i, 5, 10, QChar('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1) {
            fail(QStringLiteral("cannot create ") + file.fileName());
            return 1;
        }
    }
    const QString big = work.filePath(QStringLiteral("big.bin"));
    {
        QFile file(big);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        QByteArray block(1024 * 1024, 'q');
        for (qint64 written = 0; written < fileSize; written += block.size()) {
            block[0] = char(written >> 20);
            file.write(block);
        }
    }
    if (!server.start()) {
        fail(server.errorString());
        return 1;
    }
    QStringList base = curlConfig(work.filePath(QStringLiteral("curl.conf")),
                                  QStringLiteral("bench"), QStringLiteral("bench-pass"));
    if (base.isEmpty()) {
        fail(QStringLiteral("cannot write curl's configuration"));
        return 1;
    }
    base << QStringLiteral("--output") << QStringLiteral("/dev/null");
    if (!awaitTask(WebDAVService::instance().connect(
            server.url(), QStringLiteral("bench"), QStringLiteral("bench-pass"),
            QStringLiteral("Bench"), QStringLiteral("1")))) {
        fail(QStringLiteral("cannot connect"));
        return 1;
    }
    say(QStringLiteral("load average %1").arg(QString::fromLatin1([] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
    }())));

    ScreenWindow screen(false, QSize(1000, 760));
    auto* page = new DroviDashboardPage(0);
    screen.show(page);
    QTest::qWait(500);

    // Opening the folder: ours from the request to the first frame of its rows, curl the request.
    std::vector<double> ours;
    std::vector<double> theirs;
    const QStringList listArgs =
        base + QStringList{QStringLiteral("--request"), QStringLiteral("PROPFIND"),
                           QStringLiteral("--header"), QStringLiteral("Depth: 1"),
                           server.url() + QStringLiteral("many/")};
    for (int round = 0; round <= rounds; ++round) {
        page->jumpTo(-1);
        QTest::qWait(300);
        // Who goes first alternates, so that neither always meets the server just warmed up.
        const bool curlFirst = round % 2 == 1;
        double curl = curlFirst ? curlMs(listArgs) : 0;
        FirstFrame frame(page->listView(), entries);
        frame.clock.start();
        WebDAVItem folder;
        folder.name = QStringLiteral("many");
        folder.path = QStringLiteral("/many/");
        folder.isCollection = true;
        page->openItem(folder);
        QElapsedTimer bound;
        bound.start();
        // Sleeps between events as the program's own loop does: spinning here would take a
        // core from the server and the parser. The tick only bounds the wait.
        QTimer tick;
        tick.start(100);
        while (!frame.painted() && bound.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        if (!frame.painted()) {
            fail(QStringLiteral("the rows were never painted"));
            return 1;
        }
        if (!curlFirst) {
            curl = curlMs(listArgs);
        }
        if (round > 0) { // the first of each is a warm-up
            ours.push_back(double(frame.paintedAt()) / 1e6);
            theirs.push_back(curl);
        }
    }
    say(QStringLiteral("open 10,000 entries: ours [%1] ms; curl [%2] ms")
            .arg(list(ours), list(theirs)));
    verdict(QStringLiteral("open folder, ours/curl (medians %1 / %2 ms)")
                .arg(median(ours), 0, 'f', 1)
                .arg(median(theirs), 0, 'f', 1),
            median(ours) / median(theirs), openTarget);

    // Scrolling to the end, one frame per step of a third of the view.
    QListView* view = page->listView();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    std::vector<double> frames;
    // The worst frame's time on this thread's CPU: the rest of it the thread was not running.
    double worstWall = 0;
    double worstCpu = 0;
    const int stepSize = std::max(1, view->viewport()->height() / 3);
    while (bar->value() < bar->maximum()) {
        QElapsedTimer timer;
        const double cpuBefore = threadCpuMs();
        timer.start();
        bar->setValue(std::min(bar->maximum(), bar->value() + stepSize));
        view->viewport()->repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (frames.back() >= worstWall) {
            worstWall = frames.back();
            worstCpu = threadCpuMs() - cpuBefore;
        }
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    const double worst = sorted.empty() ? 0 : sorted.back();
    const double p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    say(QStringLiteral(
            "scroll to the end: %1 frames, median %2 ms, 99th percentile %3 ms, worst %4 ms")
            .arg(frames.size())
            .arg(median(frames), 0, 'f', 2)
            .arg(p99, 0, 'f', 2)
            .arg(worst, 0, 'f', 2));
    say(QStringLiteral("worst frame: %1 ms on this thread's CPU, %2 frame(s) of 16 ms or more")
            .arg(worstCpu, 0, 'f', 2)
            .arg(std::count_if(frames.cbegin(), frames.cend(),
                               [](double ms) { return ms >= frameTargetMs; })));
    verdict(QStringLiteral("worst scroll frame (ms)"), worst, frameTargetMs);
    if (page->model()->row(entries - 1).item.name != QStringLiteral("entry 09999.txt")) {
        fail(QStringLiteral("the last row is not the last entry"));
    }

    // A text of one long line: from the start of its opening to its editor's first painted
    // frame, and from a key press in it to the end of the repaint.
    const struct {
        QString name;
        qsizetype size;
        QString what;
    } lines[] = {
        {QStringLiteral("one-line.txt"), 5000000, QStringLiteral("one line of 5 MB")},
        {QStringLiteral("longest-editable.txt"), FileEditorDialog::editableLineLimit,
         QStringLiteral("the longest line edited")},
    };
    for (const auto& line : lines) {
        QFile file(server.filePath(line.name));
        const QByteArray letters("abcdefghij");
        QByteArray bytes;
        bytes.reserve(line.size);
        while (bytes.size() < line.size) {
            bytes += letters;
        }
        bytes.truncate(line.size);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            fail(QStringLiteral("cannot write ") + line.name);
            return 1;
        }
    }
    for (const auto& line : lines) {
        std::vector<double> opens;
        std::vector<double> keys;
        bool readOnly = false;
        for (int round = 0; round <= rounds; ++round) {
            WebDAVItem item;
            item.name = line.name;
            item.path = u'/' + line.name;
            item.size = line.size;
            EditorPainted probe(page);
            probe.clock.start();
            page->previewFile(item);
            QElapsedTimer bound;
            bound.start();
            QTimer tick;
            tick.start(100);
            while (!probe.painted() && bound.elapsed() < 60000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents |
                                                QEventLoop::WaitForMoreEvents);
            }
            FileEditorDialog* editor = page->editor();
            if (!probe.painted() || !editor) {
                fail(QStringLiteral("the editor of %1 was never painted").arg(line.name));
                return 1;
            }
            QTest::qWait(50);
            QPlainTextEdit* field = editor->field();
            readOnly = field->isReadOnly();
            field->setFocus();
            const qsizetype before = field->document()->characterCount();
            QElapsedTimer key;
            key.start();
            QTest::keyClick(field, Qt::Key_A);
            field->viewport()->repaint();
            const double keyMs = double(key.nsecsElapsed()) / 1e6;
            if (!readOnly && field->document()->characterCount() != before + 1) {
                fail(QStringLiteral("the key did not reach the text of ") + line.name);
            }
            editor->closeWith({});
            QTest::qWait(100);
            if (round > 0) {
                opens.push_back(probe.ms());
                keys.push_back(keyMs);
            }
        }
        say(QStringLiteral("%1 (%2): open [%3] ms; keystroke [%4] ms")
                .arg(line.what,
                     readOnly ? QStringLiteral("shown read-only") : QStringLiteral("editable"),
                     list(opens), list(keys)));
        verdict(QStringLiteral("%1: open to the painted editor, median (ms)").arg(line.what),
                median(opens), editorOpenTargetMs);
        verdict(QStringLiteral("%1: keystroke to repaint, worst (ms)").arg(line.what),
                *std::max_element(keys.begin(), keys.end()), keystrokeTargetMs);
    }

    // Uploading 200 MB from the file dialog's path.
    Registry::instance().setFilePicker(std::make_unique<PathPicker>(big));
    std::vector<double> upOurs;
    std::vector<double> upTheirs;
    std::vector<double> upCpu;   // ours on the UI thread's CPU
    std::vector<double> upWaits; // times the UI thread went to sleep
    double growthMib = 0;
    const QStringList putArgs = base + QStringList{QStringLiteral("--upload-file"), big,
                                                   server.url() + QStringLiteral("curl.bin")};
    for (int round = 0; round <= 5; ++round) {
        page->jumpTo(-1);
        QTest::qWait(200);
        malloc_trim(0);
        if (!ProcessMemory::resetPeak()) {
            fail(QStringLiteral("cannot reset the peak resident size"));
        }
        const qint64 before = ProcessMemory::statusKb("VmRSS:");
        QElapsedTimer timer;
        const double cpuBefore = threadCpuMs();
        const long waitsBefore = threadWaits();
        timer.start();
        awaitTask(page->pickAndUploadFile());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs() - cpuBefore;
        const long waits = threadWaits() - waitsBefore;
        const double grew = double(ProcessMemory::statusKb("VmHWM:") - before) / 1024.0;
        if (QFileInfo(server.filePath(QStringLiteral("upload.bin"))).size() != fileSize) {
            fail(QStringLiteral("the upload did not arrive whole"));
            return 1;
        }
        const double curl = curlMs(putArgs);
        if (round > 0) {
            upOurs.push_back(ms);
            upCpu.push_back(cpu);
            upWaits.push_back(double(waits));
            upTheirs.push_back(curl);
            growthMib = std::max(growthMib, grew);
        }
    }
    say(QStringLiteral("upload 200 MB: ours [%1] ms (on the UI thread's CPU [%2] ms, the thread "
                       "slept [%3] times); curl [%4] ms; load average %5")
            .arg(list(upOurs), list(upCpu), list(upWaits), list(upTheirs), loadAverage()));
    verdict(QStringLiteral("upload, ours/curl (medians %1 / %2 ms)")
                .arg(median(upOurs), 0, 'f', 1)
                .arg(median(upTheirs), 0, 'f', 1),
            median(upOurs) / median(upTheirs), uploadTarget);
    verdict(QStringLiteral("upload memory growth (MB, peak resident size above the start)"),
            growthMib, 8.0);
    say(QStringLiteral("%1 target(s) missed").arg(missed));
    return broken ? 1 : 0;
}
