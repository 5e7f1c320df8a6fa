#pragma once

#include "core/models/page.h"

#include <QCoroTask>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class AppDialog;
class PullToRefresh;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SiteCard;

// The signed-in user's home: the sites as cards, each mountable as a drive, the mounted ones
// with their sheet of actions, a header with the e-mail, the launch-at-login switch and
// sign-out. Every new site list loads the sites again and mounts again the sites that were
// mounted before.
class DroviDriveConnectPage : public QWidget {
    Q_OBJECT
public:
    // Who opened the list: the signed-in home (or a disconnect), or the drive browser to switch
    // site, which waits for the list to close with true once another site is connected.
    enum class Opener { home, driveBrowser };

    explicit DroviDriveConnectPage(Opener opener = Opener::home, QWidget* parent = nullptr);

    // What the screen shows.
    const QList<Page>& touchpoints() const { return _touchpoints; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& connectingId() const { return _connectingId; }
    const std::optional<QString>& mountingId() const { return _mountingId; }
    bool signingOut() const { return _signingOut; }
    bool launchAtLogin() const { return _launchAtLogin; }

    // The sheet of a mounted site's actions, the new-token question and the mount error dialog,
    // as a mount or a tap on a mounted card opens them.
    void showMountedSiteOptions(const Page& page);
    QCoro::Task<bool> confirmRotation(QString message);
    void showMountError(const QString& message);

    // The cards of the list, in list order (empty unless the list is shown).
    QList<SiteCard*> cards() const { return _cards; }
    PullToRefresh* pullToRefresh() const { return _pull; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The state, in the order the screen keeps it.
    QList<Page> _touchpoints;
    bool _loading = true;
    std::optional<QString> _error;
    std::optional<QString> _connectingId;
    std::optional<QString> _mountingId;
    // The sites whose unmount is under way, and a sign-out under way: both wait for uploads.
    QSet<QString> _unmountingIds;
    bool _signingOut = false;
    bool _launchAtLogin = false;

    QCoro::Task<void> _load();
    QCoro::Task<void> _restoreMounts();
    QCoro::Task<void> _loadLaunchAtLogin();
    QCoro::Task<void> _toggleLaunchAtLogin();

    QCoro::Task<void> _mount(Page page);
    QCoro::Task<void> _mountRotating(Page page, QString message);
    void _showError(const QString& message);
    // What the mount service asks the user to know after an operation that succeeded.
    void _showMountNotice();
    QCoro::Task<void> _copyAgentPrompt(Page page);
    QCoro::Task<void> _copyLocalPath(Page page);
    QCoro::Task<void> _unmount(Page page);
    QCoro::Task<void> _connect(Page page, bool rotate = false);
    QCoro::Task<void> _askRotation(Page page, QString message);
    void _openDrive();
    QCoro::Task<void> _logout();

    QString _t(const QString& key) const;

    QWidget* _header();
    QWidget* _body();
    QWidget* _message(const QString& objectName, const QString& icon, QLabel** title, QLabel** body,
                      QPushButton** button);
    void _rebuild();
    void _rebuildCards();
    void _retranslate();

    Opener _opener;
    bool _restoring = false;
    bool _mountStarting = false;
    bool _cardsStale = true;

    QLabel* _email = nullptr;
    QWidget* _chip = nullptr;
    QToolButton* _launchButton = nullptr;
    QToolButton* _logoutButton = nullptr;
    QIcon _logoutIcon;
    QWidget* _logoutSpinner = nullptr;
    QLabel* _subtitle = nullptr;
    QStackedWidget* _stack = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorView = nullptr;
    QWidget* _emptyView = nullptr;
    QWidget* _listView = nullptr;
    QLabel* _errorTitle = nullptr;
    QLabel* _errorBody = nullptr;
    QPushButton* _retry = nullptr;
    QLabel* _emptyTitle = nullptr;
    QLabel* _emptyBody = nullptr;
    QPushButton* _refresh = nullptr;
    PullToRefresh* _pull = nullptr;
    QVBoxLayout* _cardColumn = nullptr;
    QList<SiteCard*> _cards;
};
