// Our WebDAV client side by side with curl, both sending the same requests to one
// `rclone serve webdav` on loopback: a depth-1 listing of a folder of 10,000 entries, and the
// upload and download of a 200 MB file, from and to a file and from and to bytes in memory.
// Prints every time, the medians, the ratio to curl, the peak memory and PASS or MISS per
// target. Exits 1 when a step did not do its work (wrong count, wrong bytes, curl failed).
#include "curl_config.h"
#include "drive/webdav_service.h"
#include "process_memory.h"
#include "support/await_task.h"
#include "support/test_env.h"
#include "support/webdav_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr int entries = 10000;
constexpr qint64 fileSize = 200LL * 1024 * 1024;
constexpr int listRounds = 9;
constexpr int transferRounds = 7;
constexpr double listTarget = 1.3;
constexpr double transferTarget = 1.2;
// One copy of the file, with room for the I/O buffers (10 MB of 200 MB).
constexpr double copiesTarget = 1.05;
constexpr double mib = 1024.0 * 1024.0;
constexpr auto giveUpAfter = std::chrono::minutes(10);

bool broken = false;
int passed = 0;
int missed = 0;
std::atomic<const char*> currentStep{"start"};

void say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void step(const char* what) {
    currentStep = what;
    say(QStringLiteral("... %1 (%2)")
            .arg(QString::fromUtf8(what), QTime::currentTime().toString(u"HH:mm:ss")));
}

void fail(const QString& text) {
    say(QStringLiteral("FAILED: ") + text);
    broken = true;
}

// A run that hangs ends the program with the step it hung in, instead of stalling for ever.
void startWatchdog() {
    std::thread([] {
        std::this_thread::sleep_for(giveUpAfter);
        std::printf("FAILED: gave up after %lld minutes in: %s\n",
                    static_cast<long long>(giveUpAfter.count()), currentStep.load());
        std::fflush(stdout);
        std::_Exit(2);
    }).detach();
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("unknown");
    }
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

QString firstLineOf(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
}

struct Sample {
    double ms = 0;
    double peakMib = 0; // ours: peak resident size above the step's start; curl: its peak size
};

// Runs one of our steps. `fresh` first gives freed memory back to the system, so that the
// growth shows the memory the step itself takes; the timed runs leave the heap as it is, as in
// a program that has been running for a while.
Sample ours(const std::function<void()>& run, bool fresh) {
    if (fresh) {
        malloc_trim(0);
    }
    if (!ProcessMemory::resetPeak()) {
        fail(QStringLiteral("cannot reset the peak resident size (/proc/self/clear_refs)"));
    }
    const qint64 before = ProcessMemory::statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    run();
    Sample sample;
    sample.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    sample.peakMib = static_cast<double>(ProcessMemory::statusKb("VmHWM:") - before) / 1024.0;
    return sample;
}

// One of our operations: `run` is timed, `check` verifies its result untimed.
struct Contender {
    Contender(std::function<void()> step, std::function<void()> verify)
        : run(std::move(step)), check(std::move(verify)) {}

    std::function<void()> run;
    std::function<void()> check;
    std::vector<double> ms;
    double peakMib = 0;

    std::function<void()> timed() {
        return [this] {
            ms.push_back(ours(run, false).ms);
            check();
        };
    }
    void warmUp() {
        run();
        check();
    }
    void measureMemory() {
        peakMib = ours(run, true).peakMib;
        check();
    }
};

// Runs curl under GNU time and gives curl's own total time of the request (its start-up left
// out) and the peak resident size of the curl process. `expected` are the statuses that count.
Sample curl(const QString& scratch, const QStringList& args, const QList<int>& expected) {
    QStringList all{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), scratch,
                    QStringLiteral("curl")};
    all += args;
    all += {QStringLiteral("--write-out"), QStringLiteral("%{http_code} %{time_total}\n")};
    QProcess process;
    process.start(QStringLiteral("/usr/bin/time"), all);
    Sample sample;
    if (!process.waitForFinished(-1)) {
        fail(QStringLiteral("cannot run curl under /usr/bin/time: ") + process.errorString());
        return sample;
    }
    const QList<QByteArray> fields =
        process.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    const int http = fields.value(0).toInt();
    sample.ms = fields.value(1).toDouble() * 1000.0;
    QFile peak(scratch);
    if (peak.open(QIODevice::ReadOnly)) {
        sample.peakMib = peak.readAll().trimmed().split('\n').last().toDouble() / 1024.0;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        !expected.contains(http)) {
        fail(QStringLiteral("curl %1 ended with %2, HTTP status %3: %4")
                 .arg(args.join(QLatin1Char(' ')))
                 .arg(process.exitCode())
                 .arg(http)
                 .arg(QString::fromUtf8(process.readAllStandardError()).trimmed()));
    }
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::vector<double> times(const std::vector<Sample>& samples) {
    std::vector<double> out;
    for (const Sample& s : samples) {
        out.push_back(s.ms);
    }
    return out;
}

