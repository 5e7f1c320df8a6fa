/*
 * Shows a scrollable column of cards for the site: a banner, an entry into the assistant chat, the
 * site address, the drive credentials, the agent instructions and the rules. Every value is read
 * again from the WebDAVService singleton whenever the column is built. Any change of state (token
 * visibility, a running token rotation, a running domain move) sets a flag and rebuilds the whole
 * column, keeping the scroll position. The long actions are coroutines started through
 * startClickTask. Each one asks for confirmation first, guards `this` with a QPointer and
 * `_onScreen` after every await, and reports its result in a snack. A move to another free
 * subdomain takes the site out of the desktop mount, changes it on the backend, reconnects the
 * drive and puts the site back; a token rotation reconnects the drive and then remounts it.
 */
#include "workspace/screens/drovi_connect_tab.h"

#include "build_config.h"
#include "core/app_error.h"
#include "core/localization/s.h"
#include "core/registry.h"
#include "core/ui/app_button.h"
#include "core/ui/card.h"
#include "core/ui/click_task.h"
#include "core/ui/dialogs.h"
#include "core/ui/icons.h"
#include "core/ui/linear_progress.h"
#include "core/ui/navigator.h"
#include "core/ui/snack.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "core/webdav_endpoint.h"
#include "drive/agent_prompt.h"
#include "drive/cloud_drive_service.h"
#include "drive/desktop_mount_service.h"
#include "drive/webdav_service.h"
#include "drive/website_service.h"
#include "platform/url_opener.h"
#include "workspace/screens/drovi_chat_page.h"
#include "workspace/screens/elided_label.h"

#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {
// Fixed colours for success and error snacks, the visit and copy buttons and the banner gradient;
// unlike the theme colours used elsewhere, they stay the same in dark mode.
const QColor successGreen{0x16, 0xA3, 0x4A};
const QColor errorRed{0xDC, 0x26, 0x26};
const QColor brandBlue{0x3E, 0xAB, 0xDF};
const QColor brandNavy{0x1A, 0x1A, 0x2E};
// Shown in place of any empty value, so an address or field without data still shows a mark
// instead of a blank line.
const QString emptyValue = QStringLiteral("\u2014");
// How long the "copied" snack stays up.
constexpr auto copyDuration = 2000ms;

// Every occurrence of the placeholder is replaced. `text` is taken by value, so the caller's
// string stays unchanged; for example, fill("Copied {what}", "{what}", "Token") returns "Copied
// Token".
QString fill(QString text, const QString& placeholder, const QString& value) {
    return text.replace(placeholder, value);
}

// Plain text, so a translated string or a username containing markup characters is shown literally
// rather than parsed as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent, const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    return label;
}

// The brand's blue-to-navy banner.
class GradientBanner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The gradient runs diagonally from the top-left corner to the bottom-right one. With no pen,
    // the 20 px rounded shape has no outline and the area outside the corners stays transparent.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, brandBlue);
        gradient.setColorAt(1, brandNavy);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

// The drive's credentials as the drive client now holds them, for the site's mount.
DriveCredentials connectedCredentials(const QString& pageId) {
    // A value the drive client lacks becomes an empty string rather than stopping the build of the
    // credentials.
    const WebDAVService& drive = WebDAVService::instance();
    return DriveCredentials{pageId, drive.host().value_or(QString()),
                            drive.username().value_or(QString()),
                            drive.token().value_or(QString())};
}

// A new token stops the old one at once, a mounted drive's included: the mount then runs on
// the new one, which also uploads from the same cache what the old one could no longer send.
QCoro::Task<void> remountConnected(QString pageId) {
    // A page that is not mounted needs nothing here; only a mounted one is switched to the new
    // credentials.
    DesktopMountService& mounts = DesktopMountService::instance();
    if (mounts.isMountedPage(pageId)) {
        co_await mounts.remountWith(connectedCredentials(pageId));
    }
}

