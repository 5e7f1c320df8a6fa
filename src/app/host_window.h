#pragma once

#include <QByteArrayList>
#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <functional>

// The program's main window. It is created hidden, holds the root of the screens as its
// content, and shows itself once that content is in place, painting it as its first frame.
class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(QWidget* parent = nullptr);

    // Creates the native window, hidden, at `origin` with `size` in logical pixels (the
    // toolkit scales them for the monitor). False when the window cannot be made or
    // `onWindowCreated` fails.
    bool createHostWindow(const QString& title, QPoint origin, QSize size);

    // Puts `content` in the window; the window appears with it as its first frame.
    void setContent(QWidget* content);
    bool firstFrameShown() const { return _shown; }
    // Puts the window on top of the others and gives it the focus, restored when minimised.
    void bringToFront();

    // Called for each native window message before the window's own handling (the platform's
    // title-bar theme); gives true when it handled the message.
    using NativeHandler = std::function<bool(void* message, qintptr* result)>;
    void setNativeHandler(NativeHandler handler) { _native = std::move(handler); }

signals:
    void shownOnFirstFrame();
    // Once, after the first frame has been painted and handed to the screen.
    void firstFramePainted();

protected:
    // What a window that starts more inside itself does once the native window exists; false
    // when that cannot be made.
    virtual bool onWindowCreated() { return true; }
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showOnFirstFrame();

    bool _shown = false;
    bool _frameQueued = false;
    bool _painted = false;
    NativeHandler _native;
};

// Makes `window` the main window ("Quelta Drovi" at (10, 10), 1280 by 720), lets `decorate`
// finish it for the platform, starts the program in it and runs the event loop. Gives 1 when
// the window cannot be made, else the loop's code once the window is closed (0).
int runHostWindow(HostWindow& window, const QByteArrayList& arguments,
                  const std::function<void(QMainWindow&)>& decorate);
