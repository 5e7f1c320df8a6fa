#pragma once

#include "drive/mount/mount_turns.h"
#include "drive/webdav_item.h"
#include "workspace/drive_browser_rules.h"
#include "workspace/drovi_plan.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class AppButton;
class DriveItemsModel;
class ElidedLabel;
class QFrame;
struct ThemeData;
class FileEditorDialog;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The drive browser of the connected site: the Drive tab (folder listing, breadcrumb, plan and
// storage strip, file actions), the Connect tab and the Settings tab, under one frame with a
// bottom navigation bar.
class DroviDashboardPage : public QWidget {
    Q_OBJECT
public:
    explicit DroviDashboardPage(int initialTab = 0, QWidget* parent = nullptr);
    ~DroviDashboardPage() override;

    const int initialTab;

    // Files listed above this size are not pulled into the editor.
    static constexpr qint64 editorSizeLimit = 5 * 1024 * 1024;
    static inline const QString binaryPlaceholder =
        QStringLiteral("// Binary or unreadable content");

    // What the screen shows.
    int currentTab() const { return _currentTab; }
    const QString& currentPath() const { return _currentPath; }
    const QList<WebDAVItem>& items() const { return _items; }
    bool loading() const { return _loading; }
    const QString& planName() const { return _planName; }
    const std::optional<DroviPlan>& plan() const { return _plan; }
    const std::optional<WebDAVQuota>& quota() const { return _quota; }

    // What it does: list the folder again, fetch the plan and the storage figures, switch site,
    // go up the breadcrumb, and the file actions.
    QCoro::Task<void> loadDriveItems();
    QCoro::Task<void> refreshPlanAndQuota();
    QCoro::Task<void> switchDrive();
    void jumpTo(int index);
    void openItem(const WebDAVItem& item);
    QCoro::Task<void> previewFile(WebDAVItem item);
    QCoro::Task<void> deleteItem(WebDAVItem item);
    void showAddSheet();
    QCoro::Task<void> createFolder();
    QCoro::Task<void> pickAndUploadFile();

    // Widgets the tests and the file actions reach.
    QListView* listView() const { return _list; }
    DriveItemsModel* model() const { return _model; }
    QPushButton* addButton() const { return _addButton; }
    FileEditorDialog* editor() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The screen's state.
    int _currentTab;
    QString _currentPath = QStringLiteral("/");
    QList<WebDAVItem> _items;
    bool _loading = false;
    QString _planName = QStringLiteral("free");
    std::optional<DroviPlan> _plan;
    std::optional<WebDAVQuota> _quota;

    QCoro::Task<void> _initDashboard();
    void _selectTab(int tab);
    QList<WebDAVItem> _sortedItems() const { return DriveBrowserRules::sorted(_items); }
    QCoro::Task<void> _visitSite();
    QMenu* _rowMenu(const WebDAVItem& item);
    // The settings tab's disconnect button.
    QCoro::Task<void> _disconnect();

    QString _t(const QString& key) const;
    void rebuild();
    void _buildCurrentTab();
    QWidget* _buildDriveTab();
    QWidget* _buildEmptyDrive();
    void _buildBreadcrumb();
    QPushButton* _crumb(const QString& text, int index, bool last);
    void _buildDriveHeaderStrip();
    QWidget* _buildSettingsTab();
    QWidget* _buildFrameTitle();
    QWidget* _buildNavigationBar();
    // The colours of the title bar and the navigation bar, from `theme`.
    void _styleFrame(const ThemeData& theme);
    void _rebuildDriveTab();
    void _placeAddButton();
    void _onRowClicked(const QPoint& position);
    // Writes the editor's bytes over the version `version` it opened; when the drive holds
    // another, asks whether to overwrite it.
    QCoro::Task<void> _save(WebDAVItem item, QByteArray bytes, WebDAVVersion version);
    // "The file changed on the drive since you opened it": true for Overwrite.
    QCoro::Task<bool> _askOverwrite();
    // The site the drive client is connected to: its page id, else its address.
    static QString _siteShown();
    // Brings the screen in line with the site shown: the rows, the folder and the quota of
    // another site go.
    void _followSite();
    // The turn of a write of `path` to `site`, once its mount has sent what it holds of that
    // path. Fails when it could not, or when another site is shown by then: a write never
    // reaches a site it was not asked for.
    static QCoro::Task<MountTurns::Turn> _writeTurn(QString site, QString path);
    // Runs a write to the drive of `site`: its error's text alone, else the mount told and,
    // while the site is still shown, the folder listed again.
    QCoro::Task<void> _write(QString site, std::function<QCoro::Task<void>()> write,
                             QString changedPath);
    // After an in-app write to `path` on `site`: a mount of that site drops what it keeps of
    // it, so the mounted folder shows the change.
    static void _forgetInMount(const QString& site, const QString& path);

    QFrame* _frameBar = nullptr;
    QList<std::pair<QToolButton*, QString>> _frameActions;
    QFrame* _navigationBar = nullptr;
    ElidedLabel* _siteName = nullptr;
    QWidget* _tabContent = nullptr;
    QVBoxLayout* _tabLayout = nullptr;
    QList<QToolButton*> _tabButtons;
    QPushButton* _addButton = nullptr;
    // The Drive tab's pieces, while it exists.
    QPointer<QWidget> _strip;
    QLabel* _stripIcon = nullptr;
    ElidedLabel* _stripSite = nullptr;
    QPushButton* _visitButton = nullptr;
    QProgressBar* _stripBar = nullptr;
    QLabel* _stripUsage = nullptr;
    QLabel* _stripPlan = nullptr;
    QWidget* _crumbs = nullptr;
    QLabel* _itemCount = nullptr;
    QStackedWidget* _driveContent = nullptr;
    QWidget* _driveSpinner = nullptr;
    QWidget* _driveEmpty = nullptr;
    QWidget* _driveList = nullptr;
    QPointer<QLabel> _statusServer;
    QPointer<QLabel> _statusUser;
    QPointer<QLabel> _planLine;
    int _builtTab = -1;
    // The tab the navigation bar and the add button were last drawn for.
    int _chromeTab = -1;
    // The rows on screen and the folder they belong to.
    quint64 _itemsVersion = 0;
    quint64 _shownVersion = ~quint64(0);
    QString _itemsPath = QStringLiteral("/");
    // The site whose folder, rows and quota the screen holds.
    QString _site;
    QPoint _pressAt;
    QListView* _list = nullptr;
    DriveItemsModel* _model = nullptr;
    QPointer<FileEditorDialog> _editor;
    // Listings overlap; only the latest one may change the rows and end the loading state.
    quint64 _listing = 0;
};
