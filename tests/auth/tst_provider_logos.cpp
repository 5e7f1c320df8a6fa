/*
 * Tests the SVG path parser `_parseSvgPath` and the logo painters and views. The parser rows are
 * turned into compact text by `describe`, so each expected path fits on one line. Arc rows are
 * checked by geometry rather than text. The painters are drawn with `render` into transparent
 * square images, and single pixels are sampled at positions scaled from each mark's design grid.
 * `QPicture` recordings bound the painted extent.
 */
#include "auth/screens/provider_logos.h"
#include "auth/screens/svg_path.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QRandomGenerator>
#include <QtTest>

using ProviderLogos::_parseSvgPath;

namespace {

QString number(double value) {
    return QString::number(std::round(value * 1000) / 1000, 'g', 8);
}

// The path as "M x,y L x,y C x1,y1 x2,y2 x,y" so a table row can state it in one line.
QString describe(const QPainterPath& path) {
    QStringList parts;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        const QString point = number(e.x) + u',' + number(e.y);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            parts << u'M' + point;
            break;
        case QPainterPath::LineToElement:
            parts << u'L' + point;
            break;
        case QPainterPath::CurveToElement:
            parts << u'C' + point;
            break;
        // A cubic is stored as one CurveToElement holding the first control point, then two data
        // elements holding the second control point and the end point. They follow the "C" without
        // a letter, giving "C x1,y1 x2,y2 x,y".
        case QPainterPath::CurveToDataElement:
            parts << point;
            break;
        }
    }
    return parts.join(u' ');
}

// The image starts fully transparent, so any pixel the painter leaves untouched reads alpha 0. The
// tests rely on this to check holes and corners.
QImage render(const std::function<void(QPainter&, QSizeF)>& paint, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QSizeF(size, size));
    return image;
}

} // namespace

// QtTest runs each private slot as a test, and each `_data` slot supplies the rows for the slot of
// the same name without the suffix.
class TestProviderLogos : public QObject {
    Q_OBJECT
private slots:
    void parsesCommands_data();
    void parsesCommands();
    void parsesArcs_data();
    void parsesArcs();
    void endsOnAnyInput();
    void googleMarkColoursAndScale_data();
    void googleMarkColoursAndScale();
    void appleMarkScaleAndColour();
    void appleRepaintsOnlyForAnotherColour();
    void views();
};

void TestProviderLogos::parsesCommands_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected");
    // The second control point 1,2 is reflected about the current point 2,2, giving 3,2. The
    // relative `s1,0 2,0` from 2,2 gives control 3,2 and end 4,2.
    QTest::newRow("smooth after cubic reflects its control point")
        << "M0,0 C0,1 1,2 2,2 s1,0 2,0"
        << "M0,0 C0,1 1,2 2,2 C3,2 3,2 4,2";
    // With no preceding cubic, the implied first control point is the current point 2,0.
    QTest::newRow("smooth after line starts at the current point") << "M0,0 L2,0 S3,1 4,0"
                                                                   << "M0,0 L2,0 C2,0 3,1 4,0";
    // The first S has no previous cubic, so its first control is 0,0. The second S reflects 1,1
    // about 2,0, giving 3,-1.
    QTest::newRow("smooth after smooth reflects") << "M0,0 S1,1 2,0 S3,-1 4,0"
                                                  << "M0,0 C0,0 1,1 2,0 C3,-1 3,-1 4,0";
    QTest::newRow("closed square from relative lines") << "M10,10 h5 v5 H10 z"
                                                       << "M10,10 L15,10 L15,15 L10,15 L10,10";
    // After z the current point returns to 10,10, and the following l starts a new subpath with a
    // move to 10,10.
    QTest::newRow("close returns to the subpath start") << "M10,10 l5,0 z l1,1"
                                                        << "M10,10 L15,10 L10,10 M10,10 L11,11";
    // The first relative m is taken from the origin. Further pairs after a move are lines, here
    // 1,1 plus 2,2 giving 3,3.
    QTest::newRow("relative move, then pairs draw relative lines") << "m1,1 2,2"
                                                                   << "M1,1 L3,3";
    QTest::newRow("absolute move, then pairs draw lines") << "M1,1 2,2 3,3"
                                                          << "M1,1 L2,2 L3,3";
    // The m is relative to 1,1 and gives 3,3. The path keeps only the last of two consecutive
    // moves, so no element remains for M1,1.
    QTest::newRow("second relative move starts from the current point") << "M1,1 m2,2 l1,0"
                                                                        << "M3,3 L4,3";
    QTest::newRow("relative cubic") << "M1,1 c1,0 2,1 3,3"
                                    << "M1,1 C2,1 3,2 4,4";
    QTest::newRow("repeated cubic groups") << "M0,0 C1,1 2,2 3,3 4,4 5,5 6,6"
                                           << "M0,0 C1,1 2,2 3,3 C4,4 5,5 6,6";
    // Each repeated relative group is relative to the end of the group before it: 1,1 plus 1,0
    // gives 2,1.
    QTest::newRow("repeated relative cubic groups") << "M0,0 c1,0 1,0 1,1 1,0 1,0 1,1"
                                                    << "M0,0 C1,0 1,0 1,1 C2,1 2,1 2,2";
    // A second decimal point or a minus sign starts a new number, so "2.86.69" reads as 2.86 and
    // .69.
    QTest::newRow("numbers without separators") << "M2.86.69L.25-2.86"
                                                << "M2.86,0.69 L0.25,-2.86";
    QTest::newRow("exponents") << "M1e1,2e-1 L-1.5e+1,0"
                               << "M10,0.2 L-15,0";
    QTest::newRow("vertical and horizontal, absolute and relative") << "M1,1 V5 h-1 v-2 H3"
                                                                    << "M1,1 L1,5 L0,5 L0,3 L3,3";
    QTest::newRow("numbers before any command are skipped") << "5 6 M1,1 L2,2"
                                                            << "M1,1 L2,2";
    // The numbers after z are dropped, and L2,2 opens a new subpath at the closed start point 0,0.
    QTest::newRow("numbers after close are skipped") << "M0,0 L1,0 z 5 5 L2,2"
                                                     << "M0,0 L1,0 L0,0 M0,0 L2,2";
    // The C has only three of its six numbers before L arrives. The partial group adds nothing,
    // and the line continues from 0,0.
    QTest::newRow("unfinished group is skipped") << "M0,0 C1,1 2 L3,3"
                                                 << "M0,0 L3,3";
    QTest::newRow("unfinished last group") << "M0,0 L1"
                                           << "M0,0";
    QTest::newRow("commas, spaces and newlines separate") << "M 1 , 2\n\tL3 4"
                                                          << "M1,2 L3,4";
    QTest::newRow("empty") << ""
                           << "";
}

