/*
 * Builds modal layers as child widgets laid over a window, not as separate windows. ModalOverlay
 * dims the window, swallows the keys and clicks meant for the screens beneath, keeps Tab focus
 * inside itself and resolves an awaitable result when it closes. AppDialog and BottomSheet supply
 * the surface and its layout through surface and place. A caller creates a layer, calls open and
 * awaits closed, as showAppDialog and showAppBottomSheet do. closeWith, called directly or through
 * a dismissal, stores the value, gives the focus back, schedules deletion and resolves the result.
 */
#include "core/ui/dialogs.h"

#include "core/ui/back_key.h"
#include "core/ui/theme_ext.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Without a context this uses the active window, then the first visible top-level. When nothing is
// shown it returns null, and the layer becomes a top-level widget of its own.
QWidget* windowOf(const QWidget* context) {
    if (context) {
        return context->window();
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible()) {
            return top;
        }
    }
    return nullptr;
}

bool takesTabFocus(const QWidget* widget) {
    // Only policies that include TabFocus qualify, so a widget that takes focus only by click is
    // skipped.
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

// The toolkit's standard barrier of a dialog: 54 % black.
const QColor dialogBarrier(0, 0, 0, 0x8A);
constexpr int cardRadius = 28;
constexpr int cardMinWidth = 360;
constexpr int cardMaxWidth = 560;
// The space kept free between the window's edges and the dialog card, on the left and right and on
// the top and bottom.
constexpr int cardInsetX = 40;
constexpr int cardInsetY = 24;
} // namespace

// Modal layer

ModalOverlay::ModalOverlay(QWidget* window, const QColor& barrierColor)
    : QWidget(window), _window(window), _barrierColor(barrierColor),
      _previousFocus(QApplication::focusWidget()) {
    // The layer stays hidden until open. The previous focus is the widget that was focused when
    // the layer was built.
    hide();
    if (_window) {
        // Watching the window keeps the layer's rectangle equal to the window's on every resize.
        _window->installEventFilter(this);
    }
}

void ModalOverlay::open() {
    if (_window) {
        setGeometry(_window->rect());
    } else {
        // Without a window the layer is its own top-level, sized to the surface's hint plus the
        // card insets.
        resize(surface()->sizeHint().grownBy(
            QMargins(cardInsetX, cardInsetY, cardInsetX, cardInsetY)));
    }
    surface()->installEventFilter(this);
    // The application-wide filter sees each key press before the focused control does, which the
    // back-key check in eventFilter relies on.
    qApp->installEventFilter(this);
    place();
    show();
    raise();
    // The field the caller focused, else the first control that takes the Tab key.
    QWidget* target = focusWidget();
    // The layer's remembered focus child is rejected when it is the layer itself, lies outside the
    // layer or cannot take Tab.
    if (!target || target == this || !isAncestorOf(target) || !takesTabFocus(target)) {
        target = nullptr;
        // This walks the focus chain from the layer once round back to itself and takes the first
        // tabbable descendant.
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (isAncestorOf(w) && takesTabFocus(w)) {
                target = w;
                break;
            }
        }
    }
    if (target) {
        target->setFocus(Qt::PopupFocusReason);
    } else {
        // When there is no such control the layer itself takes the focus, so Escape still reaches
        // keyPressEvent.
        setFocus(Qt::PopupFocusReason);
    }
}

void ModalOverlay::closeWith(QVariant value) {
    // A second close, such as a drag release after an action already closed the layer, is ignored
    // once the result is complete.
    if (_result.isCompleted()) {
        return;
    }
    _value = value;
    if (_window) {
        _window->removeEventFilter(this);
    }
    qApp->removeEventFilter(this);
    const QWidget* focused = QApplication::focusWidget();
    // Focus is handed back only when it is inside the layer now, so a close does not pull the
    // focus away from somewhere the user has moved it.
    const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
    hide();
    // _previousFocus is a QPointer and is null if that widget was destroyed meanwhile.
    if (hadFocus && _previousFocus && _previousFocus->isVisible() && _previousFocus->isEnabled()) {
        _previousFocus->setFocus(Qt::PopupFocusReason);
    }
    // Deletion waits for the event loop, so the layer is still valid for the rest of this call.
    deleteLater();
    _result.complete(std::move(value));
}

void ModalOverlay::dismiss() {
    if (_dismissible) {
        closeWith({});
    }
}

