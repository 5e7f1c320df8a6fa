/*
 * Shows a centred Spinner on a waiting page in a stacked layout, and the constructor starts
 * restore() at once. restore awaits the drive service's init, then builds the site list page, adds
 * it to the stack, makes it current, sets ready and emits becameReady. An init failure that is a
 * std::exception is only logged, so the page still follows. Spinner animates only while shown.
 */
#include "core/app/drovi_main_container.h"

#include "core/app/screen_slots.h"
#include "core/app_error.h"
#include "core/console.h"
#include "core/ui/navigator.h"
#include "core/ui/theme_ext.h"

#include "drive/webdav_service.h"

#include <QPainter>
#include <QStackedLayout>
#include <QTimerEvent>
#include <QVBoxLayout>

DroviMainContainer::DroviMainContainer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("droviMainContainer"));
    _layout = new QStackedLayout(this);
    auto* waiting = new QWidget(this);
    auto* center = new QVBoxLayout(waiting);
    _spinner = new Spinner(waiting);
    center->addWidget(_spinner, 0, Qt::AlignCenter);
    _layout->addWidget(waiting);
    restore();
}

void DroviMainContainer::restore() {
    // The coroutine lambda is invoked at once with this and its task is not awaited, so the
    // constructor returns while init is still pending.
    [](DroviMainContainer* self) -> QCoro::Task<void> {
        const ScreenGuard guard(self);
        try {
            co_await WebDAVService::instance().init();
        } catch (const std::exception& error) {
            // The restore has no failure path of its own: the home opens without a connection.
            Console::line(QStringLiteral("Drive connection not restored: ") + errorText(error));
        }
        // After the await, self is touched only while the guard still tests true.
        if (!guard) {
            co_return;
        }
        self->_ready = true;
        self->_content = makeSiteListPage();
        self->_layout->addWidget(self->_content);
        self->_layout->setCurrentWidget(self->_content);
        emit self->becameReady();
    }(this);
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(40, 40);
}

void Spinner::showEvent(QShowEvent* event) {
    if (!_timer) {
        // A 16 ms tick at 6 degrees per tick gives 60 ticks, about one second, per full turn; the
        // check keeps a repeated show from starting a second timer.
        _timer = startTimer(16);
    }
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    if (_timer) {
        killTimer(_timer);
        _timer = 0;
    }
    QWidget::hideEvent(event);
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() == _timer) {
        _angle = (_angle + 6) % 360;
        update();
    }
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ThemeExt::primary(this), 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // The 4-pixel inset keeps the 4-pixel pen inside the widget: a 40×40 widget draws on a 32×32
    // ring.
    const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Qt arc angles are in sixteenths of a degree with positive counter-clockwise, so the negated
    // angle turns the 270-degree arc clockwise.
    painter.drawArc(ring, -_angle * 16, 270 * 16);
}
