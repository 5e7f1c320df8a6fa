/*
 * Builds the drive browser page: an app bar with the site name, a tab body that holds the drive
 * listing, the Connect tab or settings, a bottom navigation bar, and a floating add button shown
 * only on the drive tab. State such as the current path, the listed items with a version counter,
 * the plan, the quota and the site shown lives on the page; rebuild() pushes it into the widgets.
 * loadDriveItems, refreshPlanAndQuota and switchDrive are coroutines that fetch, check the page
 * guard and the captured site, and only then write state and call rebuild. Tab bodies are rebuilt
 * only when the tab or theme changes, and the list model only when the item version changes.
 */
#include "workspace/screens/drovi_dashboard_page.h"

#include "core/app_error.h"
#include "core/console.h"
#include "core/localization/s.h"
#include "core/registry.h"
#include "core/ui/app_button.h"
#include "core/ui/card.h"
#include "core/ui/click_task.h"
#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/pull_to_refresh.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "drive/webdav_service.h"
#include "platform/url_opener.h"
#include "workspace/drovi_service.h"
#include "workspace/screens/drive_items_model.h"
#include "workspace/screens/drive_row_delegate.h"
#include "workspace/screens/drovi_colors.h"
#include "workspace/screens/drovi_connect_tab.h"
#include "workspace/screens/drovi_drive_connect_page.h"
#include "workspace/screens/elided_label.h"
#include "workspace/screens/file_editor_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <functional>

namespace {
// Shown in the strip while no drive user name is known.
const QString placeholderSite = QStringLiteral("yoursite.quelta.site");

// Plain text, so folder names and server values containing markup are shown as written.
QLabel* plainLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

DroviDashboardPage::DroviDashboardPage(int initialTab, QWidget* parent)
    : QWidget(parent), initialTab(initialTab), _currentTab(initialTab), _site(_siteShown()) {
    setObjectName(QStringLiteral("droviDashboardPage"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(_buildFrameTitle());
    _tabContent = new QWidget;
    _tabContent->setObjectName(QStringLiteral("tabBody"));
    _tabLayout = new QVBoxLayout(_tabContent);
    _tabLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(_tabContent, 1);
    root->addWidget(_buildNavigationBar());

    // A child of the page but outside its layout: it floats over the tab body and is positioned by
    // hand in _placeAddButton.
    _addButton = new QPushButton(QStringLiteral("+"), this);
    _addButton->setObjectName(QStringLiteral("addButton"));
    _addButton->setFixedSize(56, 56);
    _addButton->setCursor(Qt::PointingHandCursor);
    connect(_addButton, &QPushButton::clicked, this, [this] { showAddSheet(); });
    // Setting -1 defeats both caches, which compare against _currentTab, so the tab body and the
    // chrome are built again with the new theme.
    connect(&AppTheme::instance(), &AppTheme::changed, this, [this] {
        _builtTab = -1;
        _chromeTab = -1;
        _buildCurrentTab();
        rebuild();
    });
    _buildCurrentTab();
    rebuild();
    // Started only after the first rebuild, so the spinner and widgets exist when the listing
    // begins.
    startClickTask(this, _initDashboard());
}

DroviDashboardPage::~DroviDashboardPage() = default;

QString DroviDashboardPage::_t(const QString& key) const {
    return S::of(this).get(key);
}

QWidget* DroviDashboardPage::_buildFrameTitle() {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("dashboardAppBar"));
    bar->setAutoFillBackground(true);
    _frameBar = bar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(10);
    // Drawn in the bar's foreground, which it takes from the bar.
    row->addWidget(Icons::label(QStringLiteral("cloud_done"), 26));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = plainLabel(QStringLiteral("Quelta Drovi"));
    title->setObjectName(QStringLiteral("dashboardTitle"));
    title->setFont(theme.textFont(13, QFont::Bold));
    titles->addWidget(title);
    auto* site = new ElidedLabel;
    site->setObjectName(QStringLiteral("dashboardSite"));
    site->setFont(theme.textFont(9));
    _siteName = site;
    titles->addWidget(site);
    row->addLayout(titles, 1);
    // Each button is recorded with its icon name so that _styleFrame can repaint the icons in the
    // app bar's foreground colour.
    const auto action = [&](const QString& icon, const QString& name) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        _frameActions.append({button, icon});
        row->addWidget(button);
        return button;
    };
    QToolButton* swap = action(QStringLiteral("swap_horiz"), QStringLiteral("switchSiteButton"));
    swap->setToolTip(_t(QStringLiteral("droviSwitchSite")));
    connect(swap, &QToolButton::clicked, this, [this] { startClickTask(this, switchDrive()); });
    QToolButton* refresh = action(QStringLiteral("refresh"), QStringLiteral("refreshButton"));
    // Only the drive tab has anything to refresh here.
    connect(refresh, &QToolButton::clicked, this, [this] {
        if (_currentTab == 0) {
            startClickTask(this, loadDriveItems());
        }
    });
    return bar;
}

QWidget* DroviDashboardPage::_buildNavigationBar() {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("navigationBar"));
    _navigationBar = bar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 6);
    // The array index is the tab number used by _selectTab and _buildCurrentTab: 0 is the drive, 1
    // is Connect and 2 is Settings. The icons in rebuild follow the same order.
    const struct {
        const char* key;
        const char* name;
    } tabs[] = {{"droviTabDrive", "tabDrive"},
                {"droviTabConnect", "tabConnect"},
                {"droviTabSettings", "tabSettings"}};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton;
        button->setObjectName(QLatin1String(tabs[i].name));
        button->setText(_t(QLatin1String(tabs[i].key)));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setIconSize(QSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        connect(button, &QToolButton::clicked, this, [this, i] { _selectTab(i); });
        _tabButtons.append(button);
        row->addWidget(button);
    }
    return bar;
}