double maxPeak(const std::vector<Sample>& samples) {
    double peak = 0;
    for (const Sample& s : samples) {
        peak = std::max(peak, s.peakMib);
    }
    return peak;
}

QString listOf(const std::vector<double>& values) {
    QStringList parts;
    for (const double v : values) {
        parts << QString::number(v, 'f', 1);
    }
    return parts.join(QLatin1Char(' '));
}

const char* verdict(bool met) {
    (met ? passed : missed) += 1;
    return met ? "PASS" : "MISS";
}

void reportTime(const QString& what, const Contender& mine, const std::vector<Sample>& theirs,
                double target) {
    const double ourMedian = median(mine.ms);
    const double curlMedian = median(times(theirs));
    const double ratio = ourMedian / curlMedian;
    say(QStringLiteral("%1: ours %2 ms, curl %3 ms (medians), ratio %4, target <= %5: %6")
            .arg(what)
            .arg(ourMedian, 0, 'f', 1)
            .arg(curlMedian, 0, 'f', 1)
            .arg(ratio, 0, 'f', 2)
            .arg(target, 0, 'f', 1)
            .arg(QString::fromLatin1(verdict(ratio <= target))));
    say(QStringLiteral("    times ours [%1] ms; curl [%2] ms")
            .arg(listOf(mine.ms), listOf(times(theirs))));
}

// `heldMib` is what the caller already holds of the file before the step (0 or one copy).
void reportMemory(const QString& what, const Contender& mine, const std::vector<Sample>& theirs,
                  double heldMib) {
    const double copies = (heldMib + mine.peakMib) / (fileSize / mib);
    say(QStringLiteral("    memory %1: peak +%2 MB above the start%3 = %4 copies of the %5 MB "
                       "file, target <= 1 copy (%6 with I/O buffers): %7; curl process peak %8 MB")
            .arg(what)
            .arg(mine.peakMib, 0, 'f', 1)
            .arg(heldMib > 0 ? QStringLiteral(", plus the caller's copy of %1 MB").arg(heldMib)
                             : QString())
            .arg(copies, 0, 'f', 3)
            .arg(fileSize / mib, 0, 'f', 0)
            .arg(copiesTarget, 0, 'f', 2)
            .arg(QString::fromLatin1(verdict(copies <= copiesTarget)))
            .arg(maxPeak(theirs), 0, 'f', 1));
}

