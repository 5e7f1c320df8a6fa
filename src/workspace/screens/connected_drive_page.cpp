/*
 * Builds the screen that shows which site is connected and lets the user switch to another one.
 * The constructor lays out two centred plain-text labels above an outlined button, and then fills
 * the labels once from the drive service. The button's click starts a coroutine that pushes the
 * drive-connect page and waits for it to be popped. When that page reports a switch and this
 * screen is still alive, showConnection reads the service again, so the labels follow the new
 * site.
 */
#include "workspace/screens/connected_drive_page.h"

#include "core/localization/s.h"
#include "core/ui/app_button.h"
#include "core/ui/navigator.h"
#include "core/ui/theme_ext.h"
#include "drive/webdav_service.h"
#include "workspace/screens/drovi_colors.h"
#include "workspace/screens/drovi_drive_connect_page.h"

#include <QLabel>
#include <QVBoxLayout>

ConnectedDrivePage::ConnectedDrivePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connectedDrivePage"));
    const ThemeData& theme = ThemeExt::theme(this);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    _site = new QLabel;
    _site->setObjectName(QStringLiteral("connectedSite"));
    // Plain text, so a site label holding markup characters is shown as typed rather than
    // interpreted.
    _site->setTextFormat(Qt::PlainText);
    _site->setAlignment(Qt::AlignCenter);
    _site->setFont(theme.textFont(20, QFont::Bold));
    column->addWidget(_site);
    _address = new QLabel;
    _address->setObjectName(QStringLiteral("connectedAddress"));
    _address->setTextFormat(Qt::PlainText);
    _address->setAlignment(Qt::AlignCenter);
    column->addWidget(_address);
    column->addSpacing(12);
    auto* switchSite = AppButton::outlined(S::of(this).get(QStringLiteral("droviSwitchSite")),
                                           DroviColors::accent, QStringLiteral("swap_horiz"));
    switchSite->setObjectName(QStringLiteral("switchSite"));
    connect(switchSite, &QPushButton::clicked, this, [this] {
        // The lambda is called at once and receives `self` as a parameter rather than as a
        // capture. Parameters are copied into the coroutine frame, while captures would belong to
        // the lambda object, which is gone once the first co_await suspends.
        [](ConnectedDrivePage* self) -> QCoro::Task<void> {
            const ScreenGuard guard(self);
            Navigator* navigator = Navigator::of(self);
            if (!navigator) {
                co_return;
            }
            const QVariant switched = co_await navigator->push(
                new DroviDriveConnectPage(DroviDriveConnectPage::Opener::driveBrowser));
            // The guard is checked after the await, before `self` is touched again; a page popped
            // without a true result leaves the labels as they were.
            if (guard && switched.toBool()) {
                self->showConnection();
            }
        }(this);
    });
    column->addWidget(switchSite, 0, Qt::AlignHCenter);
    column->addStretch(2);
    showConnection();
}

void ConnectedDrivePage::showConnection() {
    const WebDAVService& drive = WebDAVService::instance();
    // An absent label or host clears the text rather than leaving the previous site's.
    _site->setText(drive.label().value_or(QString()));
    _address->setText(drive.host().value_or(QString()));
}