ModalOverlay* ModalOverlay::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        // Returns the nearest enclosing layer. const_cast is needed because the walk uses const
        // pointers while the result is not const.
        if (auto* overlay = qobject_cast<ModalOverlay*>(const_cast<QWidget*>(w))) {
            return overlay;
        }
    }
    return nullptr;
}

bool ModalOverlay::ownsShortcut(const QKeyEvent* key) const {
    // The key is compared as key plus modifiers against enabled QShortcut children and the actions
    // of the layer and of every descendant.
    const QKeySequence pressed(key->keyCombination());
    for (const QShortcut* shortcut : findChildren<QShortcut*>()) {
        if (shortcut->isEnabled() && shortcut->keys().contains(pressed)) {
            return true;
        }
    }
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.append(const_cast<ModalOverlay*>(this));
    for (const QWidget* widget : widgets) {
        for (const QAction* action : widget->actions()) {
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                return true;
            }
        }
    }
    return false;
}

bool ModalOverlay::event(QEvent* event) {
    // While the layer is open, the shortcuts of the screens beneath (the back action among
    // them) stay asleep: the key comes to the layer as a plain key press instead.
    if (event->type() == QEvent::ShortcutOverride &&
        !ownsShortcut(static_cast<QKeyEvent*>(event))) {
        // Shortcuts the layer owns fall through here and still fire.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Resize) {
        // place depends on the layer's size, so each resize lays the surface out again.
        place();
    }
    return QWidget::event(event);
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The back action, taken before the focused control can use the arrow key for itself.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // Only keys aimed at the layer or its descendants dismiss it, and only when none of the
        // layer's own shortcuts claims them. Returning true keeps the key from the control.
        if (isBackKey(key) && (widget == this || isAncestorOf(widget)) && !ownsShortcut(key)) {
            dismiss();
            return true;
        }
    }
    if (watched == _window && event->type() == QEvent::Resize) {
        setGeometry(_window->rect());
    } else if (watched == surface() && event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab go round the layer's own controls and never reach the screens beneath.
    QWidget* focused = QApplication::focusWidget();
    // The walk starts at the focused descendant, or at the layer when the focus is outside it.
    QWidget* start = focused && isAncestorOf(focused) ? focused : this;
    QWidget* w = start;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w != this && isAncestorOf(w) && takesTabFocus(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w && w != start);
    // Returns true even when no control was found, so Tab never moves the focus to the screens
    // beneath.
    return true;
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    // The surface is a child of the layer, so its geometry and the event position share the
    // layer's coordinates.
    const bool onBarrier = !surface()->geometry().contains(event->position().toPoint());
    if (event->button() == Qt::BackButton || (event->button() == Qt::LeftButton && onBarrier)) {
        dismiss();
    }
    // Every press is accepted, inside the surface or not, so none propagates to the window.
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Fills the whole layer with the barrier colour; subclasses paint their surface over it.
    painter.fillRect(rect(), _barrierColor);
}

// Dialog

AppDialog::AppDialog(const QWidget* context, const QString& title)
    : ModalOverlay(windowOf(context), dialogBarrier) {
    setObjectName(QStringLiteral("appDialog"));
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("dialogCard"));
    // The theme is taken from the context at construction and is used here only for the title
    // font.
    const ThemeData& theme = ThemeExt::theme(context);

    auto* layout = new QVBoxLayout(_card);
    layout->setContentsMargins(24, 24, 24, 18);
    layout->setSpacing(16);
    _title = new QLabel(_card);
    _title->setObjectName(QStringLiteral("dialogTitle"));
    // The title is 1.45 times the application's point size.
    _title->setFont(theme.textFont(QApplication::font().pointSizeF() * 1.45, QFont::DemiBold));
    _title->setWordWrap(true);
    // Plain text shows a title containing < or & literally instead of reading it as markup.
    _title->setTextFormat(Qt::PlainText);
    layout->addWidget(_title);
    _message = new QLabel(_card);
    _message->setObjectName(QStringLiteral("dialogMessage"));
    _message->setWordWrap(true);
    _message->setTextFormat(Qt::PlainText);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The message stays hidden until setMessage gives it text.
    _message->hide();
    layout->addWidget(_message);
    _body = new QVBoxLayout;
    _body->setSpacing(12);
    layout->addLayout(_body);
    _actionRow = new QHBoxLayout;
    _actionRow->setSpacing(8);
    // The leading stretch pushes the actions to the right end of the row.
    _actionRow->addStretch(1);
    layout->addLayout(_actionRow);
    setTitle(title);
    applyTheme();
    // Connected with the dialog as context, so the connection ends when the dialog is deleted.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &AppDialog::applyTheme);
}

