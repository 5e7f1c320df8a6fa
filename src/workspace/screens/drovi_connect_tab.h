#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

// The drive browser's Connect tab: what a site owner needs to hand the connected site to an
// outside AI coding agent (address and free-subdomain switch, drive credentials with token
// rotation, the instructions text, the platform's rules) and the way into the site assistant.
// Everything shown is read from the connected drive on each rebuild; the tab owns three flags.
class DroviConnectTab : public QWidget {
    Q_OBJECT
public:
    explicit DroviConnectTab(QWidget* parent = nullptr);

    // The platform's free parent domains, in their fixed order.
    static QStringList freeDomains();
    // The hidden-token mask: clamp(length, 8, 32) bullets.
    static QString mask(const QString& token);
    // The free domain that `address` lies on, or an empty text.
    static QString freeDomainOf(const QString& address);

    bool showToken() const { return _showToken; }
    bool rotating() const { return _rotating; }
    bool changingDomain() const { return _changingDomain; }

private:
    QString _t(const QString& key) const;
    QString _username() const;
    QString _token() const;
    QString _remotePath() const;
    QString _label() const;
    QString _host() const;
    QString _siteUri() const;
    QCoro::Task<void> _changeSubdomain(QString domain);
    QCoro::Task<void> _rotate();
    QCoro::Task<void> _visitSite();
    // `secret`: the text holds the drive token.
    void _copy(const QString& text, const QString& what, bool secret = false);
    void _copyPrompt();
    void _rebuild();
    QWidget* _header();
    QWidget* _chatEntry();
    QWidget* _siteAddressCard();
    QWidget* _credentialsCard();
    QWidget* _promptCard();
    QWidget* _rulesCard();
    QWidget* _card(const QString& icon, const QString& title, QVBoxLayout** body);
    QWidget* _field(const QString& label, const QString& value, bool secret = false);
    void _setFlag(bool& flag, bool value);
    bool _onScreen() const;

    bool _showToken = false;
    bool _rotating = false;
    bool _changingDomain = false;
    QScrollArea* _scroll;
};
