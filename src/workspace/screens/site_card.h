#pragma once

#include "core/models/page.h"
#include "core/ui/card.h"

class AppButton;
class ElidedLabel;
class QHBoxLayout;
class QAbstractButton;
class QLabel;
class QToolButton;

// One site of the site list: a white card with the site's icon, title and domain (or the amber
// "no domain" line), and at the end a spinner while the site is opened, mounted or unmounted,
// else its mount control and a chevron. The card draws what `setLook` gives it; what a tap does is
// the list's business.
class SiteCard : public Card {
    Q_OBJECT
public:
    struct Look {
        bool mounted = false;
        bool connecting = false;
        bool mounting = false;
        // Its unmount waits for the site's changes to reach the server.
        bool unmounting = false;
        bool operator==(const Look&) const = default;
    };

    // `translate` gives the screen's texts by key.
    SiteCard(Page page, std::function<QString(const QString&)> translate,
             QWidget* parent = nullptr);

    const Page& page() const { return _page; }
    // The domain without surrounding blanks; empty when the site has none.
    static QString domainOf(const Page& page);
    void setLook(const Look& look);
    Look look() const { return _look; }

    QAbstractButton* mountButton() const;
    QToolButton* mountedButton() const { return _mounted; }

signals:
    // A tap on the card itself, not while the site is being opened.
    void cardTapped();
    void mountPressed();
    void mountedPressed();

private:
    Page _page;
    Look _look;
    QLabel* _tile;
    QLabel* _tileIcon;
    ElidedLabel* _title;
    ElidedLabel* _domain;
    QWidget* _connecting;
    QWidget* _mounting;
    QToolButton* _mounted;
    AppButton* _mount;
    QLabel* _chevron;
};
