// A bare toolkit window of the main window's place and size: the yardstick of the start-up
// benchmark.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return QApplication::exec();
}
