/*
 * Builds the body of a bottom sheet for a mounted site. The top is a header row with a tinted
 * storage tile, the site's title and domain, and a badge in the success colour. Below it come five
 * buttons in three rows. Every visible text comes from the `translate` callback by key, so the
 * sheet holds no wording of its own. The `wire` helper gives each button its object name and a
 * clicked handler that closes the enclosing overlay and then runs the matching callback from
 * `Actions`.
 */
#include "workspace/screens/mounted_site_sheet.h"

#include "core/ui/app_button.h"
#include "core/ui/dialogs.h"
#include "core/ui/icons.h"
#include "core/ui/theme_ext.h"
#include "workspace/screens/drovi_colors.h"
#include "workspace/screens/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

MountedSiteSheet::MountedSiteSheet(const Page& page,
                                   const std::function<QString(const QString&)>& translate,
                                   Actions actions) {
    setObjectName(QStringLiteral("mountedSiteSheet"));
    const ThemeData& theme = ThemeExt::theme(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* tile = new QLabel;
    tile->setFixedSize(44, 44);
    tile->setAlignment(Qt::AlignCenter);
    // Alpha 34 of 255 gives a tile background of about 13 % of the accent. `HexArgb` is needed
    // below because `QColor::name()` defaults to `#rrggbb` and would drop that alpha, which would
    // leave an opaque tile.
    QColor tileColor = DroviColors::accent;
    tileColor.setAlpha(34);
    tile->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 12px;")
                            .arg(tileColor.name(QColor::HexArgb)));
    tile->setPixmap(Icons::icon(QStringLiteral("storage"), DroviColors::accent, 24).pixmap(24, 24));
    header->addWidget(tile);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new ElidedLabel(page.title);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(theme.textFont(13, QFont::Bold));
    title->setColor(DroviColors::ink);
    // A missing domain yields an empty label, but the label is still added to the column.
    auto* domain = new ElidedLabel(page.domain.value_or(QString()));
    domain->setObjectName(QStringLiteral("sheetDomain"));
    domain->setColor(DroviColors::mutedInk);
    texts->addWidget(title);
    texts->addWidget(domain);
    header->addLayout(texts, 1);
    auto* badge = new QLabel(QStringLiteral("✓ ") + translate(QStringLiteral("droviMountedLabel")));
    badge->setObjectName(QStringLiteral("mountedBadge"));
    // Plain text keeps a translated string that contains markup-like characters from being read as
    // rich text.
    badge->setTextFormat(Qt::PlainText);
    QColor badgeColor = DroviColors::success;
    badgeColor.setAlpha(30);
    // The text uses the opaque success colour. The background uses the same colour at alpha 30,
    // written in `#aarrggbb` form so the transparency survives.
    badge->setStyleSheet(QStringLiteral("color: %1; background-color: %2; border-radius: 10px;"
                                        " padding: 4px 10px; font-weight: 600;")
                             .arg(DroviColors::success.name(), badgeColor.name(QColor::HexArgb)));
    header->addWidget(badge, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Each button closes the sheet before its operation starts.
    const auto wire = [this](QPushButton* button, const QString& name,
                             std::function<void()> action) {
        button->setObjectName(name);
        connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
            closeEnclosingOverlay(this, QVariant());
            if (action) {
                action();
            }
        });
        return button;
    };

    column->addWidget(wire(AppButton::fullWidth(translate(QStringLiteral("droviCopyAgentPrompt")),
                                                DroviColors::accent, QStringLiteral("psychology")),
                           QStringLiteral("copyAgentPrompt"), std::move(actions.copyAgentPrompt)));

    auto* outlined = new QHBoxLayout;
    outlined->setSpacing(10);
    // Each tuple pairs a translation key, an icon name, the button's object name and its callback.
    // The keys are C string literals passed through `fromLatin1`, so they must stay ASCII. These
    // callbacks are copied out of `actions`, while the prompt action above is moved.
    for (auto [key, icon, name, action] :
         {std::tuple{"droviOpenFolder", "folder_open", "openFolder", actions.openFolder},
          std::tuple{"droviExploreInApp", "explore", "exploreInApp", actions.exploreInApp}}) {
        auto* button = AppButton::outlined(translate(QString::fromLatin1(key)), DroviColors::accent,
                                           QString::fromLatin1(icon));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Expanding width with fixed height lets the two outlined buttons share the row's width.
        // The 44-pixel minimum matches the header tile's height.
        button->setMinimumHeight(44);
        outlined->addWidget(wire(button, QString::fromLatin1(name), action));
    }
    column->addLayout(outlined);

    auto* plain = new QHBoxLayout;
    plain->setSpacing(10);
    // This is the same pattern with a colour per button: copying the path uses the accent, and
    // unmounting uses the error colour. These text buttons get no minimum height, unlike the
    // outlined row.
    for (auto [key, icon, name, color, action] :
         {std::tuple{"droviCopyLocalPath", "link", "copyLocalPath", DroviColors::accent,
                     actions.copyLocalPath},
          std::tuple{"droviUnmountAction", "eject", "unmount", DroviColors::error,
                     actions.unmount}}) {
        auto* button =
            AppButton::text(translate(QString::fromLatin1(key)), color, QString::fromLatin1(icon));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        plain->addWidget(wire(button, QString::fromLatin1(name), action));
    }
    column->addLayout(plain);
}