void DroviDashboardPage::_selectTab(int tab) {
    _currentTab = tab;
    _buildCurrentTab();
    rebuild();
}

// Rebuilds the tab body only when the tab shown differs from the one built. The old body is
// deleted along with its widgets.
void DroviDashboardPage::_buildCurrentTab() {
    if (_builtTab == _currentTab) {
        return;
    }
    _builtTab = _currentTab;
    while (QLayoutItem* old = _tabLayout->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    // The list and model belonged to the deleted drive tab. eventFilter and rebuild test these
    // pointers, so they are cleared before a non-drive tab is shown.
    _list = nullptr;
    _model = nullptr;
    // An impossible version, so the next _rebuildDriveTab always fills the new model.
    _shownVersion = ~quint64(0);
    QWidget* body = nullptr;
    switch (_currentTab) {
    case 0:
        body = _buildDriveTab();
        break;
    case 1:
        body = new DroviConnectTab;
        break;
    case 2:
        body = _buildSettingsTab();
        break;
    default:
        body = new QWidget;
        break;
    }
    _tabLayout->addWidget(body);
    body->show();
}

// The page id when it is present and non-empty, otherwise the host, otherwise an empty text. For
// example, with no page id and host "h", the site is "h".
QString DroviDashboardPage::_siteShown() {
    const WebDAVService& drive = WebDAVService::instance();
    return drive.pageId().value_or(QString()).isEmpty() ? drive.host().value_or(QString())
                                                        : *drive.pageId();
}

// On a site change it resets to the root, empties the rows and bumps their version so the model
// empties too, and drops the quota. The account-wide plan is kept.
void DroviDashboardPage::_followSite() {
    const QString site = _siteShown();
    if (site == _site) {
        return;
    }
    _site = site;
    _currentPath = QStringLiteral("/");
    _items.clear();
    _itemsPath = _currentPath;
    ++_itemsVersion;
    _quota.reset();
}

void DroviDashboardPage::rebuild() {
    // Runs first, so every widget below is filled for the site now connected.
    _followSite();
    const WebDAVService& drive = WebDAVService::instance();
    // Falls back to the user name when there is no label.
    _siteName->setText(drive.label().value_or(drive.username().value_or(QString())));
    for (int i = 0; i < _tabButtons.size(); ++i) {
        _tabButtons[i]->setChecked(i == _currentTab);
    }
    // The navigation icons and the add button's look change only with the tab and the theme;
    // painting them again on every listing would delay the request and the rows.
    if (_chromeTab != _currentTab) {
        _chromeTab = _currentTab;
        const ThemeData& theme = ThemeExt::theme(this);
        _styleFrame(theme);
        static const char* const icons[] = {"folder", "smart_toy", "settings"};
        for (int i = 0; i < _tabButtons.size(); ++i) {
            const bool selected = i == _currentTab;
            _tabButtons[i]->setIcon(
                Icons::icon(QLatin1String(icons[i]),
                            selected ? theme.colors.primary : theme.colors.onSurfaceVariant, 24,
                            selected ? Icons::Style::filled : Icons::Style::outlined));
        }
        _addButton->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: "
                           "none; border-radius: 16px; font-size: 28px; }")
                .arg(theme.colors.primary.name()));
    }
    // Raised and placed on every rebuild, because tab bodies added later would otherwise cover it.
    _addButton->setVisible(_currentTab == 0);
    _addButton->raise();
    _placeAddButton();
    // _strip is set only once a drive tab has been built; _planLine likewise for the settings tab.
    if (_currentTab == 0 && _strip) {
        _rebuildDriveTab();
    } else if (_currentTab == 2 && _planLine) {
        _statusServer->setText(QStringLiteral("Server: ") + drive.host().value_or(QString()));
        _statusUser->setText(QStringLiteral("Domain Username: ") +
                             drive.username().value_or(QString()));
        _planLine->setText(
            _planName.toUpper() + QStringLiteral(" · ") +
            DriveBrowserRules::formatBytes(DriveBrowserRules::planSize(_plan, _planName)));
    }
}