void TestProviderLogos::parsesCommands() {
    QFETCH(QString, data);
    QFETCH(QString, expected);
    QCOMPARE(describe(_parseSvgPath(data)), expected);
}

void TestProviderLogos::parsesArcs_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("length");
    QTest::addColumn<QPointF>("halfway");
    // The small arc from 0,0 to 5,5 is a quarter circle about 0,5 of length 2.5π. Its midpoint
    // lies at 45°: (3.54, 1.46). The large arc covers three quarters, 7.5π, with its midpoint at
    // (-3.54, 8.54).
    const double pi = std::numbers::pi;
    QTest::newRow("clockwise half circle") << "M0,0 A5,5 0 0,1 10,0" << QPointF(10, 0)
                                           << QPointF(5, 0) << 5.0 << 5 * pi << QPointF(5, -5);
    QTest::newRow("anticlockwise half circle") << "M0,0 A5,5 0 0,0 10,0" << QPointF(10, 0)
                                               << QPointF(5, 0) << 5.0 << 5 * pi << QPointF(5, 5);
    QTest::newRow("relative small arc")
        << "M0,0 a5,5 0 0,1 5,5" << QPointF(5, 5) << QPointF(0, 5) << 5.0 << 2.5 * pi
        << QPointF(5 * std::sqrt(0.5), 5 - 5 * std::sqrt(0.5));
    QTest::newRow("relative large arc")
        << "M0,0 a5,5 0 1,0 5,5" << QPointF(5, 5) << QPointF(0, 5) << 5.0 << 7.5 * pi
        << QPointF(-5 * std::sqrt(0.5), 5 + 5 * std::sqrt(0.5));
    // A radius of 1 cannot span the 10-unit chord, so it is scaled up to half the chord, 5. This
    // yields the same half circle as the first row.
    QTest::newRow("radii too small are scaled up")
        << "M0,0 A1,1 0 0,1 10,0" << QPointF(10, 0) << QPointF(5, 0) << 5.0 << 5 * pi
        << QPointF(5, -5);
    // Length 10 marks this row as a straight line, so its centre and radius are never checked.
    QTest::newRow("zero radius is a line") << "M0,0 A0,3 0 0,1 10,0" << QPointF(10, 0)
                                           << QPointF(5, 0) << 5.0 << 10.0 << QPointF(5, 0);
}

