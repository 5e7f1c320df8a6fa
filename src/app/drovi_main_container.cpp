/*
 * Shows a waiting page with a spinner as the stack's first page. `restore` starts a coroutine that
 * awaits the drive connection's `init`, then adds the site list and switches to it.
 */
#include "app/drovi_main_container.h"

#include "app/screen_slots.h"
#include "core/app_error.h"
#include "core/console.h"
#include "core/ui/navigator.h"
#include "core/ui/theme_ext.h"

#include "drive/webdav_service.h"

#include <QStackedLayout>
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
    // The coroutine starts at once and its task is not kept, so it runs on by itself after the
    // constructor returns.
    [](DroviMainContainer* self) -> QCoro::Task<void> {
        const ScreenGuard guard(self);
        try {
            co_await WebDAVService::instance().init();
        } catch (const std::exception& error) {
            // The restore has no failure path of its own: the home opens without a connection.
            Console::line(QStringLiteral("Drive connection not restored: ") + errorText(error));
        }
        // A false guard after the await means the container must not be touched any more.
        if (!guard) {
            co_return;
        }
        // This point is reached even after a failed `init`, so the home becomes ready and shows
        // the site list either way.
        self->_ready = true;
        self->_content = makeSiteListPage();
        self->_layout->addWidget(self->_content);
        self->_layout->setCurrentWidget(self->_content);
    }(this);
}