// A move renames the site's folder in the mount and stops its credentials at once. So the site
// leaves the mount first, once its uploads are done: a program writing into the old folder
// meanwhile gets an error instead of a change that could never be sent. It comes back under
// its new name; when the backend did not move it, as it was.
QCoro::Task<void> moveMounted(QString pageId, QString domain, QString label) {
    // `held` stays empty when the site was not in the mount; then nothing is put back on either
    // path.
    DesktopMountService& mounts = DesktopMountService::instance();
    std::optional<DesktopMountService::HeldSite> held = co_await mounts.takeOut(pageId);
    // The failure is stored and handled after the catch block because C++ does not allow co_await
    // inside an exception handler, and putting the site back needs one.
    std::exception_ptr failed;
    QString failure;
    try {
        co_await WebsiteService::updateFreeSubdomain(domain, pageId);
    } catch (const std::exception& error) {
        failed = std::current_exception();
        failure = errorText(error);
    }
    if (failed) {
        if (held) {
            try {
                co_await mounts.putBack(*held);
            } catch (const std::exception& error) {
                // When putting the site back also fails, both messages are joined by a newline
                // into one AppError, and the original exception is not rethrown.
                throw AppError(failure + QStringLiteral("\n") + errorText(error));
            }
        }
        // Otherwise the backend's own exception goes to the caller unchanged, after the site is
        // back in the mount under its old name.
        std::rethrow_exception(failed);
    }
    // After a successful move the old credentials no longer work, so the stored token is dropped
    // and the drive is connected again under the same label.
    co_await CloudDriveService::forgetToken(pageId);
    co_await CloudDriveService::connect(label, pageId);
    if (held) {
        // The held site keeps its other state but gets the freshly connected credentials before it
        // returns to the mount.
        held->credentials = connectedCredentials(pageId);
        co_await mounts.putBack(*held);
    }
}

// A confirmation with a cancel action and a filled confirm action; yes only through the latter.
QCoro::Task<bool> confirm(const QWidget* context, QString title, QString body, QString cancel,
                          QString yes) {
    // Cancel closes with false and the filled button closes with true; any other way of dismissing
    // the dialog leaves the answer invalid.
    auto* dialog = new AppDialog(context, title);
    dialog->setMessage(body);
    dialog->addAction(adaptiveDialogAction(cancel, [dialog]() { dialog->closeWith(false); }));
    auto* confirmButton = AppButton::filled(yes, ThemeExt::primary(context), {},
                                            ThemeExt::theme(context).colors.onPrimary);
    QObject::connect(confirmButton, &QPushButton::clicked, dialog,
                     [dialog]() { dialog->closeWith(true); });
    dialog->addAction(confirmButton);
    const QVariant answer = co_await showAppDialog(dialog);
    // An invalid answer, such as from a dialog closed without either action, counts as no.
    co_return answer.isValid() && answer.toBool();
}
} // namespace

// The scroll area resizes its content to its width, and the horizontal bar is off so the cards
// wrap their text instead of scrolling sideways. The transparent viewport lets the tab's
// background show through.
DroviConnectTab::DroviConnectTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("droviConnectTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("connectScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(_scroll);
    _rebuild();
}

QStringList DroviConnectTab::freeDomains() {
    // The build config holds a semicolon-separated list. Empty parts are skipped, so
    // "a.com;;b.com;" gives two domains.
    return QString::fromUtf8(BuildConfig::freeParentDomains).split(u';', Qt::SkipEmptyParts);
}

QString DroviConnectTab::mask(const QString& token) {
    // The bullet count is the token length clamped to 8..32: a 5-character token shows 8 bullets
    // and a 40-character one shows 32, so the mask does not reveal lengths outside that range.
    return QString(std::clamp<qsizetype>(token.size(), 8, 32), QChar(0x2022));
}