// The bar takes its colours from the palette, which the icon label added in _buildFrameTitle
// follows. The navigation bar gets a stylesheet for the top line and the checked tab.
void DroviDashboardPage::_styleFrame(const ThemeData& theme) {
    QPalette palette = _frameBar->palette();
    palette.setColor(QPalette::Window, theme.appBarBackground);
    palette.setColor(QPalette::WindowText, theme.appBarForeground);
    _frameBar->setPalette(palette);
    for (const auto& [button, icon] : std::as_const(_frameActions)) {
        button->setIcon(Icons::icon(icon, theme.appBarForeground));
    }
    QColor line = theme.colors.onSurface;
    line.setAlpha(0x1F);
    _navigationBar->setStyleSheet(
        QStringLiteral("#navigationBar { border-top: 1px solid %1; }"
                       "#navigationBar QToolButton { border: none; padding: 4px 0; color: %2; }"
                       "#navigationBar QToolButton:checked { color: %3; font-weight: 600; }")
            .arg(line.name(QColor::HexArgb), theme.colors.onSurfaceVariant.name(),
                 theme.colors.primary.name()));
}

void DroviDashboardPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeAddButton();
}

// Keeps 16 pixels from the tab body's right and bottom edges, in page coordinates, since both are
// children of the page. For example, a body at x 0 with width 400 has right() 399, so a 56-pixel
// button goes to x 327.
void DroviDashboardPage::_placeAddButton() {
    const QRect body = _tabContent->geometry();
    _addButton->move(body.right() - _addButton->width() - 16,
                     body.bottom() - _addButton->height() - 16);
}

// Listing

QCoro::Task<void> DroviDashboardPage::_initDashboard() {
    // Plan and quota are fetched only after the first listing ends, and only if the page still
    // exists.
    const ScreenGuard guard(this);
    co_await loadDriveItems();
    if (guard) {
        startClickTask(this, refreshPlanAndQuota());
    }
}

