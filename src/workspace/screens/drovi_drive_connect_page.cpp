/*
 * Lists the user's sites as cards, and from each card mounts the site as a local folder, opens a
 * sheet of options for a mounted one, or connects to it and opens the drive browser; it also
 * toggles launch at login and signs out. The screen's state (`_loading`, `_error`, `_touchpoints`,
 * `_connectingId`, `_mountingId`, `_unmountingIds`, `_signingOut`, `_launchAtLogin`) lives in
 * members, and every change ends in `_rebuild`, which redraws the header and picks the body's page
 * from that state. The coroutines hold a `ScreenGuard` and check it after each await, so a screen
 * that has gone is never touched. The widgets `_rebuild` reaches must exist first, which is why
 * the constructor builds the header and the body before it calls `_rebuild`.
 */
#include "workspace/screens/drovi_drive_connect_page.h"

#include "core/app_error.h"
#include "core/flavor_config.h"
#include "core/localization/s.h"
#include "core/stores/profile_store.h"
#include "core/ui/app_button.h"
#include "core/ui/click_task.h"
#include "core/ui/dialogs.h"
#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/pull_to_refresh.h"
#include "core/ui/selectable_text_dialog.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "core/ui/transparent_scroll.h"
#include "drive/agent_prompt.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "drive/website_service.h"
#include "workspace/launch_at_login_service.h"
#include "workspace/mount_restore_service.h"
#include "workspace/screens/drovi_colors.h"
#include "workspace/screens/drovi_dashboard_page.h"
#include "workspace/screens/mounted_site_sheet.h"
#include "workspace/screens/site_card.h"
#include "workspace/sign_out_service.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace {
// Takes the colour by value, so the caller's colour keeps its alpha; `alpha` runs from 0 to 255,
// so `withAlpha(Qt::white, 200)` gives white at about 78% opacity.
QColor withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

// Plain text format, so a site title, an email or an error text containing markup-like characters
// is shown as written.
QLabel* plainLabel(const QString& objectName, const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A click closes the dialog with `value`; `confirmRotation` and `_logout` read that value back
// from `showAppDialog`.
QPushButton* dialogButton(AppDialog* dialog, QPushButton* button, const QVariant& value) {
    QObject::connect(button, &QPushButton::clicked, dialog,
                     [dialog, value] { dialog->closeWith(value); });
    return button;
}

// Copies the title label's current font so only its weight changes and its size and family stay.
void boldTitle(AppDialog* dialog) {
    QFont font = dialog->titleLabel()->font();
    font.setWeight(QFont::Bold);
    dialog->titleLabel()->setFont(font);
}

// The text of the failure that ends `task`, or none when it completes.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<void> task) {
    // Lets a caller await a step without a try block and check its guard afterwards; only failures
    // derived from `std::exception` become text, others pass through.
    try {
        co_await std::move(task);
    } catch (const std::exception& failure) {
        co_return errorText(failure);
    }
    co_return std::nullopt;
}

// The connected drive's credentials, for the mount of the site `pageId`. Built outside the
// coroutines: GCC 12 mishandles braced temporaries inside a coroutine body.
DriveCredentials connectedCredentials(const QString& pageId) {
    // A host, user name or token the client does not hold becomes an empty string in the
    // credentials.
    const WebDAVService& drive = WebDAVService::instance();
    return {pageId, drive.host().value_or(QString()), drive.username().value_or(QString()),
            drive.token().value_or(QString())};
}

// The text that follows "Copy" in the mount error dialog.
const QString errorCopiedText = QStringLiteral("Error details copied");
} // namespace

