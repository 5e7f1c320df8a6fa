/*
 * Tests FileBody, an upload body over a local file. Its reads return the source bytes exactly at
 * any piece size, and it starts again correctly after reset or seek. It fails with a fixed message
 * when the file shrinks after opening, and it does not open a missing file. init gives each test a
 * fresh temporary folder, and writeSource fills both the file on disk and _bytes, the copy every
 * read is compared with.
 */
#include "drive/file_body.h"

#include <QTemporaryDir>
#include <QTest>

// The upload body over a local file: the bytes in any piece size, after a seek, and a file cut
// short after it was opened.
class TestFileBody : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readsInPieces_data();
    void readsInPieces();
    void seekStartsAgainThere();
    void shortenedFileFails();
    void missingFile();

private:
    QString writeSource(qsizetype size);

    std::unique_ptr<QTemporaryDir> _dir;
    QByteArray _bytes;
};

void TestFileBody::init() {
    _dir = std::make_unique<QTemporaryDir>();
}

QString TestFileBody::writeSource(qsizetype size) {
    _bytes.resize(size);
    for (qsizetype i = 0; i < size; ++i) {
        // Every value lies in 0..250, and the i / 4096 term shifts the pattern each 4096 bytes, so
        // a piece read from the wrong offset would not match.
        _bytes[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    }
    const QString path = _dir->filePath("source.bin");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(_bytes);
    }
    return path;
}

void TestFileBody::readsInPieces_data() {
    QTest::addColumn<qsizetype>("fileSize");
    QTest::addColumn<qint64>("piece");
    // Sizes sit at, just past and across multiples of 1 << 20 bytes; for example, 99991-byte
    // pieces over 2 MiB + 5 bytes end inside each MiB rather than on its edge.
    const qsizetype ahead = 1 << 20;
    QTest::newRow("empty") << qsizetype(0) << qint64(16384);
    QTest::newRow("smaller than a piece") << qsizetype(1000) << qint64(16384);
    QTest::newRow("16 KB pieces over several read-aheads") << 3 * ahead + 17 << qint64(16384);
    QTest::newRow("pieces across read-ahead ends") << 2 * ahead + 5 << qint64(99991);
    QTest::newRow("one piece larger than a read-ahead") << 2 * ahead << 3 * ahead;
    QTest::newRow("exactly one read-ahead") << ahead << qint64(4096);
}

void TestFileBody::readsInPieces() {
    QFETCH(qsizetype, fileSize);
    QFETCH(qint64, piece);
    FileBody body(writeSource(fileSize));
    QVERIFY(body.openFile());
    QCOMPARE(body.size(), qint64(fileSize));
    QCOMPARE(body.isSequential(), false);
    QByteArray read;
    // A read that returned nothing before atEnd would loop forever, so an empty chunk fails at
    // once and reports the body's error.
    while (!body.atEnd()) {
        const QByteArray chunk = body.read(piece);
        QVERIFY2(!chunk.isEmpty(), qPrintable(body.errorString()));
        read += chunk;
    }
    QCOMPARE(read.size(), _bytes.size());
    QVERIFY(read == _bytes);
    // Past the end, a read yields an empty array rather than an error.
    QCOMPARE(body.read(piece), QByteArray());
}

void TestFileBody::seekStartsAgainThere() {
    FileBody body(writeSource((1 << 20) + 300000));
    QVERIFY(body.openFile());
    QCOMPARE(body.read(5000), _bytes.first(5000));
    // The network stack starts a body again from 0 when it sends the request anew.
    QVERIFY(body.reset());
    QCOMPARE(body.read(20000), _bytes.first(20000));
    QVERIFY(body.seek(1 << 20));
    QCOMPARE(body.read(1000), _bytes.mid(1 << 20, 1000));
    QVERIFY(body.seek(10));
    QCOMPARE(body.readAll(), _bytes.mid(10));
    QVERIFY(body.atEnd());
}

void TestFileBody::shortenedFileFails() {
    const QString path = writeSource(3 << 20);
    FileBody body(path);
    QVERIFY(body.openFile());
    QVERIFY(QFile::resize(path, 1000));
    QCOMPARE(body.read(16384), _bytes.first(1000));
    // The body still expects the size it saw at open, so after the 1000 remaining bytes atEnd
    // stays false and the next read returns -1.
    QVERIFY(!body.atEnd());
    char byte = 0;
    QCOMPARE(body.read(&byte, 1), qint64(-1));
    QCOMPARE(body.errorString(), QString("the file became shorter while it was sent"));
}

void TestFileBody::missingFile() {
    FileBody body(_dir->filePath("none.bin"));
    QVERIFY(!body.openFile());
    QVERIFY(!body.errorString().isEmpty());
    QVERIFY(!body.isOpen());
}

QTEST_GUILESS_MAIN(TestFileBody)
#include "tst_file_body.moc"
