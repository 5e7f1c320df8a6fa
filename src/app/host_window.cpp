#include "app/host_window.h"
#include "app/bootstrap.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWindow>

HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("hostWindow"));
}

bool HostWindow::createHostWindow(const QString& title, QPoint origin, QSize size) {
    setWindowTitle(title);
    setGeometry(QRect(origin, size));
    winId(); // makes the native window without showing it
    return windowHandle() != nullptr && windowHandle()->handle() != nullptr && onWindowCreated();
}

void HostWindow::setContent(QWidget* content) {
    setCentralWidget(content);
    if (!_shown && !_frameQueued) {
        _frameQueued = true;
        QTimer::singleShot(0, this, &HostWindow::showOnFirstFrame);
    }
}

void HostWindow::bringToFront() {
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
}

void HostWindow::showOnFirstFrame() {
    _frameQueued = false;
    if (_shown) {
        return;
    }
    // Rendering one pixel off screen polishes and lays out the whole content as the first
    // frame needs it; the window then appears and paints that frame (a whole frame painted off
    // screen would only be thrown away and painted again).
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    render(&pixel, QPoint(), QRegion(0, 0, 1, 1));
    _shown = true;
    winId();
    windowHandle()->installEventFilter(this);
    show();
    emit shownOnFirstFrame();
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && _shown && !_painted &&
        windowHandle()->isExposed()) {
        _painted = true;
        // Handling the expose paints the frame and flushes it to the screen; the signal follows
        // in the loop's next turn.
        QTimer::singleShot(0, this, &HostWindow::firstFramePainted);
    }
    return QMainWindow::eventFilter(watched, event);
}

bool HostWindow::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (_native && _native(message, result)) {
        return true;
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}

int runHostWindow(HostWindow& window, const QByteArrayList& arguments,
                  const std::function<void(QMainWindow&)>& decorate) {
    if (!window.createHostWindow(QStringLiteral("Quelta Drovi"), QPoint(10, 10),
                                 QSize(1280, 720))) {
        return 1;
    }
    decorate(window);
    auto started = mainDrovi(arguments, [&window](QWidget* root) { window.setContent(root); });
    return QApplication::exec();
}