QCoro::Task<void> DroviDashboardPage::loadDriveItems() {
    const ScreenGuard guard(this);
    // Every call takes a new number, and only the newest may apply rows or clear _loading. For
    // example, if the listing for /a (5) finishes after the one for /b (6), its rows are ignored
    // and it returns below without touching the spinner.
    const quint64 listing = ++_listing;
    // The spinner is shown before the request goes out.
    _loading = true;
    rebuild();
    const QString path = _currentPath;
    const QString site = _site;
    std::optional<QString> failure;
    try {
        QList<WebDAVItem> result = co_await WebDAVService::instance().listItems(path);
        // Only the latest listing of the folder and site on screen may put its rows there.
        if (guard && listing == _listing && path == _currentPath && site == _site &&
            site == _siteShown()) {
            _items = std::move(result);
            _itemsPath = path;
            ++_itemsVersion;
        }
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // An older listing leaves _loading to the newer one that is still running.
    if (!guard || listing != _listing) {
        co_return;
    }
    // A failure of a site no longer shown is not this site's.
    if (failure && site == _siteShown()) {
        // The rows of another folder never stay under this folder's breadcrumb.
        if (_itemsPath != _currentPath) {
            _items.clear();
            _itemsPath = _currentPath;
            ++_itemsVersion;
        }
        showAppSnack(this, _t(QStringLiteral("droviReadDriveFailed"))
                               .replace(QStringLiteral("{error}"), *failure));
    }
    _loading = false;
    rebuild();
}

QCoro::Task<void> DroviDashboardPage::refreshPlanAndQuota() {
    const ScreenGuard guard(this);
    const QString site = _site;
    // Both requests are created before either is awaited.
    auto planStatus = DroviService::fetchPlanStatus();
    auto driveQuota = WebDAVService::instance().fetchQuota();
    std::optional<DroviPlan> planResult = co_await std::move(planStatus);
    std::optional<WebDAVQuota> quotaResult = co_await std::move(driveQuota);
    if (!guard) {
        co_return;
    }
    // Replaced even when empty, but _planName keeps the last known name when no plan came back.
    _plan = planResult;
    // The account's plan holds for every site; the quota only for the site it was asked of.
    if (site == _site && site == _siteShown()) {
        _quota = quotaResult;
    }
    if (_plan) {
        _planName = _plan->plan;
    }
    rebuild();
}

QCoro::Task<void> DroviDashboardPage::switchDrive() {
    const ScreenGuard guard(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    const QString before = _site;
    // Resumes when the connect page is popped, with whatever it closed with.
    const QVariant result = co_await navigator->push(
        new DroviDriveConnectPage(DroviDriveConnectPage::Opener::driveBrowser));
    if (!guard) {
        co_return;
    }
    // The list may have connected another site even when it was left with the back action.
    rebuild();
    // The page stays as it is only when the connect page did not report success and the site is
    // unchanged.
    if (result != QVariant(true) && _site == before) {
        co_return;
    }
    // A confirmed connection to the same site also goes back to the root and reloads.
    _currentPath = QStringLiteral("/");
    rebuild();
    co_await loadDriveItems();
    if (guard) {
        startClickTask(this, refreshPlanAndQuota());
    }
}

// The Drive tab

QWidget* DroviDashboardPage::_buildDriveTab() {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("driveTab"));
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The plan and storage strip.
    auto* strip = new QFrame;
    strip->setObjectName(QStringLiteral("driveStrip"));
    _strip = strip;
    auto* stripRows = new QVBoxLayout(strip);
    stripRows->setContentsMargins(16, 10, 16, 8);
    stripRows->setSpacing(6);
    auto* first = new QHBoxLayout;
    _stripIcon = new QLabel;
    _stripIcon->setObjectName(QStringLiteral("stripIcon"));
    first->addWidget(_stripIcon);
    auto* site = new ElidedLabel;
    site->setObjectName(QStringLiteral("stripSite"));
    site->setFont(theme.textFont(11, QFont::DemiBold));
    _stripSite = site;
    first->addWidget(site, 1);
    _visitButton = AppButton::text(_t(QStringLiteral("droviVisitSite")), theme.colors.primary);
    _visitButton->setObjectName(QStringLiteral("visitSiteButton"));
    connect(_visitButton, &QPushButton::clicked, this,
            [this] { startClickTask(this, _visitSite()); });
    first->addWidget(_visitButton);
    stripRows->addLayout(first);
    auto* second = new QHBoxLayout;
    second->setSpacing(10);
    _stripBar = new QProgressBar;
    _stripBar->setObjectName(QStringLiteral("stripBar"));
    // The range 0 to 1000 lets the ratio, multiplied by 1000, move in tenths of a percent.
    _stripBar->setRange(0, 1000);
    _stripBar->setTextVisible(false);
    _stripBar->setFixedHeight(6);
    second->addWidget(_stripBar, 1);
    _stripUsage = plainLabel();
    _stripUsage->setObjectName(QStringLiteral("stripUsage"));
    _stripUsage->setFont(theme.textFont(9));
    second->addWidget(_stripUsage);
    _stripPlan = plainLabel();
    _stripPlan->setObjectName(QStringLiteral("stripPlan"));
    _stripPlan->setFont(theme.textFont(9, QFont::Bold));
    second->addWidget(_stripPlan);
    stripRows->addLayout(second);
    column->addWidget(strip);

    // The breadcrumb bar with the item count.
    auto* crumbBar = new QFrame;
    crumbBar->setObjectName(QStringLiteral("breadcrumbBar"));
    auto* crumbRow = new QHBoxLayout(crumbBar);
    crumbRow->setContentsMargins(8, 0, 16, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("breadcrumbScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(44);
    _crumbs = new QWidget;
    _crumbs->setObjectName(QStringLiteral("breadcrumbs"));
    // Owned by _crumbs; _buildBreadcrumb reaches it through layout().
    new QHBoxLayout(_crumbs);
    scroll->setWidget(_crumbs);
    crumbRow->addWidget(scroll, 1);
    _itemCount = plainLabel();
    _itemCount->setObjectName(QStringLiteral("itemCount"));
    _itemCount->setFont(theme.textFont(9));
    crumbRow->addWidget(_itemCount);
    column->addWidget(crumbBar);

    // The rows, the empty view or the progress indicator.
    _driveContent = new QStackedWidget;
    _driveContent->setObjectName(QStringLiteral("driveContent"));
    auto* spinnerPage = new QWidget;
    spinnerPage->setObjectName(QStringLiteral("driveLoading"));
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new Spinner, 0, Qt::AlignCenter);
    // The stack holds three pages: spinner, empty view and the pull-to-refresh list.
    // _rebuildDriveTab picks among them.
    _driveSpinner = spinnerPage;
    _driveContent->addWidget(spinnerPage);
    _driveEmpty = _buildEmptyDrive();
    _driveContent->addWidget(_driveEmpty);

    _list = new QListView;
    _list->setObjectName(QStringLiteral("driveList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setUniformItemSizes(true);
    _list->setMouseTracking(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->verticalScrollBar()->setSingleStep(24);
    // Room after the last row, so that the add button covers none.
    const auto mixed = [](QColor over, const QColor& under, int alpha) {
        // A per-channel blend of over onto under with weight alpha out of 255. For example, alpha
        // 0x60 (96) with over 0 and under 255 gives (0·96 + 255·159) / 255 = 159.
        const auto mix = [alpha](int a, int b) {
            return (a * alpha + b * (255 - alpha)) / 255;
        };
        return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                      mix(over.blue(), under.blue()));
    };
    _list->setStyleSheet(
        QStringLiteral("QListView { padding-bottom: 88px; background: transparent; }"
                       "QScrollBar:vertical { background: %1; width: 8px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; min-height: 32px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical "
                       "{ height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical "
                       "{ background: none; }")
            .arg(theme.scaffoldBackground.name(),
                 mixed(theme.colors.onSurface, theme.scaffoldBackground, 0x60).name()));
    _model = new DriveItemsModel(_list);
    _list->setModel(_model);
    _list->setItemDelegate(new DriveRowDelegate(_list));
    // The viewport's filter handles mouse taps, and the list's filter handles Return and Enter.
    _list->viewport()->installEventFilter(this);
    _list->installEventFilter(this);
    // The stack shows the pull wrapper, not the bare list.
    auto* pull = new PullToRefresh(_list, [this] { return loadDriveItems(); });
    _driveList = pull;
    _driveContent->addWidget(pull);
    column->addWidget(_driveContent, 1);
    return tab;
}

QWidget* DroviDashboardPage::_buildEmptyDrive() {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("emptyDrive"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->addStretch(1);
    auto* circle = Icons::label(QStringLiteral("folder_open"), 44, theme.colors.primary);
    circle->setFixedSize(96, 96);
    circle->setAlignment(Qt::AlignCenter);
    QColor tint = theme.colors.primary;
    tint.setAlpha(0x1F);
    circle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 48px;").arg(tint.name(QColor::HexArgb)));
    column->addWidget(circle, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* title = plainLabel(_t(QStringLiteral("droviNoFiles")));
    title->setFont(theme.textFont(13, QFont::Bold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint = plainLabel(_t(QStringLiteral("droviEmptyFolderHint")));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(2);
    scroll->setWidget(body);
    return scroll;
}

void DroviDashboardPage::_rebuildDriveTab() {
    _buildDriveHeaderStrip();
    _buildBreadcrumb();
    // The model follows the rows even behind the spinner or the empty view: rows gone (those
    // of another site, say) can be reached by nothing.
    if (_shownVersion != _itemsVersion) {
        _shownVersion = _itemsVersion;
        _model->setItems(_sortedItems(), _t(QStringLiteral("droviFolderLabel")));
    }
    // The spinner wins over both the empty view and the rows.
    if (_loading) {
        _driveContent->setCurrentWidget(_driveSpinner);
        return;
    }
    _driveContent->setCurrentWidget(_items.isEmpty() ? _driveEmpty : _driveList);
}

void DroviDashboardPage::_buildDriveHeaderStrip() {
    const ThemeData& theme = ThemeExt::theme(this);
    const WebDAVService& drive = WebDAVService::instance();
    // Looks for an exact "index.html" among the rows of the current folder, whichever folder that
    // is. It switches the icon and shows the visit button.
    const bool hasIndex = std::any_of(_items.cbegin(), _items.cend(), [](const WebDAVItem& item) {
        return item.name == QLatin1String("index.html");
    });
    _stripIcon->setPixmap(Icons::icon(hasIndex ? QStringLiteral("public") : QStringLiteral("cloud"),
                                      theme.colors.primary, 20)
                              .pixmap(20, 20));
    _stripIcon->setProperty("icon", hasIndex ? QStringLiteral("public") : QStringLiteral("cloud"));
    const QString user = drive.username().value_or(QString());
    // Without a user name, a fixed example address is shown instead.
    _stripSite->setText(user.isEmpty() ? placeholderSite : user);
    _visitButton->setVisible(hasIndex);

    const DriveStripFigures figures =
        DriveBrowserRules::stripFigures(_plan, _quota, _planName, _items);
    const QColor accent = figures.warning ? DroviColors::error : theme.colors.primary;
    // Truncated toward zero. For example, a ratio of 0.4567 sets 456.
    _stripBar->setValue(int(figures.ratio * 1000));
    QColor track = theme.colors.onSurface;
    track.setAlpha(0x1F);
    const QString barSheet =
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(track.name(QColor::HexArgb), accent.name());
    // Setting a style sheet polishes the bar again, even when it is the same.
    if (_stripBar->styleSheet() != barSheet) {
        _stripBar->setStyleSheet(barSheet);
    }
    _stripBar->setProperty("warning", figures.warning);
    _stripUsage->setText(DriveBrowserRules::formatBytes(figures.used) + QStringLiteral(" / ") +
                         DriveBrowserRules::formatBytes(figures.limit));
    _stripPlan->setText(_planName.toUpper());
    QPalette palette = _stripPlan->palette();
    palette.setColor(QPalette::WindowText, accent);
    _stripPlan->setPalette(palette);
}

void DroviDashboardPage::_buildBreadcrumb() {
    QLayout* row = _crumbs->layout();
    // Crumbs are recreated on each rebuild from _currentPath.
    while (QLayoutItem* old = row->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    // For example, "/docs/img/" gives ["docs", "img"]: Home with index -1, docs with 0, and img
    // with 1 as the last, unclickable crumb.
    const QStringList segments = _currentPath.split(u'/', Qt::SkipEmptyParts);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(_crumb(_t(QStringLiteral("droviHomeBreadcrumb")), -1, segments.isEmpty()));
    const ThemeData& theme = ThemeExt::theme(this);
    for (int i = 0; i < segments.size(); ++i) {
        row->addWidget(
            Icons::label(QStringLiteral("chevron_right"), 16, theme.colors.onSurfaceVariant));
        row->addWidget(_crumb(segments[i], i, i == segments.size() - 1));
    }
    static_cast<QHBoxLayout*>(row)->addStretch(1);
    const qsizetype count = _items.size();
    // The singular text is used only for exactly one item; any other count, zero included, fills
    // %1.
    _itemCount->setText(count == 1 ? _t(QStringLiteral("droviItemsCountOne"))
                                   : _t(QStringLiteral("droviItemsCount"))
                                         .replace(QStringLiteral("%1"), QString::number(count)));
}

QPushButton* DroviDashboardPage::_crumb(const QString& text, int index, bool last) {
    const ThemeData& theme = ThemeExt::theme(this);
    // A button takes "&" for the mark of a shortcut; a folder's name is shown as written.
    auto* crumb = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")));
    crumb->setObjectName(QStringLiteral("crumb"));
    crumb->setFlat(true);
    // Only clickable crumbs get the cursor and the jump connection.
    crumb->setProperty("jumpIndex", index);
    crumb->setProperty("tappable", !last);
    crumb->setFont(theme.textFont(10.5, last ? QFont::Bold : QFont::Normal));
    crumb->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 6px; }")
            .arg((last ? theme.colors.onSurface : theme.colors.primary).name()));
    if (!last) {
        crumb->setCursor(Qt::PointingHandCursor);
        connect(crumb, &QPushButton::clicked, this, [this, index] { jumpTo(index); });
    }
    return crumb;
}

// Index -1 goes to "/". Index 0 with segments ["docs", "img"] gives "/docs/". The same path as the
// current one reloads nothing.
void DroviDashboardPage::jumpTo(int index) {
    const QStringList segments = _currentPath.split(u'/', Qt::SkipEmptyParts);
    const QString target =
        index < 0 ? QStringLiteral("/") : u'/' + segments.mid(0, index + 1).join(u'/') + u'/';
    if (target == _currentPath) {
        return;
    }
    _currentPath = target;
    rebuild();
    startClickTask(this, loadDriveItems());
}

QCoro::Task<void> DroviDashboardPage::_visitSite() {
    const QString user = WebDAVService::instance().username().value_or(QString());
    if (user.isEmpty()) {
        co_return;
    }
    const ScreenGuard guard(this);
    const QString url = QStringLiteral("https://") + user;
    const bool opened = co_await Registry::instance().urlOpener().openUrl(QUrl(url));
    if (!opened && guard) {
        showAppSnack(this,
                     _t(QStringLiteral("droviCouldNotOpen")).replace(QStringLiteral("{url}"), url),
                     SnackOptions().withBackground(DroviColors::error));
    }
}

bool DroviDashboardPage::eventFilter(QObject* watched, QEvent* event) {
    if (_list && watched == _list->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // The press point is remembered so the release can tell a tap from a drag.
            _pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            // A drag that scrolled or pulled the list is no tap.
            if (mouse->button() == Qt::LeftButton && (at - _pressAt).manhattanLength() < 8) {
                _onRowClicked(at);
            }
        }
    } else if (_list && watched == _list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = _list->currentIndex();
        // Return or Enter opens the current row and is consumed, so the list does not also handle
        // it.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
            openItem(_model->row(current.row()).item);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DroviDashboardPage::_onRowClicked(const QPoint& position) {
    const QModelIndex index = _list->indexAt(position);
    if (!index.isValid()) {
        return;
    }
    const DriveItemsModel::Row& row = _model->row(index.row());
    const WebDAVItem item = row.item;
    // Only rows with a trailing menu have a menu area. A click anywhere else on the row opens the
    // item.
    if (row.trailing == DriveItemsModel::Trailing::menu &&
        DriveRowDelegate::menuRect(_list->visualRect(index)).contains(position)) {
        _rowMenu(item)->popup(_list->viewport()->mapToGlobal(position));
        return;
    }
    openItem(item);
}

QMenu* DroviDashboardPage::_rowMenu(const WebDAVItem& item) {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // Deleted when closed, so each tap builds a fresh menu for its row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto entry = [&](const QString& icon, const QString& text, const QColor& color,
                           const QString& value, std::function<void()> run) {
        auto* action = new QWidgetAction(menu);
        action->setText(text);
        action->setData(value);
        auto* button = new QToolButton;
        button->setText(text);
        button->setIcon(Icons::icon(icon, color, 20));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; padding: 8px 14px; border: none; }"
                           "QToolButton:hover { background: %2; }")
                .arg(color.name(), QColor(128, 128, 128, 40).name(QColor::HexArgb)));
        action->setDefaultWidget(button);
        // The button closes the menu and then triggers the action, so a click and a keyboard
        // trigger both run the same callback.
        connect(button, &QToolButton::clicked, menu, [menu, action] {
            menu->close();
            action->trigger();
        });
        // Connected with the page as context, so the callback does not run once the page is gone.
        connect(action, &QAction::triggered, this, std::move(run));
        menu->addAction(action);
    };
    entry(QStringLiteral("visibility"), _t(QStringLiteral("droviOpen")), theme.colors.onSurface,
          QStringLiteral("open"), [this, item] { openItem(item); });
    entry(QStringLiteral("delete"), _t(QStringLiteral("droviDelete")), DroviColors::error,
          QStringLiteral("delete"), [this, item] { startClickTask(this, deleteItem(item)); });
    return menu;
}

// The Settings tab

QWidget* DroviDashboardPage::_buildSettingsTab() {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsTab"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* outer = new QWidget;
    auto* centre = new QHBoxLayout(outer);
    auto* columnWidget = new QWidget;
    columnWidget->setMaximumWidth(500);
    centre->addWidget(columnWidget);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(16);

    auto* status = new Card;
    status->setObjectName(QStringLiteral("statusCard"));
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(20, 20, 20, 20);
    statusColumn->setSpacing(6);
    statusColumn->addWidget(Icons::label(QStringLiteral("cloud_done"), 56, theme.colors.primary,
                                         Icons::Style::outlined),
                            0, Qt::AlignHCenter);
    auto* connected = plainLabel(QStringLiteral("Drive Status: Connected"));
    connected->setObjectName(QStringLiteral("statusTitle"));
    connected->setFont(theme.textFont(13, QFont::Bold));
    statusColumn->addWidget(connected, 0, Qt::AlignHCenter);
    auto* server = plainLabel();
    // Filled by rebuild whenever the settings tab is shown, along with the user and plan lines.
    _statusServer = server;
    server->setObjectName(QStringLiteral("statusServer"));
    server->setWordWrap(true);
    server->setAlignment(Qt::AlignHCenter);
    statusColumn->addWidget(server);
    auto* user = plainLabel();
    _statusUser = user;
    user->setObjectName(QStringLiteral("statusUser"));
    user->setWordWrap(true);
    user->setAlignment(Qt::AlignHCenter);
    statusColumn->addWidget(user);
    column->addWidget(status);

    auto* planCard = new Card;
    planCard->setObjectName(QStringLiteral("planCard"));
    auto* planRow = new QHBoxLayout(planCard);
    planRow->setContentsMargins(20, 16, 20, 16);
    planRow->setSpacing(14);
    planRow->addWidget(Icons::label(QStringLiteral("workspace_premium"), 32, theme.colors.primary));
    auto* planText = new QVBoxLayout;
    auto* planTitle = plainLabel(_t(QStringLiteral("droviStoragePlan")));
    planTitle->setFont(theme.textFont(12, QFont::Bold));
    planText->addWidget(planTitle);
    auto* planLine = plainLabel();
    _planLine = planLine;
    planLine->setObjectName(QStringLiteral("planLine"));
    planText->addWidget(planLine);
    planRow->addLayout(planText, 1);
    column->addWidget(planCard);

    AppButton* disconnect = AppButton::fullWidth(_t(QStringLiteral("droviDisconnectDrive")),
                                                 DroviColors::error, QStringLiteral("logout"));
    disconnect->setObjectName(QStringLiteral("disconnectButton"));
    connect(disconnect, &QPushButton::clicked, this,
            [this] { startClickTask(this, _disconnect()); });
    column->addWidget(disconnect);
    column->addStretch(1);
    scroll->setWidget(outer);
    return scroll;
}

// On success, replaces this page with the connect page. On failure, the page stays and the error
// is both logged and shown.
QCoro::Task<void> DroviDashboardPage::_disconnect() {
    const ScreenGuard guard(this);
    try {
        co_await WebDAVService::instance().logout();
    } catch (const std::exception& error) {
        // The drive stays connected and stored: the screen stays as it is and says why.
        Console::line(QStringLiteral("Disconnect failed: ") + errorText(error));
        if (guard) {
            showAppSnack(this, errorText(error), SnackOptions().withBackground(DroviColors::error));
        }
        co_return;
    }
    if (!guard) {
        co_return;
    }
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->replace(new DroviDriveConnectPage);
    }
}

// The last editor opened by previewFile.
FileEditorDialog* DroviDashboardPage::editor() const {
    return _editor;
}
