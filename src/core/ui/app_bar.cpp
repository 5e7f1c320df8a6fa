/*
 * Builds a screen's top bar as a row: the back button, a title column with an optional subtitle,
 * then the action buttons. The back button pops the Navigator holding the bar. It is shown only
 * when the bar's screen is not the first on that stack, and this is checked each time the bar is
 * shown. restyle recolours the background, labels and every icon from the current theme. It runs
 * at construction, on each AppTheme change and on each added action, so _actionIcons keeps each
 * button's icon name for repainting.
 */
#include "core/ui/app_bar.h"

#include "core/ui/icons.h"
#include "core/ui/navigator.h"
#include "core/ui/theme_ext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

AppBar::AppBar(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(64);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 12, 0);
    layout->setSpacing(4);
    _back = new QToolButton(this);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setAutoRaise(true);
    _back->setIconSize(QSize(24, 24));
    _back->setCursor(Qt::PointingHandCursor);
    _back->setToolTip(tr("Back"));
    connect(_back, &QToolButton::clicked, this, [this]() {
        // The navigator is looked up on each click; when none is found the click does nothing.
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->pop();
        }
    });
    layout->addWidget(_back);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("appBarTitle"));
    // Plain text, so a title containing markup characters is shown literally.
    _title->setTextFormat(Qt::PlainText);
    titles->addWidget(_title);
    _subtitle = new QLabel(this);
    _subtitle->setObjectName(QStringLiteral("appBarSubtitle"));
    _subtitle->setTextFormat(Qt::PlainText);
    _subtitle->hide();
    titles->addWidget(_subtitle);
    titles->setAlignment(Qt::AlignVCenter);
    // Stretch factor 1 gives the title column all spare width, which pushes the actions to the
    // right end.
    layout->addLayout(titles, 1);
    _actions = new QHBoxLayout;
    _actions->setSpacing(4);
    layout->addLayout(_actions);
    // A widget with a style sheet of its own is not told of the application's new palette.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &AppBar::restyle);
    restyle();
}

void AppBar::setTitle(const QString& title) {
    _title->setText(title);
}

QString AppBar::title() const {
    return _title->text();
}

void AppBar::setSubtitle(const QString& subtitle) {
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty());
}

QString AppBar::subtitle() const {
    return _subtitle->text();
}

QToolButton* AppBar::addAction(const QString& iconName, const QString& toolTip) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    // The icon name is kept so restyle can redraw this icon in a new foreground colour.
    _actionIcons.append({button, iconName});
    _actions->addWidget(button);
    restyle();
    return button;
}

void AppBar::showEvent(QShowEvent* event) {
    // Recomputed on every show, since the navigator's stack may have changed while the bar was
    // hidden.
    updateBack();
    QWidget::showEvent(event);
}

void AppBar::updateBack() {
    const Navigator* navigator = Navigator::of(this);
    qsizetype index = -1;
    if (navigator) {
        const QList<QWidget*> screens = navigator->screens();
        // Walks up from the bar until an ancestor is one of the navigator's screens. A bar inside
        // the second screen finds index 1 and shows the back button; one in the first screen finds
        // 0 and hides it.
        for (const QWidget* w = this; w && index < 0; w = w->parentWidget()) {
            index = screens.indexOf(const_cast<QWidget*>(w));
        }
    }
    // With no navigator, or no ancestor on its stack, index stays -1 and the button hides.
    _back->setVisible(index > 0);
}

void AppBar::restyle() {
    const ThemeData& theme = ThemeExt::theme(this);
    const QColor fg = theme.appBarForeground;
    // Placeholders are filled by number, not by position in the text, so the subtitle's %4 takes
    // onSurfaceVariant and the hover rule's %3 takes the faded foreground.
    setStyleSheet(QStringLiteral("#appBar { background-color: %1; }"
                                 "#appBarTitle { color: %2; background: transparent; }"
                                 "#appBarSubtitle { color: %4; background: transparent; }"
                                 "QToolButton { border: none; border-radius: 20px; padding: 8px; }"
                                 "QToolButton:hover { background-color: %3; }")
                      .arg(theme.appBarBackground.name(), fg.name(QColor::HexArgb),
                           QColor(fg.red(), fg.green(), fg.blue(), 20).name(QColor::HexArgb),
                           theme.colors.onSurfaceVariant.name()));
    QFont font = theme.textFont(-1, QFont::Medium);
    // Both sizes scale the widget's own font: at 10 pt the title becomes 14 pt and the subtitle
    // 8.5 pt.
    font.setPointSizeF(QWidget::font().pointSizeF() * 1.4);
    _title->setFont(font);
    QFont small = theme.textFont();
    small.setPointSizeF(QWidget::font().pointSizeF() * 0.85);
    _subtitle->setFont(small);
    _back->setIcon(Icons::icon(QStringLiteral("arrow_back"), fg));
    for (const auto& [button, name] : _actionIcons) {
        button->setIcon(Icons::icon(name, fg));
    }
}
