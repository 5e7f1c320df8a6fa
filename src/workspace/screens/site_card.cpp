/*
 * Builds a tappable card for one site and switches its trailing controls through `setLook`. Both
 * spinners, the mounted check button and the mount button are created once. `setLook` only
 * recolours the tile and toggles which of them is visible. Button clicks are passed on as
 * `mountPressed` and `mountedPressed`. Card taps are passed on as `cardTapped`, unless the look
 * says the site is connecting or unmounting.
 */
#include "workspace/screens/site_card.h"

#include "core/ui/app_button.h"
#include "core/ui/icons.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "workspace/screens/drovi_colors.h"
#include "workspace/screens/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Alpha is on the 0-255 scale, for example 34 for the tile background and 110 for the chevron.
QColor tint(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}
} // namespace

SiteCard::SiteCard(Page page, std::function<QString(const QString&)> translate, QWidget* parent)
    : Card(parent, Qt::white, 16), _page(std::move(page)) {
    setObjectName(QStringLiteral("siteCard"));
    setTappable(true);
    setProperty("pageId", _page.id);
    const ThemeData& theme = ThemeExt::theme(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(12);

    _tile = new QLabel;
    _tile->setFixedSize(44, 44);
    auto* tileLayout = new QHBoxLayout(_tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    _tileIcon = new QLabel;
    _tileIcon->setObjectName(QStringLiteral("siteIcon"));
    _tileIcon->setAlignment(Qt::AlignCenter);
    tileLayout->addWidget(_tileIcon);
    row->addWidget(_tile);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new ElidedLabel(_page.title);
    _title->setObjectName(QStringLiteral("siteTitle"));
    _title->setFont(theme.textFont(12, QFont::Bold));
    _title->setColor(DroviColors::ink);
    // Blank-only domains count as none. "  " trims to empty, so the card shows the translated
    // placeholder in the no-domain colour and disables mounting.
    const QString domain = domainOf(_page);
    _domain =
        new ElidedLabel(domain.isEmpty() ? translate(QStringLiteral("droviNoDomainYet")) : domain);
    _domain->setObjectName(QStringLiteral("siteDomain"));
    _domain->setFont(theme.textFont(10));
    _domain->setColor(domain.isEmpty() ? DroviColors::noDomain : DroviColors::mutedInk);
    texts->addWidget(_title);
    texts->addWidget(_domain);
    row->addLayout(texts, 1);

    _connecting = Spinner::small(DroviColors::accent);
    _connecting->setObjectName(QStringLiteral("connectingSpinner"));
    row->addWidget(_connecting);
    _mounting = Spinner::small(DroviColors::accent);
    _mounting->setObjectName(QStringLiteral("mountingSpinner"));
    row->addWidget(_mounting);

    _mounted = new QToolButton;
    _mounted->setObjectName(QStringLiteral("mountedButton"));
    _mounted->setAutoRaise(true);
    _mounted->setCursor(Qt::PointingHandCursor);
    _mounted->setIcon(Icons::icon(QStringLiteral("check_circle"), DroviColors::success, 24));
    _mounted->setIconSize(QSize(24, 24));
    _mounted->setToolTip(translate(QStringLiteral("droviMountedLabel")));
    connect(_mounted, &QToolButton::clicked, this, &SiteCard::mountedPressed);
    row->addWidget(_mounted);

    _mount = AppButton::text(translate(QStringLiteral("droviMountAsDisk")), DroviColors::accent,
                             QStringLiteral("storage"));
    _mount->setObjectName(QStringLiteral("mountButton"));
    _mount->setEnabled(!domain.isEmpty());
    connect(_mount, &QPushButton::clicked, this, &SiteCard::mountPressed);
    row->addWidget(_mount);

    _chevron = Icons::label(QStringLiteral("chevron_right"), 22, tint(DroviColors::ink, 110));
    _chevron->setObjectName(QStringLiteral("chevron"));
    row->addWidget(_chevron);

    // A tap while mounting still goes through; only connecting and unmounting block it.
    connect(this, &Card::tapped, this, [this] {
        if (!_look.connecting && !_look.unmounting) {
            emit cardTapped();
        }
    });
    // Without this line, `Look{}` would equal the default `_look` and `setLook` would return
    // early. All four trailing controls would then stay visible side by side.
    _look.mounted = true; // differs from the first look, so that `setLook` draws everything
    setLook(Look{});
}

QString SiteCard::domainOf(const Page& page) {
    return page.domain.value_or(QString()).trimmed();
}

QAbstractButton* SiteCard::mountButton() const {
    return _mount;
}

void SiteCard::setLook(const Look& look) {
    // Equal looks return at once. The comparison is the defaulted member-wise `==` over all four
    // flags.
    if (look == _look) {
        return;
    }
    _look = look;
    // The tile follows `mounted` alone, even while mounting or unmounting. A mounted site gets the
    // success colour and the storage icon; any other site gets the accent and the shared-folder
    // icon.
    const QColor color = look.mounted ? DroviColors::success : DroviColors::accent;
    _tile->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 12px;")
                             .arg(tint(color, 34).name(QColor::HexArgb)));
    const QString icon = look.mounted ? QStringLiteral("storage") : QStringLiteral("folder_shared");
    _tileIcon->setPixmap(Icons::icon(icon, color, 24).pixmap(24, 24));
    _tileIcon->setProperty("icon", icon);
    // Connecting takes precedence over everything, then a mount or unmount in progress, then the
    // mounted state. For example, {mounted, unmounting} shows only the mounting spinner and the
    // chevron, while {connecting, mounted} shows only the connecting spinner. Exactly one of the
    // four trailing controls is visible for any look.
    _connecting->setVisible(look.connecting);
    const bool working = look.mounting || look.unmounting;
    _mounting->setVisible(!look.connecting && working);
    _mounted->setVisible(!look.connecting && !working && look.mounted);
    _mount->setVisible(!look.connecting && !working && !look.mounted);
    _chevron->setVisible(!look.connecting);
}