// The header and the body create the widgets `_rebuild` writes to, so they come before it; the
// site list and the launch-at-login state then load side by side, and each one redraws through
// `_rebuild` when it ends.
DroviDriveConnectPage::DroviDriveConnectPage(Opener opener, QWidget* parent)
    : QWidget(parent), _opener(opener) {
    setObjectName(QStringLiteral("droviDriveConnectPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(0);
    column->addWidget(_header());
    column->addWidget(_body(), 1);
    _rebuild();
    startClickTask(this, _load());
    startClickTask(this, _loadLaunchAtLogin());
}

// Looks the key up in the strings of this widget's current language.
QString DroviDriveConnectPage::_t(const QString& key) const {
    return S::of(this).get(key);
}

// Drawing

void DroviDriveConnectPage::paintEvent(QPaintEvent*) {
    // Fills the whole widget from top to bottom, so the gradient stretches with the height on
    // every resize.
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, DroviColors::gradientTop);
    gradient.setColorAt(1, DroviColors::gradientBottom);
    painter.fillRect(rect(), gradient);
}

QWidget* DroviDriveConnectPage::_header() {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(6);

    // The top row: the email chip on the left, a stretch, then the launch-at-login and logout
    // buttons on the right.
    auto* row = new QHBoxLayout;
    _chip = new QWidget;
    _chip->setObjectName(QStringLiteral("emailChip"));
    // A plain QWidget paints its style sheet's background only with this attribute, so without it
    // the chip would have no pill.
    _chip->setAttribute(Qt::WA_StyledBackground);
    _chip->setStyleSheet(QStringLiteral("#emailChip { background-color: rgba(255,255,255,0.12);"
                                        " border-radius: 14px; }"));
    auto* chipRow = new QHBoxLayout(_chip);
    chipRow->setContentsMargins(8, 4, 12, 4);
    chipRow->setSpacing(6);
    chipRow->addWidget(Icons::label(QStringLiteral("account_circle"), 18, Qt::white));
    _email = plainLabel(QStringLiteral("email"));
    _email->setStyleSheet(QStringLiteral("color: white;"));
    chipRow->addWidget(_email);
    row->addWidget(_chip);
    row->addStretch(1);
    // The style's own hover panel is white and would hide the white icons on the dark ground.
    header->setStyleSheet(QStringLiteral(
        "QToolButton { background: transparent; border: none; border-radius: 18px; padding: 6px; }"
        "QToolButton:hover { background-color: rgba(255,255,255,0.12); }"));

    // Its icon and tooltip are set by `_rebuild` and `_retranslate`, which follow `_launchAtLogin`
    // and the language.
    _launchButton = new QToolButton;
    _launchButton->setObjectName(QStringLiteral("launchAtLoginButton"));
    _launchButton->setAutoRaise(true);
    _launchButton->setIconSize(QSize(24, 24));
    _launchButton->setCursor(Qt::PointingHandCursor);
    connect(_launchButton, &QToolButton::clicked, this,
            [this] { startClickTask(this, _toggleLaunchAtLogin()); });
    row->addWidget(_launchButton);

    _logoutButton = new QToolButton;
    _logoutButton->setObjectName(QStringLiteral("logoutButton"));
    _logoutButton->setAutoRaise(true);
    _logoutButton->setIconSize(QSize(24, 24));
    _logoutButton->setCursor(Qt::PointingHandCursor);
    // The red tint under the mouse is the icon's active look.
    QIcon logout = Icons::icon(QStringLiteral("logout"), withAlpha(Qt::white, 200), 24);
    const QIcon red = Icons::icon(QStringLiteral("logout"), DroviColors::error, 24);
    // Each size of the red icon becomes the Active-mode pixmap of the same size, so the red shows
    // at any size the button asks for.
    for (const QSize& size : red.availableSizes()) {
        logout.addPixmap(red.pixmap(size), QIcon::Active);
    }
    // Kept so `_rebuild` can put the icon back after a failed sign-out cleared it for the spinner.
    _logoutIcon = logout;
    // The spinner sits inside the button through its own layout, centred, and `_rebuild` shows it
    // only while `_signingOut` holds, in place of the icon.
    auto* inside = new QHBoxLayout(_logoutButton);
    inside->setContentsMargins(0, 0, 0, 0);
    _logoutSpinner = new Spinner(nullptr, 22, Qt::white);
    _logoutSpinner->setObjectName(QStringLiteral("logoutSpinner"));
    inside->addWidget(_logoutSpinner, 0, Qt::AlignCenter);
    connect(_logoutButton, &QToolButton::clicked, this,
            [this] { startClickTask(this, _logout()); });
    row->addWidget(_logoutButton);
    column->addLayout(row);

    auto* circle = new QLabel;
    circle->setObjectName(QStringLiteral("cloudIcon"));
    circle->setFixedSize(64, 64);
    circle->setAlignment(Qt::AlignCenter);
    circle->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 32px;")
                              .arg(withAlpha(DroviColors::accent, 50).name(QColor::HexArgb)));
    circle->setPixmap(Icons::icon(QStringLiteral("cloud"), DroviColors::accent, 34).pixmap(34, 34));
    column->addWidget(circle, 0, Qt::AlignHCenter);
    auto* title = plainLabel(QStringLiteral("title"), QStringLiteral("Quelta Drovi"));
    title->setFont(theme.textFont(22, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    _subtitle = plainLabel(QStringLiteral("subtitle"));
    _subtitle->setFont(theme.textFont(11));
    _subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.72);"));
    _subtitle->setAlignment(Qt::AlignCenter);
    _subtitle->setWordWrap(true);
    column->addWidget(_subtitle);
    return header;
}

// Builds one centred message page and hands back its title, body and button through the
// out-parameters; the button always reruns `_load`, so the error view's Retry and the empty view's
// Refresh act alike.
QWidget* DroviDriveConnectPage::_message(const QString& objectName, const QString& icon,
                                         QLabel** title, QLabel** body, QPushButton** button) {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* view = new QWidget;
    view->setObjectName(objectName);
    auto* column = new QVBoxLayout(view);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(Icons::label(icon, 56, withAlpha(Qt::white, 180)), 0, Qt::AlignHCenter);
    *title = plainLabel(QStringLiteral("messageTitle"));
    (*title)->setFont(theme.textFont(15, QFont::Bold));
    (*title)->setStyleSheet(QStringLiteral("color: white;"));
    (*title)->setAlignment(Qt::AlignCenter);
    (*title)->setWordWrap(true);
    column->addWidget(*title);
    *body = plainLabel(QStringLiteral("messageBody"));
    (*body)->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.72);"));
    (*body)->setAlignment(Qt::AlignCenter);
    (*body)->setWordWrap(true);
    (*body)->setMaximumWidth(520);
    column->addWidget(*body, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    *button = AppButton::outlined(QString(), Qt::white);
    (*button)->setObjectName(QStringLiteral("messageButton"));
    (*button)->setMinimumWidth(140);
    connect(*button, &QPushButton::clicked, this, [this] { startClickTask(this, _load()); });
    column->addWidget(*button, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return view;
}

QWidget* DroviDriveConnectPage::_body() {
    // The stack holds four pages: loading, error, empty and the card list; `_rebuild` picks one of
    // them.
    _stack = new QStackedWidget;
    _stack->setObjectName(QStringLiteral("body"));

    _loadingView = new QWidget;
    _loadingView->setObjectName(QStringLiteral("loadingView"));
    auto* spinnerColumn = new QVBoxLayout(_loadingView);
    spinnerColumn->addWidget(new Spinner(nullptr, 40, Qt::white), 0, Qt::AlignCenter);
    _stack->addWidget(_loadingView);

    _errorView = _message(QStringLiteral("errorView"), QStringLiteral("wifi_off"), &_errorTitle,
                          &_errorBody, &_retry);
    _stack->addWidget(_errorView);
    _emptyView = _message(QStringLiteral("emptyView"), QStringLiteral("web_asset_off"),
                          &_emptyTitle, &_emptyBody, &_refresh);
    _stack->addWidget(_emptyView);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("siteColumn"));
    _cardColumn = new QVBoxLayout(content);
    _cardColumn->setContentsMargins(0, 8, 0, 24);
    _cardColumn->setSpacing(10);
    // The trailing stretch keeps the cards at the top; `_rebuildCards` inserts every card before
    // it at `count() - 1`.
    _cardColumn->addStretch(1);
    QScrollArea* scroll = transparentScroll(content);
    scroll->setObjectName(QStringLiteral("siteList"));
    // The scroll area goes inside the pull wrapper, and a pull reruns `_load`; the wrapper, not
    // the scroll area, is the page added to the stack.
    _pull = new PullToRefresh(scroll, [this]() -> QCoro::Task<void> { return _load(); });
    _pull->setIndicatorColor(Qt::white);
    _listView = _pull;
    _listView->setObjectName(QStringLiteral("listView"));
    _stack->addWidget(_listView);
    return _stack;
}

// Sets every translated text, so a rebuild after a language change shows the new strings.
void DroviDriveConnectPage::_retranslate() {
    _launchButton->setToolTip(_t(QStringLiteral("droviLaunchAtLogin")));
    _logoutButton->setToolTip(_t(QStringLiteral("settingsLogout")));
    _subtitle->setText(_t(QStringLiteral("droviPickSite")));
    _errorTitle->setText(_t(QStringLiteral("droviLoadSitesFailed")));
    _retry->setText(_t(QStringLiteral("droviRetry")));
    _emptyTitle->setText(_t(QStringLiteral("droviNoSites")));
    _emptyBody->setText(_t(QStringLiteral("droviNoSitesBody")));
    _refresh->setText(_t(QStringLiteral("droviRefresh")));
}

// Picks the body by priority: loading, then error, then no sites, then the list. A reload after an
// error shows the spinner, because `_load` resets `_error` and sets `_loading` before its first
// rebuild.
void DroviDriveConnectPage::_rebuild() {
    _retranslate();
    const std::optional<Profile> profile = ProfileStore::instance().profile();
    // A missing profile or a missing email gives an empty text, which hides the chip.
    const QString email = profile ? profile->email.value_or(QString()).trimmed() : QString();
    _email->setText(email);
    _chip->setVisible(!email.isEmpty());

    _launchButton->setIcon(
        _launchAtLogin ? Icons::icon(QStringLiteral("rocket_launch"), DroviColors::accent, 24)
                       : Icons::icon(QStringLiteral("rocket_launch"), withAlpha(Qt::white, 140), 24,
                                     Icons::Style::outlined));
    _launchButton->setProperty("on", _launchAtLogin);
    // While a sign-out runs, the button is disabled so a second click cannot start another
    // sign-out sequence.
    _logoutButton->setEnabled(!_signingOut);
    _logoutButton->setIcon(_signingOut ? QIcon() : _logoutIcon);
    _logoutSpinner->setVisible(_signingOut);

    if (_loading) {
        _stack->setCurrentWidget(_loadingView);
    } else if (_error) {
        _errorBody->setText(*_error);
        _stack->setCurrentWidget(_errorView);
    } else if (_touchpoints.isEmpty()) {
        _stack->setCurrentWidget(_emptyView);
    } else {
        _stack->setCurrentWidget(_listView);
    }
    _rebuildCards();
}

void DroviDriveConnectPage::_rebuildCards() {
    // Only `_load` marks the cards stale, after it fetches sites; every other rebuild just
    // restyles the existing cards in the loop below.
    if (_cardsStale) {
        _cardsStale = false;
        // The cards change in their hidden column, which then appears with them at once: each
        // card shown or removed on its own would ask the window system where the pointer is.
        QWidget* column = _cardColumn->parentWidget();
        // The column's visibility is remembered so it comes back as it was, hidden or not.
        const bool shown = !column->isHidden();
        column->hide();
        // The old cards are deleted along with their connections, and new ones are built from
        // `_touchpoints` in the same order.
        qDeleteAll(_cards);
        _cards.clear();
        for (const Page& page : _touchpoints) {
            auto* card = new SiteCard(page, [this](const QString& key) { return _t(key); });
            // The card is captured and its page is read at tap time: a mounted site opens its
            // options, any other site starts a mount.
            connect(card, &SiteCard::cardTapped, this, [this, card] {
                const Page page = card->page();
                if (DesktopMountService::instance().isMountedPage(page.id)) {
                    showMountedSiteOptions(page);
                } else {
                    startClickTask(this, _mount(page));
                }
            });
            connect(card, &SiteCard::mountPressed, this,
                    [this, card] { startClickTask(this, _mount(card->page())); });
            connect(card, &SiteCard::mountedPressed, this,
                    [this, card] { showMountedSiteOptions(card->page()); });
            _cardColumn->insertWidget(_cardColumn->count() - 1, card);
            _cards.append(card);
        }
        column->setVisible(shown);
    }
    // Each card's look comes from four flags: mounted, being connected, being mounted, being
    // unmounted.
    const DesktopMountService& mounts = DesktopMountService::instance();
    for (SiteCard* card : std::as_const(_cards)) {
        const QString& id = card->page().id;
        card->setLook({mounts.isMountedPage(id), _connectingId == id, _mountingId == id,
                       _unmountingIds.contains(id)});
    }
}

// Loading and the restore of the mounts

QCoro::Task<void> DroviDriveConnectPage::_load() {
    // The guard turns false once the screen is destroyed, so each step after an await checks it
    // before writing to members.
    const ScreenGuard guard(this);
    _loading = true;
    _error.reset();
    _rebuild();
    try {
        QList<Page> pages = co_await WebsiteService::fetchTouchpoints();
        if (!guard) {
            co_return;
        }
        // The new list marks the cards stale, so the next `_rebuild` builds them again from it.
        _touchpoints = std::move(pages);
        _cardsStale = true;
        _loading = false;
        _rebuild();
        // The restore starts only once the list is on screen, and it reads the ids of the sites
        // just fetched.
        co_await _restoreMounts();
    } catch (const std::exception& failure) {
        if (!guard) {
            co_return;
        }
        _error = errorText(failure);
        _loading = false;
        _rebuild();
    }
}

QCoro::Task<void> DroviDriveConnectPage::_restoreMounts() {
    // One restore at a time: a pull during a restore finds the sites mounted by then.
    if (_restoring) {
        co_return;
    }
    const ScreenGuard guard(this);
    _restoring = true;
    // The ids of the sites now listed are handed to the restore service.
    QSet<QString> listed;
    for (const Page& page : std::as_const(_touchpoints)) {
        listed.insert(page.id);
    }
    // Declared after `guard`, so it is destroyed first on every exit, while the guard can still
    // tell whether the screen exists; it clears `_restoring` only then.
    struct Done {
        const ScreenGuard& guard;
        DroviDriveConnectPage* self;
        ~Done() {
            if (guard) {
                self->_restoring = false;
            }
        }
    } done{guard, this};

    const MountRestoreService::Outcome outcome = co_await MountRestoreService::restore(listed);
    if (!guard) {
        co_return;
    }
    // A stop failure is shown as an error; otherwise the screen redraws only when mounts were
    // asked for, so the cards take the new mounted look.
    if (outcome.stopFailure) {
        _showError(*outcome.stopFailure);
    } else if (outcome.mountsAsked) {
        _rebuild();
    }
}

// Launch at login

QCoro::Task<void> DroviDriveConnectPage::_loadLaunchAtLogin() {
    const ScreenGuard guard(this);
    // An empty answer means the state is unknown.
    const std::optional<bool> enabled = co_await LaunchAtLoginService::isEnabled();
    // Unknown, the button stays as it is.
    if (enabled && guard) {
        _launchAtLogin = *enabled;
        _rebuild();
    }
}

QCoro::Task<void> DroviDriveConnectPage::_toggleLaunchAtLogin() {
    const ScreenGuard guard(this);
    // The target is taken before the await, and `_launchAtLogin` changes only after a successful
    // set, so a failing set leaves the button as it was.
    const bool target = !_launchAtLogin;
    const std::optional<QString> failure =
        co_await failureOf(LaunchAtLoginService::setEnabled(target));
    if (!guard) {
        co_return;
    }
    if (failure) {
        _showError(*failure);
        co_return;
    }
    _launchAtLogin = target;
    _rebuild();
    showAppSnack(this, _t(target ? QStringLiteral("droviLaunchAtLoginOn")
                                 : QStringLiteral("droviLaunchAtLoginOff")));
}

// Mounting

void DroviDriveConnectPage::_showMountNotice() {
    // Through the root's message area, which a sign-out leaves in place; long enough to read.
    if (const std::optional<QString> notice = DesktopMountService::instance().takeNotice()) {
        showGlobalSnack(*notice, SnackOptions().withDuration(std::chrono::seconds(10)));
    }
}

// Every error shown here is logged first, then shown in a red snack.
void DroviDriveConnectPage::_showError(const QString& message) {
    logActionFailure(message);
    showAppSnack(this, message, SnackOptions().withBackground(DroviColors::error));
}

QCoro::Task<void> DroviDriveConnectPage::_mount(Page page) {
    // One mount at a time from this screen: a tap while one is under way starts nothing.
    if (_mountStarting || _mountingId) {
        co_return;
    }
    const ScreenGuard guard(this);
    _mountStarting = true;
    DesktopMountService& mounts = DesktopMountService::instance();
    QList<MountBlocker> blockers;
    try {
        // The blockers are checked before anything is marked as mounting; a failure of this check
        // goes to the copyable error dialog.
        blockers = co_await mounts.blockers();
    } catch (const std::exception& failure) {
        if (guard) {
            _mountStarting = false;
            showMountError(errorText(failure));
        }
        co_return;
    }
    if (!guard) {
        co_return;
    }
    // Cleared before the blocker checks, so their early returns leave no stale flag. When both
    // blockers are present, only the first one's message appears.
    _mountStarting = false;
    if (blockers.contains(MountBlocker::rcloneMissing)) {
        _showError(_t(QStringLiteral("droviMountNeedsRclone")));
        co_return;
    }
    if (blockers.contains(MountBlocker::fuseMissing)) {
        _showError(_t(QStringLiteral("droviMountNeedsFuse")));
        co_return;
    }
    // From here until the end of the coroutine, this card shows as mounting and any other mount
    // request is ignored, including while the rotation dialog is open.
    _mountingId = page.id;
    _rebuild();

    bool failed = false;
    std::optional<CloudDriveFailure> kind;
    QString message;
    try {
        // Credentials are resolved first, then the mount starts; on success the site's options
        // sheet opens, followed by any notice the mount service has.
        const DriveCredentials credentials = co_await CloudDriveService::resolve(page.id);
        co_await mounts.mountSite(credentials);
        if (guard) {
            showMountedSiteOptions(page);
            _showMountNotice();
        }
    } catch (const CloudDriveException& failure) {
        failed = true;
        kind = failure.failure();
        message = failure.message();
    } catch (const std::exception& failure) {
        failed = true;
        message = errorText(failure);
    }
    // Three outcomes: needsRotation asks to generate a new token and mount again; any other kind
    // shows a snack; a failure with no kind opens the copyable dialog.
    if (failed && guard) {
        if (kind == CloudDriveFailure::needsRotation) {
            // `_mountRotating` sets and clears `_mountingId` itself, so the reset below finds it
            // already cleared when the second try ends.
            co_await _mountRotating(page, message);
        } else if (kind) {
            _showError(message);
        } else {
            showMountError(message);
        }
    }
    if (guard) {
        _mountingId.reset();
        _rebuild();
    }
}

// The second try after a failure: runs only when the user accepts, and resolves the credentials
// with the rotate flag set, so that a new token is generated.
QCoro::Task<void> DroviDriveConnectPage::_mountRotating(Page page, QString message) {
    const ScreenGuard guard(this);
    const bool yes = co_await confirmRotation(message);
    if (!yes || !guard) {
        co_return;
    }
    _mountingId = page.id;
    _rebuild();
    std::optional<QString> failure;
    try {
        const DriveCredentials credentials = co_await CloudDriveService::resolve(page.id, true);
        co_await DesktopMountService::instance().mountSite(credentials);
        if (guard) {
            showMountedSiteOptions(page);
            _showMountNotice();
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure && guard) {
        showMountError(*failure);
    }
    if (guard) {
        _mountingId.reset();
        _rebuild();
    }
}

// Cancel closes with false and Generate with true; the caller gets true only for a Bool true
// answer, and any other answer counts as no.
QCoro::Task<bool> DroviDriveConnectPage::confirmRotation(QString message) {
    auto* dialog = new AppDialog(this, _t(QStringLiteral("droviGenerateTokenTitle")));
    dialog->setObjectName(QStringLiteral("rotationDialog"));
    boldTitle(dialog);
    dialog->setMessage(message + QStringLiteral("\n\n") +
                       _t(QStringLiteral("droviGenerateTokenBody")));
    dialog->addAction(dialogButton(
        dialog, AppButton::text(_t(QStringLiteral("droviCancel")), ThemeExt::primary(this)),
        false));
    dialog->addAction(dialogButton(
        dialog, AppButton::filled(_t(QStringLiteral("droviGenerate")), DroviColors::accent), true));
    const QVariant answer = co_await showAppDialog(dialog);
    co_return answer.typeId() == QMetaType::Bool&& answer.toBool();
}

// The message is shown as selectable, copyable text; the guard captured by the copy action makes
// it show its snack only while the screen exists. The dialog is not awaited.
void DroviDriveConnectPage::showMountError(const QString& message) {
    auto* dialog = new SelectableTextDialog(this, _t(QStringLiteral("droviMountFailed")), message);
    dialog->setObjectName(QStringLiteral("mountErrorDialog"));
    boldTitle(dialog);
    const ScreenGuard guard(this);
    dialog->addCopyAction(QStringLiteral("Copy"), [this, guard] {
        if (guard) {
            showAppSnack(this, errorCopiedText);
        }
    });
    dialog->addAction(dialogButton(
        dialog, AppButton::filled(_t(QStringLiteral("droviCancel")), DroviColors::accent), false));
    showAppDialog(dialog);
}

void DroviDriveConnectPage::showMountedSiteOptions(const Page& page) {
    // The sheet lies over the window, not over the list, and stays when another screen takes
    // the list's place meanwhile (a connect that ends opens the drive browser). The list's own
    // actions then do nothing; the folder still opens, and a failure is told while the list is
    // still there.
    const QPointer<DroviDriveConnectPage> list(this);
    // Wraps a member coroutine so it runs on the screen only while the screen exists, with the
    // page captured by value at the time the sheet opens.
    const auto onList = [list, page](auto run) {
        return [list, page, run] {
            if (list) {
                startClickTask(list, run(*list, page));
            }
        };
    };
    MountedSiteSheet::Actions actions;
    actions.copyAgentPrompt = onList(std::mem_fn(&DroviDriveConnectPage::_copyAgentPrompt));
    actions.openFolder = [list, id = page.id] {
        startClickTask(list, DesktopMountService::instance().revealInFileManager(id));
    };
    // A lambda instead of `mem_fn`: `_connect` also takes the rotate flag, which is left at its
    // default here.
    actions.exploreInApp =
        onList([](DroviDriveConnectPage& shown, const Page& site) { return shown._connect(site); });
    actions.copyLocalPath = onList(std::mem_fn(&DroviDriveConnectPage::_copyLocalPath));
    actions.unmount = onList(std::mem_fn(&DroviDriveConnectPage::_unmount));
    auto* content = new MountedSiteSheet(
        page, [this](const QString& key) { return _t(key); }, actions);
    showAppBottomSheet(this, content);
    // `BottomSheet::of` can return null; the white panel is applied only when the sheet is found.
    if (BottomSheet* sheet = BottomSheet::of(content)) {
        // White in both themes, like the cards.
        sheet->panel()->setStyleSheet(QStringLiteral(
            "#bottomSheetPanel { background-color: white; border-top-left-radius: 24px;"
            " border-top-right-radius: 24px; }"));
    }
}

// Does nothing for a site without a local path; the domain becomes the prompt's site name, and the
// title is used in its place when the domain is empty.
QCoro::Task<void> DroviDriveConnectPage::_copyAgentPrompt(Page page) {
    const std::optional<QString> local = DesktopMountService::instance().localPathFor(page.id);
    if (!local) {
        co_return;
    }
    const QString domain = SiteCard::domainOf(page);
    AgentPrompt::Options options;
    options.localPath = *local;
    const QString text =
        AgentPrompt::build(domain, QLocale::languageToCode(S::of(this).locale().language()),
                           QString(), page.title, domain.isEmpty() ? page.title : domain, options);
    QGuiApplication::clipboard()->setText(text);
    showAppSnack(this, _t(QStringLiteral("droviAgentPromptCopied")));
}

// Like `_copyAgentPrompt`, it does nothing when the site has no local path.
QCoro::Task<void> DroviDriveConnectPage::_copyLocalPath(Page page) {
    const std::optional<QString> local = DesktopMountService::instance().localPathFor(page.id);
    if (!local) {
        co_return;
    }
    QGuiApplication::clipboard()->setText(*local);
    showAppSnack(this, _t(QStringLiteral("droviLocalPathCopied")));
}

// Several unmounts can run at once, so their ids go in a set and each card keeps its own
// unmounting look.
QCoro::Task<void> DroviDriveConnectPage::_unmount(Page page) {
    const ScreenGuard guard(this);
    _unmountingIds.insert(page.id);
    _rebuild();
    // For instance changes that could not reach the server yet: the user must know.
    const std::optional<QString> failure =
        co_await failureOf(DesktopMountService::instance().unmountSite(page.id));
    if (!guard) {
        co_return;
    }
    // The id is removed before the outcome is checked, so the card loses its unmounting look
    // whether or not the unmount failed.
    _unmountingIds.remove(page.id);
    if (failure) {
        _showError(*failure);
    } else {
        _showMountNotice();
    }
    _rebuild();
}

// Into the drive browser

QCoro::Task<void> DroviDriveConnectPage::_connect(Page page, bool rotate) {
    // Marks the card as connecting, connects with the site's title and id, and on success opens
    // the drive browser; the connecting state is not cleared on that path.
    const ScreenGuard guard(this);
    _connectingId = page.id;
    _rebuild();
    std::optional<CloudDriveFailure> kind;
    QString message;
    try {
        co_await CloudDriveService::connect(page.title, page.id, rotate);
        if (rotate) {
            // The new token stopped the old one, a mounted drive's included: the mount goes on
            // with the new one, which also uploads what the old one no longer could.
            const DriveCredentials connected = connectedCredentials(page.id);
            co_await DesktopMountService::instance().remountWith(connected);
        }
        if (guard) {
            _openDrive();
        }
        co_return;
    } catch (const CloudDriveException& failure) {
        kind = failure.failure();
        message = failure.message();
    } catch (const std::exception& failure) {
        message = errorText(failure);
    }
    if (!guard) {
        co_return;
    }
    // Cleared only on failure, before any dialog, so the card no longer shows as connecting while
    // the question or the snack is up.
    _connectingId.reset();
    _rebuild();
    // needsRotation asks whether to generate a new token; every other failure, with a kind or
    // without one, is shown as a snack.
    if (kind == CloudDriveFailure::needsRotation) {
        co_await _askRotation(page, message);
    } else {
        _showError(message);
    }
}

QCoro::Task<void> DroviDriveConnectPage::_askRotation(Page page, QString message) {
    const ScreenGuard guard(this);
    const bool yes = co_await confirmRotation(message);
    if (yes && guard) {
        // Runs the connect again with the rotate flag set; if that one also ends in needsRotation,
        // the user is asked once more.
        co_await _connect(page, true);
    }
}

// Does nothing when no navigator holds this screen.
void DroviDriveConnectPage::_openDrive() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        return;
    }
    // Back to the drive browser that opened this list; a list at the home replaces itself
    // (and the home around it), whatever lies beneath, such as the welcome screen after a
    // sign-up.
    if (_opener == Opener::driveBrowser && navigator->canPop()) {
        navigator->pop(QVariant(true));
    } else {
        // A new dashboard on tab 0 takes this screen's place in the navigator.
        navigator->replace(new DroviDashboardPage(0));
    }
}

