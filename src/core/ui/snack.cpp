/*
 * Floating transient messages over a host widget. A ScaffoldMessenger attaches itself to its host
 * and watches the host's resizes. It creates SnackBar children of the host and tracks at most one
 * as current, with later messages waiting in a FIFO queue. showSnack replaces the current bar, and
 * queueSnack appends unless nothing is showing or waiting. When a bar's single-shot timer fires,
 * hideCurrent removes it and presents the next queued one. showAppSnack looks for the messenger
 * around a widget and falls back to the root's.
 */
#include "core/ui/snack.h"
#include "core/ui/attached.h"

#include "core/ui/theme_ext.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

using namespace std::chrono_literals;

// A QPointer that becomes null when the messenger it names is destroyed, so showGlobalSnack then
// does nothing.
QPointer<ScaffoldMessenger> scaffoldMessengerKey;

namespace {
const char* const messengerProperty = "queltaMessenger";
constexpr int margin = 16;
constexpr int maxWidth = 600;
} // namespace

SnackBar::SnackBar(const QString& message, std::optional<QColor> background,
                   std::chrono::milliseconds duration, QWidget* parent)
    : QFrame(parent), _message(message), _background(std::move(background)), _duration(duration) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    // follow runs this now and on every theme change. An explicit background always wins over the
    // theme's; HexArgb keeps any alpha of the colour in the sheet.
    ThemeExt::follow(this, [this](const ThemeData& theme) {
        setStyleSheet(QStringLiteral("#snackBar { background-color: %1; border-radius: 6px; }"
                                     "#snackBar QLabel { color: %2; background: transparent; }")
                          .arg(_background.value_or(theme.snackBackground).name(QColor::HexArgb),
                               theme.snackForeground.name(QColor::HexArgb)));
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    auto* label = new QLabel(message, this);
    label->setObjectName(QStringLiteral("snackText"));
    // Plain text, so markup characters in a message are shown as typed, not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.05);
    label->setFont(font);
    layout->addWidget(label);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    // The timer is only armed here; it starts counting when start() is called.
    _timer.setSingleShot(true);
    _timer.setInterval(duration);
    connect(&_timer, &QTimer::timeout, this, &SnackBar::timedOut);
}

void SnackBar::start() {
    _timer.start();
}

QColor SnackBar::background() const {
    return _background.value_or(ThemeExt::theme(this).snackBackground);
}

ScaffoldMessenger::ScaffoldMessenger(QWidget* host) : QObject(host), _host(host) {
    // The messenger is a child of the host, so it is destroyed with it. It is stored under a
    // property so that of() can find it from widgets around the host.
    attach(host, messengerProperty, this);
    host->installEventFilter(this);
}

ScaffoldMessenger::~ScaffoldMessenger() = default;

ScaffoldMessenger* ScaffoldMessenger::of(const QWidget* context) {
    return findAttached<ScaffoldMessenger>(context, messengerProperty);
}

std::chrono::milliseconds ScaffoldMessenger::durationFor(const SnackOptions& options) {
    if (options.duration) {
        return *options.duration;
    }
    // For example, options with no duration and isError set give 4000 ms; an explicit duration
    // wins regardless of the error flag.
    return options.isError ? 4000ms : 3000ms;
}

SnackBar* ScaffoldMessenger::showSnack(const QString& message, const SnackOptions& options) {
    // hide() leaves the queue alone, so queued messages still wait behind this new one and appear
    // after its timeout.
    hide();
    return present(message, options);
}

void ScaffoldMessenger::queueSnack(const QString& message, const SnackOptions& options) {
    // Testing the queue too keeps order: even when no bar is current, a new message goes behind
    // those already waiting.
    if (_current || !_queue.isEmpty()) {
        _queue.append({message, options});
        return;
    }
    present(message, options);
}

SnackBar* ScaffoldMessenger::present(const QString& message, const SnackOptions& options) {
    auto* snack = new SnackBar(message, options.background, durationFor(options), _host);
    _current = snack;
    // A bar that was already replaced may still time out before its deferred deletion; the
    // identity check keeps it from dismissing its successor.
    connect(snack, &SnackBar::timedOut, this, [this, snack]() {
        if (_current == snack) {
            hideCurrent();
        }
    });
    // Geometry is set before show(), so the bar first appears at its final place.
    place();
    snack->show();
    snack->raise();
    // Its time counts from here: making and showing it can take long on a busy machine.
    snack->start();
    emit snackShown(snack);
    return snack;
}

// Takes the visible message away; the queue waits.
void ScaffoldMessenger::hide() {
    if (SnackBar* snack = _current) {
        // _current is cleared first, and deleteLater is used because this can run inside the bar's
        // own timedOut emission.
        _current = nullptr;
        snack->hide();
        snack->deleteLater();
    }
}

// Takes the visible message away and lets the next queued one show.
void ScaffoldMessenger::hideCurrent() {
    hide();
    // Only one queued entry is taken; the rest advance one at a time, each on the previous bar's
    // timeout.
    if (!_current && !_queue.isEmpty()) {
        const auto [message, options] = _queue.takeFirst();
        present(message, options);
    }
}

void ScaffoldMessenger::place() {
    SnackBar* snack = _current;
    if (!snack) {
        return;
    }
    // Example: a 500 px host gives width min(600, 468) = 468 and x = 16; a 1000 px host gives
    // width 600 and x = 200. The bar's bottom sits 16 px above the host's bottom.
    const int width = std::min(maxWidth, _host->width() - 2 * margin);
    // The word-wrapped label lets the bar report a height for a given width. When it reports none
    // (not positive), the size hint's height is used.
    const int height = snack->heightForWidth(width) > 0 ? snack->heightForWidth(width)
                                                        : snack->sizeHint().height();
    snack->setGeometry((_host->width() - width) / 2, _host->height() - margin - height, width,
                       height);
}

bool ScaffoldMessenger::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) {
        // Keeps the bar centred and at the bottom as the host resizes. The event is still passed
        // on, never consumed.
        place();
    }
    return QObject::eventFilter(watched, event);
}

void showAppSnack(const QWidget* context, const QString& message, const SnackOptions& options) {
    // The messenger is found through the property attached by its constructor.
    if (ScaffoldMessenger* messenger = ScaffoldMessenger::of(context)) {
        messenger->showSnack(message, options);
        return;
    }
    showGlobalSnack(message, options);
}

void showGlobalSnack(const QString& message, const SnackOptions& options) {
    if (ScaffoldMessenger* messenger = scaffoldMessengerKey) {
        messenger->showSnack(message, options);
    }
}
