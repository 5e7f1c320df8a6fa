#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

struct xcb_connection_t;

// A private X server (Xvfb) for running the real program, with a client connection that
// looks at its top-level windows the way a window manager does and can ask one to close.
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Starts Xvfb on a free display number and connects to it; false (see errorString) when
    // it does not come up within `bound`.
    bool start(std::chrono::milliseconds bound = std::chrono::seconds(20));
    // For a program that shows its own widgets here: starts the display before the program's
    // QApplication exists, and points DISPLAY and the platform plugin at it; false, with the
    // reason on stderr, when it does not come up.
    bool startForWidgets(int& argc, char** argv);
    // The value for DISPLAY, ":<n>".
    QString name() const { return _name; }
    QString errorString() const { return _error; }

    // The environment for a program shown on this display with its own folders below `home`,
    // its runtime folder included (nothing of the user's is read or written) and the backend on a
    // closed loopback port, so that nothing a signed-out start might ask leaves the machine.
    QProcessEnvironment programEnvironment(const QString& home) const;

    // The viewable top-level windows titled `title`, bottom to top.
    QList<std::uint32_t> viewableWindows(const QString& title) const;
    // The first of them, if any.
    std::optional<std::uint32_t> viewableWindow(const QString& title) const;
    // Polls for that window every `step` until `bound` has passed.
    std::optional<std::uint32_t>
    waitForViewableWindow(const QString& title, std::chrono::milliseconds bound,
                          std::chrono::milliseconds step = std::chrono::milliseconds(20)) const;
    QRect geometry(std::uint32_t window) const;
    // The pixels of `area` (in the window's coordinates) as the server holds them now: what is
    // on screen there. A null image when they cannot be read.
    QImage grab(std::uint32_t window, const QRect& area) const;
    // The sizes of the images in the window's _NET_WM_ICON property.
    QList<QSize> iconSizes(std::uint32_t window) const;
    // Maps a plain window of this connection over `area`, on top of the others.
    std::uint32_t mapCover(const QRect& area) const;
    // Whether top-level window `upper` lies above `lower` in the stacking order.
    bool isAbove(std::uint32_t upper, std::uint32_t lower) const;
    // Sends the WM_DELETE_WINDOW message, as a window manager does when the user closes it.
    void requestClose(std::uint32_t window) const;

private:
    // The top-level windows, bottom to top.
    QList<std::uint32_t> topLevels() const;
    std::uint32_t atom(const char* name) const;

    QProcess _server;
    xcb_connection_t* _connection = nullptr;
    QString _name;
    QString _error;
};
