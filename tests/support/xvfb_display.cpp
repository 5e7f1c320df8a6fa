/*
 * Starts a private Xvfb, learns the display number it picked, and connects to it over xcb; every
 * query below uses that one connection, so `start` must have succeeded first. The queries are
 * synchronous: each sends a request and waits for its reply, which `Freed` releases. Windows are
 * found through the root window's children, filtered by map state and `_NET_WM_NAME`, and then
 * inspected through their geometry, pixels and icon property. The destructor closes the connection
 * before it stops the server.
 */
#include "support/xvfb_display.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {
// xcb allocates each reply with malloc and leaves freeing it to the caller. A null reply means the
// request failed, and freeing null does nothing.
template <typename T> struct Freed {
    T* reply;
    ~Freed() { std::free(reply); }
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};
} // namespace

// If the server ignores the terminate request for 5 seconds, it is killed.
XvfbDisplay::~XvfbDisplay() {
    if (_connection != nullptr) {
        xcb_disconnect(_connection);
    }
    if (_server.state() != QProcess::NotRunning) {
        _server.terminate();
        if (!_server.waitForFinished(5000)) {
            _server.kill();
            _server.waitForFinished(5000);
        }
    }
}

// The temporary QCoreApplication lives only in this block, so it is gone before the caller creates
// its QApplication. DISPLAY is set afterwards, before that QApplication reads it.
bool XvfbDisplay::startForWidgets(int& argc, char** argv) {
    {
        // The server is started through an event loop; the program's application comes after.
        QCoreApplication starter(argc, argv);
        if (!start()) {
            std::fprintf(stderr, "%s\n", qPrintable(errorString()));
            return false;
        }
    }
    qputenv("DISPLAY", name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

bool XvfbDisplay::start(std::chrono::milliseconds bound) {
    // -displayfd 1: the server picks a free number and writes it on its standard output.
    _server.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    // `bound` is spent twice, once for the process start and once for the display number, so the
    // whole start can take up to twice `bound`.
    if (!_server.waitForStarted(int(bound.count()))) {
        _error = QStringLiteral("Xvfb did not start: ") + _server.errorString();
        return false;
    }
    const QDeadlineTimer deadline(bound);
    QByteArray number;
    // Output is read in 100 ms waits until a full line has come, the deadline passes, or Xvfb
    // exits. For example, "99\n" yields the name ":99".
    while (!number.contains('\n') && !deadline.hasExpired() &&
           _server.state() == QProcess::Running) {
        _server.waitForReadyRead(100);
        number += _server.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        _error = QStringLiteral("Xvfb gave no display number: ") +
                 QString::fromLocal8Bit(_server.readAllStandardError());
        return false;
    }
    _name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    // xcb_connect returns a connection object even when it fails, so failure is read from
    // xcb_connection_has_error. `_connection` stays set, and the destructor disconnects it either
    // way.
    _connection = xcb_connect(_name.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(_connection) != 0) {
        _error = QStringLiteral("cannot connect to ") + _name;
        return false;
    }
    return true;
}

// Each folder variable points to a subfolder of `home` named after it. For example, home "/h"
// gives XDG_CACHE_HOME=/h/XDG_CACHE_HOME. Only the runtime folder is created here. QT_SCALE_FACTOR
// is removed so that a value inherited from the caller does not carry over.
QProcessEnvironment XvfbDisplay::programEnvironment(const QString& home) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), _name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    for (const char* folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        environment.insert(QString::fromLatin1(folder), home + QLatin1Char('/') + folder);
    }
    // A runtime folder of its own, as the session gives one: only the user may enter it.
    const QString runtime = home + QStringLiteral("/XDG_RUNTIME_DIR");
    QDir().mkpath(runtime);
    // Mode 0700. A failure of mkpath or of setPermissions is not reported.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QUELTA_API_BASE"), QStringLiteral("http://127.0.0.1:1"));
    environment.insert(QStringLiteral("QUELTA_PROFILE_BASE"), QStringLiteral("http://127.0.0.1:1"));
    return environment;
}

// With only_if_exists set to 0, an unknown name is interned rather than refused; XCB_ATOM_NONE
// comes back only when there is no reply.
std::uint32_t XvfbDisplay::atom(const char* name) const {
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        _connection, xcb_intern_atom(_connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QList<std::uint32_t> XvfbDisplay::topLevels() const {
    // Only the first screen's root is searched. The X server lists its children in stacking order,
    // bottom first, and a failed query yields an empty list.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    Freed<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(_connection, xcb_query_tree(_connection, root), nullptr)};
    QList<std::uint32_t> windows;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.reply);
        for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i) {
            windows.append(children[i]);
        }
    }
    return windows;
}

// Each top-level window costs two or three round trips. The length 1024 counts 32-bit units, so at
// most 4096 bytes of a title are compared, exactly and as UTF-8.
QList<std::uint32_t> XvfbDisplay::viewableWindows(const QString& title) const {
    const xcb_atom_t netName = atom("_NET_WM_NAME");
    QList<std::uint32_t> found;
    for (const std::uint32_t window : topLevels()) {
        Freed<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
            _connection, xcb_get_window_attributes(_connection, window), nullptr)};
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        Freed<xcb_get_property_reply_t> name{xcb_get_property_reply(
            _connection,
            xcb_get_property(_connection, 0, window, netName, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr)};
        if (name && QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.reply)),
                                      xcb_get_property_value_length(name.reply)) == title) {
            found.append(window);
        }
    }
    return found;
}