void AppDialog::applyTheme() {
    const ThemeData& theme = ThemeExt::theme(this);
    QPalette p = _card->palette();
    // paintEvent reads this Window colour to draw the rounded card.
    p.setColor(QPalette::Window, theme.colors.surface);
    p.setColor(QPalette::WindowText, theme.colors.onSurface);
    _card->setPalette(p);
    update();
}

void AppDialog::setTitle(const QString& title) {
    _title->setText(title);
    // An empty title hides the label, so no blank row takes up spacing.
    _title->setVisible(!title.isEmpty());
    _card->setAccessibleName(title);
}

void AppDialog::setMessage(const QString& text) {
    _message->setText(text);
    _message->setVisible(!text.isEmpty());
}

void AppDialog::setContent(QWidget* content) {
    // Each call appends another widget below the earlier content.
    _body->addWidget(content);
}

void AppDialog::addAction(QPushButton* action) {
    // Reparenting to the card makes the button part of the dialog and deletes it with the card.
    action->setParent(_card);
    action->setAutoDefault(false);
    _actions.append(action);
    _actionRow->addWidget(action);
}

void AppDialog::place() {
    const QRect area =
        rect().marginsRemoved(QMargins(cardInsetX, cardInsetY, cardInsetX, cardInsetY));
    const int room = std::max(0, area.width());
    // The width is the card's hint, held between 360 and 560 and never wider than the room. In a
    // 1000-wide layer the room is 920, so a hint of 300 becomes 360. In a 300-wide layer the room
    // is 220, and both bounds become 220.
    const int width = std::clamp(_card->sizeHint().width(), std::min(cardMinWidth, room),
                                 std::min(cardMaxWidth, room));
    const int wanted =
        _card->hasHeightForWidth() ? _card->heightForWidth(width) : _card->sizeHint().height();
    const int height = std::min(wanted, std::max(0, area.height()));
    // Centres the card in the layer.
    _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void AppDialog::paintEvent(QPaintEvent* event) {
    ModalOverlay::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The layer draws the card's rounded background itself, after the barrier, under the card
    // widget.
    painter.setBrush(_card->palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(_card->geometry()), cardRadius, cardRadius);
}

AppDialog* AppDialog::of(const QWidget* context) {
    return qobject_cast<AppDialog*>(ModalOverlay::of(context));
}

QCoro::Task<QVariant> showAppDialog(AppDialog* dialog) {
    // The result task is taken before open and returned without being awaited, so the dialog is
    // already open when the caller awaits it.
    auto closed = dialog->closed();
    dialog->open();
    return closed;
}

QPushButton* adaptiveDialogAction(const QString& text, std::function<void()> onPressed,
                                  bool isDestructiveAction, bool /*isDefaultAction*/) {
    auto* button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(isDestructiveAction ? QStringLiteral("destructiveAction")
                                              : QStringLiteral("dialogAction"));
    ThemeExt::follow(button, [button, isDestructiveAction](const ThemeData& theme) {
        // The red is fixed, while the other actions take the theme's primary colour.
        const QColor color = isDestructiveAction ? destructiveRed : theme.colors.primary;
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 14px;"
                           " border-radius: 18px; font-weight: 600; }"
                           "QPushButton:hover { background-color: %2; }"
                           "QPushButton:disabled { color: %3; }")
                .arg(color.name(),
                     QColor(color.red(), color.green(), color.blue(), 28).name(QColor::HexArgb),
                     QColor(128, 128, 128).name()));
    });
    // The button is the connection's context, so the slot goes with it; an empty function makes a
    // click do nothing.
    QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)]() {
        if (onPressed) {
            onPressed();
        }
    });
    return button;
}

QWidget* adaptiveDialogContent(QWidget* child) {
    auto* surface = new QWidget;
    surface->setObjectName(QStringLiteral("dialogContent"));
    // Translucent and not auto-filled, so the card's colour shows through behind the child.
    surface->setAttribute(Qt::WA_TranslucentBackground);
    surface->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(surface);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return surface;
}