// The time to touch every page of `bytes` of fresh memory once: what holding a downloaded
// copy costs on this machine before any byte arrives.
double firstTouchMs(qint64 bytes) {
    malloc_trim(0);
    QElapsedTimer timer;
    timer.start();
    auto* block = static_cast<volatile char*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (!block) {
        return -1;
    }
    for (qint64 i = 0; i < bytes; i += 4096) {
        block[i] = 1;
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::free(const_cast<char*>(block));
    return ms;
}

QByteArray md5Of(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return hash.result();
}

// Runs each contender once per round, the first one moving along each round so that no side
// always meets the warmer or the colder server.
void rounds(int count, std::vector<std::function<void()>> contenders) {
    for (int round = 0; round < count; ++round) {
        std::rotate(contenders.begin(), contenders.begin() + 1, contenders.end());
        for (const auto& run : contenders) {
            run();
        }
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    startWatchdog();
    say(QStringLiteral("WebDAV client benchmark, %1; %2 CPUs, load average at start %3")
            .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))
            .arg(std::thread::hardware_concurrency())
            .arg(loadAverage()));
    say(QStringLiteral("Qt %1; %2; %3")
            .arg(QString::fromLatin1(qVersion()),
                 firstLineOf(QStringLiteral("curl"), {QStringLiteral("--version")}),
                 firstLineOf(QStringLiteral("rclone"), {QStringLiteral("version")})));

    TestEnv env;
    // In memory when the machine has a tmpfs: the disk's write-back of gigabytes of transfers
    // would otherwise stall whichever side happens to be writing.
    const QString scratchRoot = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                    ? QStringLiteral("/dev/shm")
                                    : QDir::tempPath();
    QTemporaryDir work(scratchRoot + QStringLiteral("/bench_webdav-XXXXXX"));
    QTemporaryDir served(scratchRoot + QStringLiteral("/bench_webdav-XXXXXX"));
    if (!work.isValid() || !served.isValid()) {
        fail(QStringLiteral("cannot make folders in ") + scratchRoot);
        return 1;
    }
    say(QStringLiteral("files in %1").arg(scratchRoot));
    WebDavServer server(QStringLiteral("bench"), QStringLiteral("bench-pass"), served.path());
    // With no directory cache rclone reads the folder again for every entry it reports: a
    // listing of 10,000 entries then takes minutes. The files change only through the server.
    server.extraArgs = {QStringLiteral("--dir-cache-time"), QStringLiteral("1h")};

    step("creating the folder of 10,000 files");
    QDir().mkpath(server.filePath(QStringLiteral("big")));
    for (int i = 0; i < entries; ++i) {
        QFile file(server.filePath(QStringLiteral("big/file %1.txt").arg(i)));
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1) {
            fail(QStringLiteral("cannot create %1").arg(file.fileName()));
            return 1;
        }
    }
    step("starting rclone serve webdav");
    if (!server.start()) {
        fail(server.errorString());
        return 1;
    }
    const QStringList base = curlConfig(work.filePath(QStringLiteral("curl.conf")),
                                        QStringLiteral("bench"), QStringLiteral("bench-pass"));
    if (base.isEmpty()) {
        fail(QStringLiteral("cannot write curl's configuration"));
        return 1;
    }
    const QString scratch = work.filePath(QStringLiteral("curl.out"));
    auto& service = WebDAVService::instance();
    awaitTask(service.connect(server.url(), QStringLiteral("bench"), QStringLiteral("bench-pass"),
                              QStringLiteral("Bench"), QStringLiteral("1")));

    // The same request on both sides: PROPFIND, Depth 1, an empty body, Basic authentication.
    const QStringList listArgs =
        base + QStringList{QStringLiteral("--request"),          QStringLiteral("PROPFIND"),
                           QStringLiteral("--header"),           QStringLiteral("Depth: 1"),
                           QStringLiteral("--output"),           QStringLiteral("/dev/null"),
                           server.url() + QStringLiteral("big/")};
    Contender list{
        [&] {
            const QList<WebDAVItem> items = awaitTask(service.listItems(QStringLiteral("/big/")));
            if (items.size() != entries) {
                fail(QStringLiteral("listed %1 entries of %2").arg(items.size()).arg(entries));
            }
        },
        [] {
        }};
    step("listing: one warm-up each, then rounds");
    list.warmUp();
    curl(scratch, listArgs, {207});
    std::vector<Sample> listCurl;
    rounds(listRounds, {list.timed(), [&] {
                            listCurl.push_back(curl(scratch, listArgs, {207}));
                        }});
    list.measureMemory();

    step("writing the 200 MB source file");
    const QString source = work.filePath(QStringLiteral("source.bin"));
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < fileSize; written += block.size()) {
            for (qsizetype i = 0; i < block.size(); ++i) {
                block[i] = static_cast<char>((written / block.size() * 31 + i * 7) & 0xFF);
            }
            if (file.write(block) != block.size()) {
                fail(QStringLiteral("cannot write %1").arg(source));
                return 1;
            }
        }
    }
    const QByteArray sourceMd5 = md5Of(source);
    const auto requireSame = [&](const QString& path, const char* what) {
        if (md5Of(path) != sourceMd5) {
            fail(QStringLiteral("%1 is not the source file").arg(QString::fromLatin1(what)));
        }
    };

    step("uploading 200 MB: from a file, from bytes, and curl");
    QByteArray bytes;
    {
        QFile file(source);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    }
    const QStringList upArgs =
        base + QStringList{QStringLiteral("--upload-file"), source, QStringLiteral("--header"),
                           QStringLiteral("Content-Type: application/octet-stream"),
                           // Our client sends the body at once; so does curl without this wait.
                           QStringLiteral("--header"), QStringLiteral("Expect:"),
                           QStringLiteral("--output"), QStringLiteral("/dev/null"),
                           server.url() + QStringLiteral("curl-up.bin")};
    Contender upFile{[&] {
                         awaitTask(service.uploadLocalFile(QStringLiteral("/"),
                                                           QStringLiteral("up.bin"), source));
                     },
                     [&] {
                         requireSame(server.filePath(QStringLiteral("up.bin")),
                                     "the upload from a file");
                     }};
    Contender upBytes{
        [&] { awaitTask(service.uploadFile(QStringLiteral("/"), QStringLiteral("b.bin"), bytes)); },
        [&] {
            requireSame(server.filePath(QStringLiteral("b.bin")), "the upload from bytes");
        }};
    std::vector<Sample> upCurl;
    // One untimed run each first: the server makes its files, the connection is open.
    upFile.warmUp();
    upBytes.warmUp();
    curl(scratch, upArgs, {200, 201, 204});
    rounds(transferRounds, {upFile.timed(), upBytes.timed(), [&] {
                                upCurl.push_back(curl(scratch, upArgs, {200, 201, 204}));
                                requireSame(server.filePath(QStringLiteral("curl-up.bin")),
                                            "curl's upload");
                            }});
    upFile.measureMemory();
    upBytes.measureMemory();
    bytes = QByteArray();

    step("downloading 200 MB: to a file, to bytes, and curl");
    const QString target = work.filePath(QStringLiteral("target.bin"));
    const QString curlTarget = work.filePath(QStringLiteral("curl-target.bin"));
    const QStringList downArgs = base + QStringList{QStringLiteral("--output"), curlTarget,
                                                    server.url() + QStringLiteral("up.bin")};
    Contender downFile{
        [&] {
            if (!awaitTask(service.downloadToFile(QStringLiteral("/up.bin"), target))) {
                fail(QStringLiteral("the server did not have up.bin"));
            }
        },
        [&] {
            requireSame(target, "the download to a file");
            QFile::remove(target);
        }};
    std::optional<QByteArray> got;
    Contender downBytes{[&] { got = awaitTask(service.downloadFile(QStringLiteral("/up.bin"))); },
                        [&] {
                            if (!got || QCryptographicHash::hash(*got, QCryptographicHash::Md5) !=
                                            sourceMd5) {
                                fail(QStringLiteral("the download to bytes is not the source"));
                            }
                            got.reset();
                        }};
    std::vector<Sample> downCurl;
    downFile.warmUp();
    downBytes.warmUp();
    curl(scratch, downArgs, {200});
    rounds(transferRounds, {downFile.timed(), downBytes.timed(), [&] {
                                downCurl.push_back(curl(scratch, downArgs, {200}));
                                requireSame(curlTarget, "curl's download");
                                QFile::remove(curlTarget);
                            }});
    downFile.measureMemory();
    downBytes.measureMemory();

    currentStep = "report";
    say(QString());
    say(QStringLiteral("Results (%1 listing rounds, %2 transfer rounds; ours: wall time from the "
                       "call to its result, the listing's including the XML parse into %3 "
                       "items; curl: its own time_total for the same request, without parsing "
                       "and without its process start; our peak memory from one more run each "
                       "after freed memory went back to the system)")
            .arg(listRounds)
            .arg(transferRounds)
            .arg(entries));
    reportTime(QStringLiteral("listing 10,000 entries"), list, listCurl, listTarget);
    say(QStringLiteral("    memory listing: peak +%1 MB above the start; curl process peak %2 MB")
            .arg(list.peakMib, 0, 'f', 1)
            .arg(maxPeak(listCurl), 0, 'f', 1));
    const double copy = fileSize / mib;
    reportTime(QStringLiteral("upload 200 MB from a file"), upFile, upCurl, transferTarget);
    reportMemory(QStringLiteral("upload from a file"), upFile, upCurl, 0);
    reportTime(QStringLiteral("upload 200 MB from bytes"), upBytes, upCurl, transferTarget);
    reportMemory(QStringLiteral("upload from bytes"), upBytes, upCurl, copy);
    reportTime(QStringLiteral("download 200 MB to a file"), downFile, downCurl, transferTarget);
    reportMemory(QStringLiteral("download to a file"), downFile, downCurl, 0);
    reportTime(QStringLiteral("download 200 MB to bytes"), downBytes, downCurl, transferTarget);
    reportMemory(QStringLiteral("download to bytes"), downBytes, downCurl, 0);
    say(QStringLiteral("    context: touching %1 MB of fresh memory once takes %2 ms here (page "
                       "faults); a download to bytes pays it, one to a file or curl's does not")
            .arg(copy, 0, 'f', 0)
            .arg(firstTouchMs(fileSize), 0, 'f', 1));
    say(QStringLiteral("targets: %1 PASS, %2 MISS; load average at the end %3%4")
            .arg(passed)
            .arg(missed)
            .arg(loadAverage())
            .arg(broken ? QStringLiteral("; SOME STEPS FAILED, see above") : QString()));
    return broken ? 1 : 0;
}
