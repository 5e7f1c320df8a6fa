// The file-open dialog facility with the toolkit's real dialog, answered as a user answers it:
// from inside the running event loop, by typing a name and pressing Open, Enter, Cancel or
// Escape; closed with its window; and an upload from the drive browser through it, down to the
// bytes on the server's disk.
#include "core/registry.h"
#include "core/ui/dialogs.h"
#include "drive/webdav_service.h"
#include "platform/impl/dialog_file_picker.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "support/webdav_server.h"
#include "workspace/screens/drovi_dashboard_page.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Runs an event loop until `done` holds or `bound` passes; gives whether it held.
bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(10);
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

enum class Answer { openButton, enterKey, cancelButton, escapeKey };

// Plays the user at the dialog once it shows, from a timer of the running event loop: goes to
// the folder of `path`, clicks the file in the list and answers. (Typing the path would open the
// name field's completion list whenever the folder's listing arrives, and that list takes the
// next click for itself.)
void answerWhenShown(QObject* owner, const QString& path, Answer answer) {
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, answer] {
        QFileDialog* dialog = openDialog();
        if (!dialog) {
            return;
        }
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(name && buttons && list);
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        if (answer == Answer::openButton || answer == Answer::enterKey) {
            if (dialog->directory() != QFileInfo(path).dir()) {
                dialog->setDirectory(QFileInfo(path).dir());
                return;
            }
            // The file is clicked once the folder's listing shows it; Open is pressed once the
            // dialog offers it.
            if (!open->isEnabled()) {
                auto* files = qobject_cast<QFileSystemModel*>(list->model());
                const QRect row = files ? list->visualRect(files->index(path)) : QRect();
                if (row.isValid()) {
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
                }
                return;
            }
        }
        poll->stop();
        poll->deleteLater();
        switch (answer) {
        case Answer::openButton:
            QTest::mouseClick(open, Qt::LeftButton);
            break;
        case Answer::enterKey:
            QTest::keyClick(name, Qt::Key_Return);
            break;
        case Answer::cancelButton:
            QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            break;
        case Answer::escapeKey:
            QTest::keyClick(name, Qt::Key_Escape);
            break;
        }
    });
    poll->start(20);
}

using Pick = std::optional<std::optional<PickedFile>>;

// The pick's result lands in `result`, which outlives a pick that ends after its test.
QCoro::Task<void> pickInto(DialogFilePicker& picker, QWidget* window,
                           std::shared_ptr<Pick> result) {
    *result = co_await picker.pickFile(window);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class TestFilePicker : public QObject {
    Q_OBJECT
private slots:
    void answeredInTheEventLoop_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("Open clicked") << Answer::openButton << true;
        QTest::newRow("Enter pressed") << Answer::enterKey << true;
        QTest::newRow("Cancel clicked") << Answer::cancelButton << false;
        QTest::newRow("Escape pressed") << Answer::escapeKey << false;
    }
    void answeredInTheEventLoop() {
        QFETCH(Answer, answer);
        QFETCH(bool, chosen);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo #1 é.png"));
        writeFile(path, "data");
        QWidget window;
        window.show();
        DialogFilePicker picker;
        auto result = std::make_shared<Pick>();
        auto running = pickInto(picker, &window, result);
        QVERIFY(openDialog());
        QCOMPARE(openDialog()->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(openDialog()->parentWidget(), &window);
        answerWhenShown(this, path, answer);
        QVERIFY2(runLoopUntil([&] { return result->has_value(); }, 10s),
                 "the dialog was answered, the pick never ended");
        QCOMPARE(result->value().has_value(), chosen);
        if (chosen) {
            QCOMPARE(result->value()->name, QStringLiteral("photo #1 é.png"));
            QCOMPARE(result->value()->path, path);
            QVERIFY(!result->value()->bytes); // read from the path while it is sent
        }
        QTRY_VERIFY(!openDialog());
    }

    // The window goes while the dialog is open: the pick ends as cancelled.
    void closedWithItsWindowGivesNone() {
        auto* window = new QWidget;
        window->show();
        DialogFilePicker picker;
        auto result = std::make_shared<Pick>();
        auto running = pickInto(picker, window, result);
        QVERIFY(openDialog());
        QTimer::singleShot(0, window, [window] { delete window; });
        QVERIFY2(runLoopUntil([&] { return result->has_value(); }, 10s), "the pick never ended");
        QVERIFY(!result->value().has_value());
    }

    // The user's road: the add button, "Upload File", the dialog, a file typed and Open
    // clicked; the file lands on the server's disk and in the listing.
    void uploadFromTheDriveBrowserReachesTheServer() {
        WebDavServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        TestEnv env;
        FakeBackend backend;
        FakeDroviApi api(backend);
        backend.useAsHosts();
        Registry::instance().setFilePicker(std::make_unique<DialogFilePicker>());
        QVERIFY(awaitTask(WebDAVService::instance().connect(server.url(), server.user(),
                                                            server.password(), "Demo", "page-1")));
        ScreenWindow screen;
        QPointer<DroviDashboardPage> page = new DroviDashboardPage(0);
        screen.show(page);
        QTRY_VERIFY_WITH_TIMEOUT(page && !page->loading(), 20000);

        QTemporaryDir local;
        QByteArray content;
        for (int i = 0; i < 100000; ++i) {
            content += char(i * 13);
        }
        const QString path = local.filePath(QStringLiteral("chosen file é.bin"));
        writeFile(path, content);
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        QToolButton* upload = nullptr;
        QTRY_VERIFY((upload = screen.window().findChild<QToolButton*>("addUpload")) &&
                    upload->isVisible());
        QTest::mouseClick(upload, Qt::LeftButton);
        answerWhenShown(this, path, Answer::openButton);
        const QString onDisk = server.filePath(QStringLiteral("chosen file é.bin"));
        QVERIFY2(runLoopUntil([&] { return readFile(onDisk) == content; }, 15s),
                 qPrintable("not on the server; the screen says: " + screen.snack()));
        QTRY_VERIFY_WITH_TIMEOUT(page && !page->loading() && page->items().size() == 1, 10000);
        QCOMPARE(page->items().first().name, QStringLiteral("chosen file é.bin"));
        QCOMPARE(screen.snack(), QString());
        WebDAVService::resetInstance();
    }
};

QTEST_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