// A domain matches only after a dot. With "a.com" in the list, "shop.a.com" gives "a.com", while
// "a.com" itself and "xa.com" give nothing. The first match in list order wins, and an empty
// result means a custom domain or no address.
QString DroviConnectTab::freeDomainOf(const QString& address) {
    for (const QString& domain : freeDomains()) {
        if (address.endsWith(u'.' + domain)) {
            return domain;
        }
    }
    return {};
}

// Translations follow the locale that S finds for this widget.
QString DroviConnectTab::_t(const QString& key) const {
    return S::of(this).get(key);
}

QString DroviConnectTab::_username() const {
    return WebDAVService::instance().username().value_or(QString());
}

QString DroviConnectTab::_token() const {
    return WebDAVService::instance().token().value_or(QString());
}

// With no username the remote path shows as empty, even when the service holds one.
QString DroviConnectTab::_remotePath() const {
    return _username().isEmpty() ? QString()
                                 : WebDAVService::instance().remotePath().value_or(QString());
}

QString DroviConnectTab::_label() const {
    const WebDAVService& drive = WebDAVService::instance();
    // The label falls back to the username, then to an empty string.
    return drive.label().value_or(drive.username().value_or(QString()));
}

QString DroviConnectTab::_host() const {
    // Without a stored host, the endpoint currently configured for the app is shown.
    return WebDAVService::instance().host().value_or(WebdavEndpoint::current());
}

QString DroviConnectTab::_siteUri() const {
    // The username doubles as the site's host name, so the site's URL is built from it.
    return QStringLiteral("https://") + _username();
}

bool DroviConnectTab::_onScreen() const {
    // Checked after every await, because the tab may have been popped or destroyed while a dialog
    // or request was pending.
    return Navigator::isAlive(this);
}

// Every flag change redraws the whole column, so the flag must be set through here whenever its
// new state should be shown at once.
void DroviConnectTab::_setFlag(bool& flag, bool value) {
    flag = value;
    _rebuild();
}

