// The embedded fonts in a process that never registered them all at once, as a start-up that
// only drew its first screen: each family is there when a screen first asks for it. The
// process sees no font of the system, so a family found is one the program registered.
#include "core/ui/app_fonts.h"
#include "core/ui/icons.h"
#include "core/ui/quelta_theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class TestAppFonts : public QObject {
    Q_OBJECT

private slots:
    void eachFamilyIsThereOnFirstUse_data() {
        QTest::addColumn<QString>("use");
        QTest::addColumn<QString>("family");
        QTest::newRow("interface") << "interface"
                                   << "Outfit";
        QTest::newRow("code") << "code"
                              << "Fira Code";
        QTest::newRow("icons") << "icons"
                               << "Material Icons";
    }
    void eachFamilyIsThereOnFirstUse() {
        QFETCH(QString, use);
        QFETCH(QString, family);
        QVERIFY(!QFontDatabase::families().contains(family));
        const ThemeData theme = QueltaTheme::dark();
        QFont font;
        if (use == "code") {
            font = theme.codeFont(12);
        } else if (use == "icons") {
            std::unique_ptr<QLabel> icon(Icons::label("folder", 24, Qt::black));
            font = icon->font();
        } else {
            font = theme.textFont(12);
        }
        QVERIFY2(QFontInfo(font).family().startsWith(family), qPrintable(QFontInfo(font).family()));
        if (use == "code") {
            QVERIFY(QFontDatabase::isFixedPitch(QFontInfo(font).family()));
        }
    }

    void allOfThemAtOnce() { QVERIFY(AppFonts::load()); }
};

int main(int argc, char* argv[]) {
    // A font configuration without folders: only the application's own fonts exist.
    QTemporaryDir config;
    QFile file(config.filePath("fonts.conf"));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("<?xml version=\"1.0\"?><fontconfig><cachedir>" +
                   config.filePath("cache").toUtf8() + "</cachedir></fontconfig>") < 0) {
        return 1;
    }
    file.close();
    qputenv("FONTCONFIG_FILE", file.fileName().toLocal8Bit());
    QApplication application(argc, argv);
    TestAppFonts test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app_fonts.moc"