void TestProviderLogos::parsesArcs() {
    QFETCH(QString, data);
    QFETCH(QPointF, end);
    QFETCH(QPointF, centre);
    QFETCH(double, radius);
    QFETCH(double, length);
    QFETCH(QPointF, halfway);
    const QPainterPath path = _parseSvgPath(data);
    // The current position is the end point of the last element, which must be the arc's end.
    const QPointF last = path.currentPosition();
    QVERIFY2(QLineF(last, end).length() < 1e-6, qPrintable(describe(path)));
    // The loose 0.05 tolerance is there because the length is measured on the path's curves rather
    // than on an exact circle.
    QVERIFY2(std::abs(path.length() - length) < 0.05, qPrintable(QString::number(path.length())));
    const QPointF middle = path.pointAtPercent(0.5);
    QVERIFY2(QLineF(middle, halfway).length() < 0.05, qPrintable(describe(path)));
    // Only arc rows are checked point by point: every 5% sample along the path must lie within
    // 0.02 of the radius from the centre.
    if (length != 10.0) {
        for (double t = 0; t <= 1.0; t += 0.05) {
            QVERIFY(std::abs(QLineF(path.pointAtPercent(t), centre).length() - radius) < 0.02);
        }
    }
}

void TestProviderLogos::endsOnAnyInput() {
    // Every kind of token, in random order and amounts: the parser must come back each time.
    const QString alphabet = QStringLiteral("MmLlHhVvCcSsAaZz0123456789.-+e ,xé\n");
    auto* random = QRandomGenerator::global();
    // Draws 3000 strings of 0 to 59 characters from the alphabet, which includes letters that are
    // not commands and a non-ASCII character.
    for (int round = 0; round < 3000; ++round) {
        QString data;
        const int length = random->bounded(60);
        for (int i = 0; i < length; ++i) {
            data += alphabet.at(random->bounded(int(alphabet.size())));
        }
        const QPainterPath path = _parseSvgPath(data);
        // Caps the output growth at eight elements per input character plus one, so a 59-character
        // string may yield at most 473 elements.
        QVERIFY(path.elementCount() <= data.size() * 8 + 1);
    }
}

void TestProviderLogos::googleMarkColoursAndScale_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("24, scaled by 0.5") << 24;
    QTest::newRow("48, unscaled") << 48;
    QTest::newRow("96, scaled by 2") << 96;
}

void TestProviderLogos::googleMarkColoursAndScale() {
    QFETCH(int, size);
    // The mark is laid out on a 48-unit grid. At size 24 the unit is 0.5, so grid point (36,24)
    // samples pixel (18,12).
    const double unit = size / 48.0;
    const QImage image =
        render([](QPainter& p, QSizeF s) { GoogleLogoPainter().paint(p, s); }, size);
    const auto at = [&](double x, double y) {
        return image.pixelColor(int(x * unit), int(y * unit)).rgba();
    };
    QCOMPARE(at(36, 24), QColor(0x42, 0x85, 0xF4).rgba()); // the crossbar
    QCOMPARE(at(24, 40), QColor(0x34, 0xA8, 0x53).rgba()); // lower arc
    QCOMPARE(at(7, 24), QColor(0xFB, 0xBC, 0x05).rgba());  // left arc
    QCOMPARE(at(24, 7), QColor(0xEA, 0x43, 0x35).rgba());  // upper arc
    QCOMPARE(qAlpha(at(19, 24)), 0);                       // hollow centre
    QCOMPARE(qAlpha(at(40, 12)), 0);                       // the opening of the G
    QCOMPARE(qAlpha(at(47, 47)), 0);

    // `QPicture` records the drawing commands, and its `boundingRect` gives the extent of
    // everything painted. That extent must stay inside the square on the left, right and bottom,
    // and be at least 40 units wide.
    QPicture picture;
    QPainter painter(&picture);
    GoogleLogoPainter().paint(painter, QSizeF(size, size));
    painter.end();
    const QRect bounds = picture.boundingRect();
    QVERIFY2(bounds.left() >= 0 && bounds.right() <= size && bounds.bottom() <= size,
             qPrintable(QStringLiteral("%1 %2 %3 %4")
                            .arg(bounds.x())
                            .arg(bounds.y())
                            .arg(bounds.width())
                            .arg(bounds.height())));
    QVERIFY(bounds.width() >= int(40 * unit));
}

