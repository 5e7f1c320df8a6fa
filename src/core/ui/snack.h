#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>
#include <utility>

class QLabel;

// Options of a transient message. No background: the theme's colour for such messages; no
// duration: 4 seconds for an error, 3 otherwise. The error flag changes nothing else.
struct SnackOptions {
    std::optional<QColor> background;
    std::optional<std::chrono::milliseconds> duration;
    bool isError = false;

    // Builders, since GCC warns on designated initialisers that leave members out:
    // showAppSnack(this, text, SnackOptions().withBackground(red)).
    SnackOptions withBackground(const QColor& color) const {
        SnackOptions o = *this;
        o.background = color;
        return o;
    }
    SnackOptions withDuration(std::chrono::milliseconds value) const {
        SnackOptions o = *this;
        o.duration = value;
        return o;
    }
    SnackOptions asError(bool error = true) const {
        SnackOptions o = *this;
        o.isError = error;
        return o;
    }
};

// One floating transient message, in the theme's colours for such messages unless it is given
// a background of its own.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    SnackBar(const QString& message, std::optional<QColor> background,
             std::chrono::milliseconds duration, QWidget* parent);

    QString message() const { return _message; }
    QColor background() const;
    std::chrono::milliseconds duration() const { return _duration; }
    // Starts its time; timedOut follows once it has run out.
    void start();

signals:
    void timedOut();

private:
    QString _message;
    std::optional<QColor> _background;
    std::chrono::milliseconds _duration;
    QTimer _timer;
};

// The message area of a window: shows one floating message at a time near its bottom edge,
// above the screens. Messages can also wait their turn behind the visible one.
class ScaffoldMessenger : public QObject {
    Q_OBJECT
public:
    explicit ScaffoldMessenger(QWidget* host);
    ~ScaffoldMessenger() override;

    // The message area that encloses `context`, or none.
    static ScaffoldMessenger* of(const QWidget* context);

    // Dismisses the visible message at once and shows this one.
    SnackBar* showSnack(const QString& message, const SnackOptions& options = {});
    // Shows this message once the visible one and those queued before it are gone; at once
    // when none is visible.
    void queueSnack(const QString& message, const SnackOptions& options = {});
    void hideCurrent();
    SnackBar* current() const { return _current; }
    qsizetype queued() const { return _queue.size(); }

    static std::chrono::milliseconds durationFor(const SnackOptions& options);

signals:
    void snackShown(SnackBar* snack);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    SnackBar* present(const QString& message, const SnackOptions& options);
    void hide();

    QWidget* _host;
    QPointer<SnackBar> _current;
    QList<std::pair<QString, SnackOptions>> _queue;
};

// The root's message area, set while the root exists.
extern QPointer<ScaffoldMessenger> scaffoldMessengerKey;

// Shows a transient message in the message area around `context`; with none around it, the
// root's (showGlobalSnack). Returns at once.
void showAppSnack(const QWidget* context, const QString& message, const SnackOptions& options = {});
// The same through the root's message area; nothing happens before the root exists.
void showGlobalSnack(const QString& message, const SnackOptions& options = {});