void DroviConnectTab::_rebuild() {
    // The scroll position is read before the content is replaced, so a rebuild does not jump back
    // to the top.
    const int scrolled = _scroll->verticalScrollBar()->value();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("connectContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 28);
    column->setSpacing(16);
    column->addWidget(_header());
    column->addWidget(_chatEntry());
    column->addWidget(_siteAddressCard());
    column->addWidget(_credentialsCard());
    column->addWidget(_promptCard());
    column->addWidget(_rulesCard());
    column->addStretch(1);
    // The old content may be the sender of the click being handled: it goes later.
    if (QWidget* old = _scroll->takeWidget()) {
        // Hidden at once so it does not show during the rest of the current event; deleteLater
        // frees it once control returns to the event loop.
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(content);
    _scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* DroviConnectTab::_header() {
    auto* banner = new GradientBanner;
    banner->setObjectName(QStringLiteral("connectHeader"));
    auto* layout = new QHBoxLayout(banner);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    // The icon is top-aligned so it stays beside the first line when the title wraps.
    layout->addWidget(
        Icons::label(QStringLiteral("smart_toy"), 40, Qt::white, Icons::Style::filled), 0,
        Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    const ThemeData& theme = ThemeExt::theme(this);
    auto* title =
        plainLabel(_t(QStringLiteral("droviConnectTitle")), banner, QStringLiteral("connectTitle"));
    QFont titleFont = theme.textFont(-1, QFont::Bold);
    // The title is 1.35 times the widget's font size.
    titleFont.setPointSizeF(font().pointSizeF() * 1.35);
    title->setFont(titleFont);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    texts->addWidget(title);
    auto* subtitle = plainLabel(
        fill(_t(QStringLiteral("droviConnectSubtitle")), QStringLiteral("{site}"), _label()),
        banner, QStringLiteral("connectSubtitle"));
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(
        QStringLiteral("color: rgba(255, 255, 255, 220); background: transparent;"));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    return banner;
}

QWidget* DroviConnectTab::_chatEntry() {
    const ThemeData& theme = ThemeExt::theme(this);
    const QColor primary = ThemeExt::primary(this);
    // The tile paints its own surface; the frame around it draws the primary border.
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("chatEntryFrame"));
    frame->setStyleSheet(
        QStringLiteral("#chatEntryFrame { border: 1.5px solid %1; border-radius: 14px; }")
            .arg(primary.name()));
    auto* outer = new QVBoxLayout(frame);
    // The 2 px margin keeps the tile inside the 1.5 px border, so the border is not painted over.
    outer->setContentsMargins(2, 2, 2, 2);
    auto* tile = new Card(frame, theme.cardColor, 12);
    tile->setObjectName(QStringLiteral("chatEntry"));
    tile->setTappable(true);
    outer->addWidget(tile);
    auto* layout = new QHBoxLayout(tile);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);
    layout->addWidget(
        Icons::label(QStringLiteral("auto_awesome"), 24, primary, Icons::Style::filled));
    auto* text = plainLabel(QStringLiteral("Site assistant"), tile);
    text->setFont(theme.textFont(-1, QFont::DemiBold));
    layout->addWidget(text, 1);
    layout->addWidget(Icons::label(QStringLiteral("chevron_right"), 24,
                                   theme.colors.onSurfaceVariant, Icons::Style::filled));
    // A tap pushes a new chat page onto the nearest navigator; without a navigator it does
    // nothing.
    connect(tile, &Card::tapped, this, [this]() {
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->push(new DroviChatPage);
        }
    });
    return frame;
}

// Returns the card and writes its layout into `*body`, so the caller can add rows under the
// heading; `body` must not be null. The card has no parent until the caller adds it to the column.
QWidget* DroviConnectTab::_card(const QString& icon, const QString& title, QVBoxLayout** body) {
    const ThemeData& theme = ThemeExt::theme(this);
    // The card colour follows the theme's darkness rather than its card colour.
    auto* card = new Card(nullptr, theme.isDark() ? QColor(0x1E, 0x1E, 0x22) : QColor(Qt::white));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, theme.isDark() ? 90 : 28));
    card->setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(Icons::label(icon, 22, ThemeExt::primary(this), Icons::Style::filled));
    auto* label = plainLabel(title, card, QStringLiteral("cardTitle"));
    QFont font = theme.textFont(-1, QFont::Bold);
    // `QWidget::` is needed because the local `font` hides the member function.
    font.setPointSizeF(QWidget::font().pointSizeF() * 1.1);
    label->setFont(font);
    heading->addWidget(label, 1);
    layout->addLayout(heading);
    *body = layout;
    return card;
}