void TestProviderLogos::appleMarkScaleAndColour() {
    // The apple mark's points are given on a 100-unit square, which `large` renders at one pixel
    // per unit.
    const QColor white(Qt::white);
    const QImage small =
        render([&](QPainter& p, QSizeF s) { AppleLogoPainter(white).paint(p, s); }, 24);
    const QImage large =
        render([&](QPainter& p, QSizeF s) { AppleLogoPainter(white).paint(p, s); }, 100);
    // The body's middle and the leaf are filled; the bite and the corners are not.
    QCOMPARE(large.pixelColor(50, 60), white);
    QCOMPARE(large.pixelColor(60, 14), white);
    QCOMPARE(large.pixelColor(82, 53).alpha(), 0);
    QCOMPARE(large.pixelColor(3, 3).alpha(), 0);
    // At 24 by 24 every point sits at 0.24 of its place in the 100-unit square.
    QCOMPARE(small.pixelColor(int(50 * 0.24), int(60 * 0.24)), white);
    QCOMPARE(small.pixelColor(int(82 * 0.24), int(53 * 0.24)).alpha(), 0);
    QPicture picture;
    QPainter painter(&picture);
    AppleLogoPainter(white).paint(painter, QSizeF(24, 24));
    painter.end();
    const QRect bounds = picture.boundingRect();
    // One pixel of slack covers truncation. At 24, the left edge must be at least int(3.6)-1 = 2
    // and the right edge at most int(20.64)+1 = 21.
    QVERIFY(bounds.left() >= int(15 * 0.24) - 1 && bounds.right() <= int(86 * 0.24) + 1);
    QVERIFY(bounds.top() >= int(6 * 0.24) - 1 && bounds.bottom() <= int(91 * 0.24) + 1);

    // The colour passed to the constructor is the fill colour, so a red painter must fill the body
    // red.
    const QImage red =
        render([](QPainter& p, QSizeF s) { AppleLogoPainter(Qt::red).paint(p, s); }, 100);
    QCOMPARE(red.pixelColor(50, 60), QColor(Qt::red));
}

void TestProviderLogos::appleRepaintsOnlyForAnotherColour() {
    const AppleLogoPainter white(Qt::white);
    // `shouldRepaint` is true only when the colours differ. Alpha counts too: half-transparent
    // white differs from white although its RGB is the same.
    QVERIFY(!AppleLogoPainter(Qt::white).shouldRepaint(white));
    QVERIFY(AppleLogoPainter(Qt::black).shouldRepaint(white));
    QVERIFY(AppleLogoPainter(QColor(255, 255, 255, 128)).shouldRepaint(white));
}

void TestProviderLogos::views() {
    GoogleLogo google;
    AppleLogo apple;
    FacebookLogo facebook;
    QCOMPARE(google.size(), QSize(24, 24));
    QCOMPARE(apple.size(), QSize(24, 24));
    QCOMPARE(apple.color(), QColor(Qt::white));
    QCOMPARE(facebook.text(), QStringLiteral("f"));
    QCOMPARE(facebook.font().pixelSize(), 26);
    QCOMPARE(facebook.font().weight(), QFont::Black);
    QCOMPARE(facebook.font().family(), QStringLiteral("Helvetica"));
    QCOMPARE(facebook.palette().color(QPalette::WindowText), QColor(Qt::white));
    // The views paint what their painters paint.
    const QImage shot = google.grab().toImage();
    const QImage expected =
        render([](QPainter& p, QSizeF s) { GoogleLogoPainter().paint(p, s); }, 24);
    QCOMPARE(shot.convertToFormat(QImage::Format_ARGB32).pixelColor(18, 12).rgb(),
             expected.convertToFormat(QImage::Format_ARGB32).pixelColor(18, 12).rgb());

    // A large rendering of the marks, kept as an artefact for a look by eye.
    const QString artifacts = qEnvironmentVariable("QUELTA_TEST_ARTIFACTS");
    // The sheet is written only when the artefacts variable names a directory; otherwise this step
    // is skipped.
    if (!artifacts.isEmpty()) {
        QImage sheet(320, 160, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(0x30, 0x30, 0x38));
        QPainter painter(&sheet);
        painter.translate(16, 16);
        GoogleLogoPainter().paint(painter, QSizeF(128, 128));
        // Translations accumulate, so the second mark's origin is at 176,16. Both 128-pixel marks
        // fit the 320 by 160 sheet with a 16-pixel margin.
        painter.translate(160, 0);
        AppleLogoPainter(Qt::white).paint(painter, QSizeF(128, 128));
        painter.end();
        // Creates the directory if it is missing, since saving does not create it.
        QDir().mkpath(artifacts);
        QVERIFY(sheet.save(artifacts + QStringLiteral("/provider_logos.png")));
    }
}

// Builds the application object and runs every slot. The moc include is needed because the
// `Q_OBJECT` class is declared in this source file.
QTEST_MAIN(TestProviderLogos)
#include "tst_provider_logos.moc"