// Sign-out

QCoro::Task<void> DroviDriveConnectPage::_logout() {
    // Asks for confirmation, then runs the whole sign-out sequence with the spinner showing, and
    // leaves for the welcome screen only when every step succeeded.
    const ScreenGuard guard(this);
    auto* dialog = new AppDialog(this, _t(QStringLiteral("settingsLogout")));
    dialog->setObjectName(QStringLiteral("logoutDialog"));
    boldTitle(dialog);
    dialog->setMessage(_t(QStringLiteral("authLogoutConfirm")));
    dialog->addAction(dialogButton(
        dialog, AppButton::text(_t(QStringLiteral("droviCancel")), ThemeExt::primary(this)),
        false));
    dialog->addAction(dialogButton(
        dialog, AppButton::filled(_t(QStringLiteral("settingsLogout")), DroviColors::error), true));
    const QVariant answer = co_await showAppDialog(dialog);
    // Goes on only for a Bool true answer, and only if the screen still exists after the dialog.
    if (!(answer.typeId() == QMetaType::Bool && answer.toBool()) || !guard) {
        co_return;
    }
    // Each step in turn; a failing one ends the sequence. The unmount may wait for uploads.
    _signingOut = true;
    _rebuild();
    const std::optional<QString> failure = co_await failureOf(SignOutService::signOut());
    if (!guard) {
        co_return;
    }
    // Cleared before the outcome is checked, so the logout button comes back on both paths.
    _signingOut = false;
    if (failure) {
        // The sequence ends at the failing step; the user stays signed in and is told why.
        _showError(*failure);
        _rebuild();
        co_return;
    }
    // After a successful sign-out, any mount notice is shown first; then the welcome screen
    // replaces every screen in the navigator.
    _showMountNotice();
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->pushAndRemoveAll(FlavorConfig::instance().values.welcome());
    }
}