QWidget* DroviConnectTab::_siteAddressCard() {
    const ThemeData& theme = ThemeExt::theme(this);
    QVBoxLayout* body = nullptr;
    QWidget* card = _card(QStringLiteral("public"), _t(QStringLiteral("droviSiteAddress")), &body);
    card->setObjectName(QStringLiteral("siteAddressCard"));
    const QString address = _username();
    auto* value =
        plainLabel(address.isEmpty() ? emptyValue : address, card, QStringLiteral("siteAddress"));
    QFont code = theme.codeFont();
    code.setPointSizeF(font().pointSizeF() * 1.05);
    value->setFont(code);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(value);
    auto* visit = AppButton::fullWidth(_t(QStringLiteral("droviVisitSite")), brandBlue,
                                       QStringLiteral("open_in_new"));
    visit->setObjectName(QStringLiteral("visitSite"));
    // Visiting needs an address, so the button is disabled without one.
    visit->setEnabled(!address.isEmpty());
    connect(visit, &QPushButton::clicked, this, [this]() { startClickTask(this, _visitSite()); });
    body->addWidget(visit);

    // Chips for the free subdomains appear only when the address ends in one of them. A custom
    // domain gets a note instead, and no address gets neither.
    const QString selected = freeDomainOf(address);
    if (!selected.isEmpty()) {
        auto* caption = plainLabel(_t(QStringLiteral("droviFreeSubdomain")), card,
                                   QStringLiteral("freeSubdomainCaption"));
        QFont small = theme.textFont(-1, QFont::Bold);
        small.setPointSizeF(font().pointSizeF() * 0.8);
        small.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        caption->setFont(small);
        caption->setStyleSheet(
            QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
        body->addWidget(caption);
        auto* chips = new QWidget(card);
        auto* flow = new QGridLayout(chips);
        flow->setContentsMargins(0, 0, 0, 0);
        flow->setSpacing(8);
        const QColor primary = ThemeExt::primary(this);
        const QStringList domains = freeDomains();
        // The chips fill a grid three per row; for example, index 4 goes to row 1, column 1.
        for (qsizetype i = 0; i < domains.size(); ++i) {
            const QString& domain = domains[i];
            const bool isSelected = domain == selected;
            auto* chip = new QPushButton(domain, chips);
            chip->setObjectName(QStringLiteral("domainChip"));
            chip->setProperty("domain", domain);
            chip->setCheckable(true);
            chip->setChecked(isSelected);
            // The current domain's chip is checked and disabled so it cannot be chosen again. All
            // chips are disabled while a move runs.
            chip->setEnabled(!isSelected && !_changingDomain);
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(
                QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px;"
                               " padding: 6px 12px; background: transparent; color: %2; }"
                               "QPushButton:checked { background-color: %3; color: white;"
                               " border-color: %3; }"
                               "QPushButton:disabled:!checked { color: %4; }")
                    .arg(theme.colors.outline.name(), theme.colors.onSurface.name(), primary.name(),
                         theme.colors.onSurfaceVariant.name()));
            connect(chip, &QPushButton::clicked, this,
                    [this, domain]() { startClickTask(this, _changeSubdomain(domain)); });
            flow->addWidget(chip, static_cast<int>(i / 3), static_cast<int>(i % 3));
        }
        body->addWidget(chips);
        // A thin progress bar is shown below the chips for as long as a move runs.
        if (_changingDomain) {
            auto* progress = new LinearProgress(card, 3);
            progress->setObjectName(QStringLiteral("domainProgress"));
            body->addWidget(progress);
        }
    } else if (!address.isEmpty()) {
        auto* note = plainLabel(_t(QStringLiteral("droviCustomDomainNote")), card,
                                QStringLiteral("customDomainNote"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
        body->addWidget(note);
    }
    return card;
}

// The caption is upper-cased. The value shows a dash when empty, bullets when it is secret and
// hidden, and otherwise the value itself.
QWidget* DroviConnectTab::_field(const QString& label, const QString& value, bool secret) {
    const ThemeData& theme = ThemeExt::theme(this);
    auto* field = new QWidget;
    auto* layout = new QVBoxLayout(field);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* caption = plainLabel(label.toUpper(), field, QStringLiteral("fieldLabel"));
    QFont small = theme.textFont(-1, QFont::Bold);
    small.setPointSizeF(font().pointSizeF() * 0.78);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    caption->setFont(small);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    layout->addWidget(caption);

    auto* box = new QFrame(field);
    box->setObjectName(QStringLiteral("fieldBox"));
    box->setStyleSheet(QStringLiteral("#fieldBox { border: 1px solid %1; border-radius: 10px; }")
                           .arg(theme.colors.outlineVariant.name()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(2);
    const QString shown = value.isEmpty()         ? emptyValue
                          : secret && !_showToken ? mask(value)
                                                  : value;
    auto* text = new ElidedLabel(shown, box);
    text->setObjectName(QStringLiteral("fieldValue"));
    text->setFont(theme.codeFont());
    text->setColor(theme.colors.onSurface);
    row->addWidget(text, 1);
    const QColor ink = theme.colors.onSurfaceVariant;
    // Every button in the row is disabled when the value is empty, since there is nothing to copy
    // or reveal.
    const auto iconButton = [&](const QString& name, const QString& icon) {
        auto* button = new QToolButton(box);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(Icons::icon(icon, ink, 20));
        button->setIconSize(QSize(20, 20));
        button->setCursor(Qt::PointingHandCursor);
        button->setEnabled(!value.isEmpty());
        row->addWidget(button);
        return button;
    };
    if (secret) {
        QToolButton* eye =
            iconButton(QStringLiteral("eyeButton"), _showToken ? QStringLiteral("visibility_off")
                                                               : QStringLiteral("visibility"));
        // The eye flips the one `_showToken` flag and rebuilds, which redraws the field with or
        // without the mask.
        connect(eye, &QToolButton::clicked, this, [this]() { _setFlag(_showToken, !_showToken); });
    }
    QToolButton* copy = iconButton(QStringLiteral("copyButton"), QStringLiteral("content_copy"));
    connect(copy, &QToolButton::clicked, this,
            [this, value, label, secret]() { _copy(value, label, secret); });
    layout->addWidget(box);
    return field;
}

QWidget* DroviConnectTab::_credentialsCard() {
    const ThemeData& theme = ThemeExt::theme(this);
    QVBoxLayout* body = nullptr;
    QWidget* card =
        _card(QStringLiteral("key"), _t(QStringLiteral("droviDriveCredentials")), &body);
    card->setObjectName(QStringLiteral("credentialsCard"));
    // Each key serves both as the translation key of the caption and as the field's object name.
    const std::pair<const char*, QString> fields[] = {
        {"droviWebdavEndpoint", _host()},
        {"droviRemoteFolder", _remotePath()},
        {"droviUsername", _username()},
    };
    for (const auto& [key, value] : fields) {
        QWidget* field = _field(_t(QString::fromLatin1(key)), value);
        field->setObjectName(QString::fromLatin1(key));
        body->addWidget(field);
    }
    QWidget* token = _field(_t(QStringLiteral("droviSecretToken")), _token(), true);
    token->setObjectName(QStringLiteral("droviSecretToken"));
    body->addWidget(token);

    auto* warning =
        plainLabel(_t(QStringLiteral("droviTokenWarning")), card, QStringLiteral("tokenWarning"));
    warning->setWordWrap(true);
    QFont small = theme.textFont();
    small.setPointSizeF(font().pointSizeF() * 0.88);
    warning->setFont(small);
    warning->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    body->addWidget(warning);

    const QColor primary = ThemeExt::primary(this);
    // While a rotation runs, the button has no text or icon, is disabled and carries a centred
    // spinner.
    auto* generate =
        AppButton::outlined(_rotating ? QString() : _t(QStringLiteral("droviGenerateNewToken")),
                            primary, _rotating ? QString() : QStringLiteral("autorenew"));
    generate->setObjectName(QStringLiteral("generateToken"));
    generate->setFullWidth(true);
    generate->setEnabled(!_rotating);
    if (_rotating) {
        auto* spinner = new Spinner(generate, 14, primary);
        spinner->setObjectName(QStringLiteral("rotateSpinner"));
        auto* centre = new QHBoxLayout(generate);
        centre->addWidget(spinner, 0, Qt::AlignCenter);
    }
    connect(generate, &QPushButton::clicked, this, [this]() { startClickTask(this, _rotate()); });
    body->addWidget(generate);
    return card;
}

QWidget* DroviConnectTab::_promptCard() {
    const ThemeData& theme = ThemeExt::theme(this);
    QVBoxLayout* body = nullptr;
    QWidget* card =
        _card(QStringLiteral("description"), _t(QStringLiteral("droviAgentInstructions")), &body);
    card->setObjectName(QStringLiteral("promptCard"));
    auto* text = plainLabel(_t(QStringLiteral("droviAgentInstructionsBody")), card,
                            QStringLiteral("promptBody"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    body->addWidget(text);
    auto* copy = AppButton::fullWidth(_t(QStringLiteral("droviCopyInstructions")), brandBlue,
                                      QStringLiteral("copy_all"));
    copy->setObjectName(QStringLiteral("copyInstructions"));
    // Without a username the instructions cannot be built, so the copy button is disabled.
    copy->setEnabled(!_username().isEmpty());
    connect(copy, &QPushButton::clicked, this, [this]() { _copyPrompt(); });
    body->addWidget(copy);
    return card;
}

QWidget* DroviConnectTab::_rulesCard() {
    const ThemeData& theme = ThemeExt::theme(this);
    QVBoxLayout* body = nullptr;
    QWidget* card = _card(QStringLiteral("rule"), _t(QStringLiteral("droviRulesTitle")), &body);
    card->setObjectName(QStringLiteral("rulesCard"));
    // Each rule's title and body keys are built from its name, for example droviRuleStaticTitle
    // and droviRuleStaticBody.
    for (const char* rule : {"Static", "I18n", "Docs", "Keys"}) {
        const QString name = QString::fromLatin1(rule);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(
            Icons::label(QStringLiteral("check_circle"), 20, successGreen, Icons::Style::filled), 0,
            Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = plainLabel(_t(QStringLiteral("droviRule") + name + QStringLiteral("Title")),
                                 card, QStringLiteral("ruleTitle"));
        title->setFont(theme.textFont(-1, QFont::Bold));
        title->setWordWrap(true);
        texts->addWidget(title);
        auto* text = plainLabel(_t(QStringLiteral("droviRule") + name + QStringLiteral("Body")),
                                card, QStringLiteral("ruleBody"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
        texts->addWidget(text);
        row->addLayout(texts, 1);
        body->addLayout(row);
    }
    return card;
}

void DroviConnectTab::_copy(const QString& text, const QString& what, bool secret) {
    auto* data = new QMimeData;
    data->setText(text);
    if (secret) {
        // Clipboard histories leave out what is marked so.
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }
    // The clipboard takes ownership of the QMimeData, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    const QString message = fill(_t(QStringLiteral("droviCopied")), QStringLiteral("{what}"), what);
    const SnackOptions options = SnackOptions().withDuration(copyDuration);
    // The snack goes to the nearest messenger, else to the app's root one. When neither exists,
    // the text is still copied without a message.
    if (ScaffoldMessenger* messenger = ScaffoldMessenger::of(this)) {
        messenger->queueSnack(message, options);
    } else if (ScaffoldMessenger* root = scaffoldMessengerKey) {
        root->queueSnack(message, options);
    }
}

void DroviConnectTab::_copyPrompt() {
    // The two-letter ISO 639-1 code of the UI locale selects the language of the instructions.
    const QString lang =
        QLocale::languageToCode(S::of(this).locale().language(), QLocale::ISO639Part1);
    AgentPrompt::Options options;
    options.token = _token();
    const QString prompt =
        AgentPrompt::build(_username(), lang, _remotePath(), _label(), _username(), options);
    // The instructions include the token, so the copy is marked secret whenever there is a token.
    _copy(prompt, _t(QStringLiteral("droviAgentInstructions")), !_token().isEmpty());
}

QCoro::Task<void> DroviConnectTab::_visitSite() {
    // No username means no site address, so nothing is opened.
    if (_username().isEmpty()) {
        co_return;
    }
    const QString url = _siteUri();
    const QUrl address(url);
    // The opener is awaited, so `self` shows whether the tab still exists afterwards.
    const QPointer<DroviConnectTab> self(this);
    const bool opened = co_await Registry::instance().urlOpener().openUrl(address);
    // A failure is reported only while the tab is still alive and on screen.
    if (!opened && self && self->_onScreen()) {
        showAppSnack(self,
                     fill(_t(QStringLiteral("droviCouldNotOpen")), QStringLiteral("{url}"), url),
                     SnackOptions().withBackground(errorRed));
    }
}

QCoro::Task<void> DroviConnectTab::_changeSubdomain(QString domain) {
    // Without a page id there is no site to move, so nothing happens.
    const std::optional<QString> pageId = WebDAVService::instance().pageId();
    if (!pageId) {
        co_return;
    }
    const QString current = _username();
    // The new name keeps the text before the first dot: "shop.a.com" moving to "b.com" gives
    // "shop.b.com".
    const QString name = current.section(u'.', 0, 0) + u'.' + domain;
    const QPointer<DroviConnectTab> self(this);
    // Named first: GCC 12 mishandles temporaries with destructors in a co_await expression.
    const QString title =
        fill(_t(QStringLiteral("droviMoveSiteTitle")), QStringLiteral("{ext}"), domain);
    const QString body =
        fill(fill(_t(QStringLiteral("droviMoveSiteBody")), QStringLiteral("{name}"), name),
             QStringLiteral("{current}"), current);
    const QString cancel = _t(QStringLiteral("droviCancel"));
    const QString move = _t(QStringLiteral("droviMove"));
    // `self` is checked after the dialog because the tab may be gone by the time the user answers.
    const bool yes = co_await confirm(this, title, body, cancel, move);
    if (!yes || !self || !self->_onScreen()) {
        co_return;
    }
    // The flag is set only after the user confirms. The rebuild disables the chips and shows the
    // progress bar.
    _setFlag(_changingDomain, true);
    // The label and page id are copied before the await, so the move uses the values from the
    // moment it started.
    const QString label = _label();
    const QString id = *pageId;
    std::optional<QString> failure;
    try {
        // The error is kept rather than let through, so the flag can be cleared and the failure
        // reported below.
        co_await moveMounted(id, domain, label);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // When the tab is gone, nothing is touched; the flag dies with it.
    if (!self || !self->_onScreen()) {
        co_return;
    }
    _setFlag(_changingDomain, false);
    if (failure) {
        logActionFailure(*failure);
        showAppSnack(this, *failure, SnackOptions().withBackground(errorRed));
        co_return;
    }
    // By now the service holds the new address, so `_username()` gives the moved name.
    showAppSnack(this,
                 fill(_t(QStringLiteral("droviSiteMoved")), QStringLiteral("{name}"), _username()),
                 SnackOptions().withBackground(successGreen));
}

QCoro::Task<void> DroviConnectTab::_rotate() {
    // Without a page id there is no drive to reconnect, so nothing happens.
    const std::optional<QString> pageId = WebDAVService::instance().pageId();
    if (!pageId) {
        co_return;
    }
    const QPointer<DroviConnectTab> self(this);
    const bool yes =
        co_await confirm(this, _t(QStringLiteral("droviGenerateTokenTitle")),
                         _t(QStringLiteral("droviGenerateTokenBody")),
                         _t(QStringLiteral("droviCancel")), _t(QStringLiteral("droviGenerate")));
    if (!yes || !self || !self->_onScreen()) {
        co_return;
    }
    _setFlag(_rotating, true);
    const QString label = _label();
    const QString id = *pageId;
    std::optional<QString> failure;
    try {
        // The drive is connected again for the same page, and a mounted drive then moves to the
        // credentials the client now holds.
        co_await CloudDriveService::connect(label, id, true);
        co_await remountConnected(id);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self || !self->_onScreen()) {
        co_return;
    }
    // `_rotating` is cleared without a rebuild. On failure one rebuild follows; on success
    // `_setFlag` rebuilds once with both changes, so the new token appears unmasked.
    _rotating = false;
    if (failure) {
        _rebuild();
        logActionFailure(*failure);
        showAppSnack(this, *failure, SnackOptions().withBackground(errorRed));
        co_return;
    }
    _setFlag(_showToken, true);
    showAppSnack(this, _t(QStringLiteral("droviTokenGenerated")),
                 SnackOptions().withBackground(successGreen));
}