std::optional<std::uint32_t> XvfbDisplay::viewableWindow(const QString& title) const {
    const QList<std::uint32_t> found = viewableWindows(title);
    // The first match is the lowest one in the stacking order.
    return found.isEmpty() ? std::nullopt : std::optional<std::uint32_t>(found.first());
}

// The window is a white input-output child of the root. X stacks a newly mapped child above its
// siblings.
std::uint32_t XvfbDisplay::mapCover(const QRect& area) const {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data;
    const xcb_window_t window = xcb_generate_id(_connection);
    const std::uint32_t background = screen->white_pixel;
    xcb_create_window(_connection, XCB_COPY_FROM_PARENT, window, screen->root,
                      std::int16_t(area.x()), std::int16_t(area.y()), std::uint16_t(area.width()),
                      std::uint16_t(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    xcb_map_window(_connection, window);
    // The reply to this request can arrive only after the server has handled the create and map
    // requests before it, so the window is mapped by the time this returns.
    Freed<xcb_get_input_focus_reply_t> sync{
        xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr)};
    return window;
}

// The result is false when either window is missing. For example, with windows [a, b, c],
// isAbove(c, a) compares index 2 with index 0 and gives true.
bool XvfbDisplay::isAbove(std::uint32_t upper, std::uint32_t lower) const {
    const QList<std::uint32_t> windows = topLevels();
    const qsizetype u = windows.indexOf(upper);
    const qsizetype l = windows.indexOf(lower);
    return u >= 0 && l >= 0 && u > l;
}

// The title is always checked once, even with a zero bound. The sleep blocks the thread, so this
// thread's event loop does not run while it waits.
std::optional<std::uint32_t>
XvfbDisplay::waitForViewableWindow(const QString& title, std::chrono::milliseconds bound,
                                   std::chrono::milliseconds step) const {
    const QDeadlineTimer deadline(bound);
    while (true) {
        if (auto window = viewableWindow(title)) {
            return window;
        }
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        QThread::msleep(step.count());
    }
}

QRect XvfbDisplay::geometry(std::uint32_t window) const {
    Freed<xcb_get_geometry_reply_t> reply{
        xcb_get_geometry_reply(_connection, xcb_get_geometry(_connection, window), nullptr)};
    // The position is relative to the parent, which is the root for top-level windows. A failed
    // query gives a null QRect.
    return reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
}

// The plane mask ~0 asks for every bit plane. The size check rejects partial reads: a 100×50 area
// must come back as 20000 bytes. The QImage only borrows the reply's buffer, so copy() is needed
// before the reply is freed.
QImage XvfbDisplay::grab(std::uint32_t window, const QRect& area) const {
    Freed<xcb_get_image_reply_t> reply{xcb_get_image_reply(
        _connection,
        xcb_get_image(_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(area.x()),
                      std::int16_t(area.y()), std::uint16_t(area.width()),
                      std::uint16_t(area.height()), ~0u),
        nullptr)};
    // The server's screen is 24 bits deep, kept in 32-bit pixels.
    if (!reply || reply->depth != 24 ||
        xcb_get_image_data_length(reply.reply) != area.width() * area.height() * 4) {
        return {};
    }
    return QImage(xcb_get_image_data(reply.reply), area.width(), area.height(), area.width() * 4,
                  QImage::Format_RGB32)
        .copy();
}

QList<QSize> XvfbDisplay::iconSizes(std::uint32_t window) const {
    // The length counts 32-bit units, so up to 64 MiB is read.
    Freed<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(_connection,
                               xcb_get_property(_connection, 0, window, atom("_NET_WM_ICON"),
                                                XCB_ATOM_CARDINAL, 0, 16 * 1024 * 1024),
                               nullptr)};
    QList<QSize> sizes;
    if (!reply || reply->format != 32) {
        return sizes;
    }
    // The property is a run of images: width, height, then width × height pixels.
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
    // The value length comes in bytes, so it is divided by 4 to get the number of 32-bit values.
    const int count = xcb_get_property_value_length(reply.reply) / 4;
    int at = 0;
    while (at + 2 <= count) {
        const qint64 width = values[at];
        const qint64 height = values[at + 1];
        // The product is taken in 64 bits so it cannot overflow, and an image that runs past the
        // end stops the scan. For example, 1284 values holding a 16×16 image and then a 32×32 one
        // give two sizes and end with `at` at 1284.
        if (width * height > count - at - 2) {
            break;
        }
        sizes.append(QSize(int(width), int(height)));
        at += 2 + int(width * height);
    }
    return sizes;
}

void XvfbDisplay::requestClose(std::uint32_t window) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask, X delivers the event to the client that created `window`. The
    // flush sends it at once, since no reply is awaited.
    xcb_send_event(_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(_connection);
}