// Bottom sheet

namespace {
constexpr int sheetMaxWidth = 640;
constexpr int sheetRadius = 28;
} // namespace

BottomSheet::BottomSheet(QWidget* window, QWidget* content)
    : ModalOverlay(window, QColor(0, 0, 0, 0x52)) {
    setObjectName(QStringLiteral("bottomSheet"));
    const ThemeData& theme = ThemeExt::theme(window);

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    // A dark theme uses the card colour for the panel, and a light theme uses the surface colour.
    const QColor panelColor = theme.isDark() ? theme.cardColor : theme.colors.surface;
    _panel->setStyleSheet(QStringLiteral("#bottomSheetPanel { background-color: %1;"
                                         " border-top-left-radius: %2px;"
                                         " border-top-right-radius: %2px; }")
                              .arg(panelColor.name())
                              .arg(sheetRadius));
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(24, 0, 24, 24);
    layout->setSpacing(0);

    _handle = new QWidget(_panel);
    _handle->setObjectName(QStringLiteral("dragHandle"));
    // The handle's 36 pixels are the 16-pixel margins above and below the 4-pixel bar.
    _handle->setFixedHeight(36);
    _handle->setCursor(Qt::SizeVerCursor);
    auto* handleLayout = new QHBoxLayout(_handle);
    handleLayout->setContentsMargins(0, 16, 0, 16);
    auto* bar = new QWidget(_handle);
    bar->setFixedSize(32, 4);
    bar->setAttribute(Qt::WA_StyledBackground);
    QColor barColor = theme.colors.onSurfaceVariant;
    barColor.setAlphaF(0.4F);
    bar->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 2px;")
                           .arg(barColor.name(QColor::HexArgb)));
    handleLayout->addWidget(bar, 0, Qt::AlignHCenter);
    layout->addWidget(_handle);
    // The filter on the handle turns mouse drags on it into the sheet's drag.
    _handle->installEventFilter(this);

    // The content is reparented into the panel, so it is deleted with the sheet.
    content->setParent(_panel);
    layout->addWidget(content);
}

void BottomSheet::place() {
    const int width = std::min(sheetMaxWidth, this->width());
    const int maxHeight = this->height() * 9 / 10;
    const int height = std::min(maxHeight, _panel->sizeHint().height());
    // In a 1000 by 800 layer the panel is 640 wide at x 180. Its height is at most 720, and its
    // top is 800 minus the height plus the drag offset, so dragging slides it down.
    _panel->setGeometry((this->width() - width) / 2, this->height() - height + _dragOffset, width,
                        height);
}

BottomSheet* BottomSheet::of(const QWidget* context) {
    return qobject_cast<BottomSheet*>(ModalOverlay::of(context));
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _handle) {
        // The cast is used only in the mouse cases below.
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // The global position is used because the panel, and the handle with it, moves under
            // the cursor while dragging.
            _dragStartY = mouse->globalPosition().toPoint().y();
            return true;
        case QEvent::MouseMove:
            if (_dragStartY >= 0) {
                // Only downward movement counts; dragging above the start point leaves the offset
                // at 0.
                _dragOffset = std::max(0, mouse->globalPosition().toPoint().y() - _dragStartY);
                place();
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (_dragStartY >= 0) {
                // A drag beyond a third of the panel's height dismisses the sheet. For a 300-high
                // panel that means more than 100 pixels.
                const bool dismiss = _dragOffset > _panel->height() / 3;
                // The drag state is reset before closing or before snapping back into place.
                _dragStartY = -1;
                _dragOffset = 0;
                if (dismiss) {
                    closeWith({});
                } else {
                    place();
                }
            }
            // The handle consumes its own press, move and release events.
            return true;
        default:
            break;
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

QCoro::Task<QVariant> showAppBottomSheet(const QWidget* context, QWidget* content) {
    // The sheet is created here, while a dialog is created by its caller.
    auto* sheet = new BottomSheet(windowOf(context), content);
    auto closed = sheet->closed();
    sheet->open();
    return closed;
}

bool closeEnclosingOverlay(const QWidget* context, const QVariant& value) {
    if (ModalOverlay* overlay = ModalOverlay::of(context)) {
        // closeWith does nothing on a layer that has already closed, yet this still returns true.
        overlay->closeWith(value);
        return true;
    }
    return false;
}
