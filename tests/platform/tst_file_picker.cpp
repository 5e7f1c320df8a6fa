// The file-open dialog facility with the toolkit's real dialog: chosen, cancelled, and closed
// with the window.
#include "platform/impl/dialog_file_picker.h"
#include "support/await_task.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}
} // namespace

class TestFilePicker : public QObject {
    Q_OBJECT
private slots:
    void chosenFileGivesNameAndPath() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo #1 é.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.close();
        QWidget window;
        window.show();
        DialogFilePicker picker;
        auto task = picker.pickFile(&window);
        QTRY_VERIFY(openDialog());
        QFileDialog* dialog = openDialog();
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->parentWidget(), &window);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // as the Open button does
        const auto picked = awaitTask(std::move(task));
        QVERIFY(picked);
        QCOMPARE(picked->name, QStringLiteral("photo #1 é.png"));
        QCOMPARE(picked->path, path);
        QVERIFY(!picked->bytes); // read from the path while it is sent
    }

    void cancelGivesNone() {
        QWidget window;
        window.show();
        DialogFilePicker picker;
        auto task = picker.pickFile(&window);
        QTRY_VERIFY(openDialog());
        openDialog()->reject();
        QVERIFY(!awaitTask(std::move(task)));
    }
};

QTEST_MAIN(TestFilePicker)
#include "tst_file_picker.moc"
