#include "core/ui/dialogs.h"

#include "core/ui/theme_ext.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QWidget* windowOf(const QWidget* context) {
    if (context) {
        return context->window();
    }
    return QApplication::activeWindow();
}
} // namespace

AppDialog::AppDialog(const QWidget* context, const QString& title) : QDialog(windowOf(context)) {
    setObjectName(QStringLiteral("appDialog"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(360);
    const ThemeData& theme = ThemeExt::theme(context);
    QPalette p = palette();
    p.setColor(QPalette::Window, theme.colors.surface);
    p.setColor(QPalette::WindowText, theme.colors.onSurface);
    setPalette(p);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 18);
    layout->setSpacing(16);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("dialogTitle"));
    _title->setFont(theme.textFont(QApplication::font().pointSizeF() * 1.45, QFont::DemiBold));
    _title->setWordWrap(true);
    layout->addWidget(_title);
    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("dialogMessage"));
    _message->setWordWrap(true);
    _message->setTextFormat(Qt::PlainText);
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->hide();
    layout->addWidget(_message);
    _body = new QVBoxLayout;
    _body->setSpacing(12);
    layout->addLayout(_body);
    _actionRow = new QHBoxLayout;
    _actionRow->setSpacing(8);
    _actionRow->addStretch(1);
    layout->addLayout(_actionRow);
    setTitle(title);
}

void AppDialog::setTitle(const QString& title) {
    _title->setText(title);
    _title->setVisible(!title.isEmpty());
    setWindowTitle(title.isEmpty() ? QApplication::applicationDisplayName() : title);
}

void AppDialog::setMessage(const QString& text) {
    _message->setText(text);
    _message->setVisible(!text.isEmpty());
}

void AppDialog::setContent(QWidget* content) {
    _body->addWidget(content);
}

void AppDialog::addAction(QPushButton* action) {
    action->setParent(this);
    action->setAutoDefault(false);
    _actions.append(action);
    _actionRow->addWidget(action);
}

void AppDialog::closeWith(QVariant value) {
    _value = std::move(value);
    done(QDialog::Accepted);
}

void AppDialog::done(int code) {
    if (code != QDialog::Accepted) {
        _value = QVariant();
    }
    QDialog::done(code);
    _result.complete(_value);
}

AppDialog* AppDialog::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<AppDialog*>(const_cast<QWidget*>(w))) {
            return dialog;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return nullptr;
}

QCoro::Task<QVariant> showAppDialog(AppDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
    const QColor color =
        isDestructiveAction ? destructiveRed : AppTheme::instance().current().colors.primary;
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 14px;"
                       " border-radius: 18px; font-weight: 600; }"
                       "QPushButton:hover { background-color: %2; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(color.name(),
                 QColor(color.red(), color.green(), color.blue(), 28).name(QColor::HexArgb),
                 QColor(128, 128, 128).name()));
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

BottomSheet::BottomSheet(QWidget* window, QWidget* content) : QWidget(window), _window(window) {
    setObjectName(QStringLiteral("bottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    const ThemeData& theme = ThemeExt::theme(window);

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("bottomSheetPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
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
    _handle->installEventFilter(this);

    content->setParent(_panel);
    layout->addWidget(content);

    window->installEventFilter(this);
    place();
}

void BottomSheet::place() {
    setGeometry(_window->rect());
    const int width = std::min(sheetMaxWidth, _window->width());
    const int maxHeight = _window->height() * 9 / 10;
    const int height = std::min(maxHeight, _panel->sizeHint().height());
    _panel->setGeometry((this->width() - width) / 2, this->height() - height + _dragOffset, width,
                        height);
}

void BottomSheet::closeWith(QVariant value) {
    if (_result.isCompleted()) {
        return;
    }
    _window->removeEventFilter(this);
    hide();
    deleteLater();
    _result.complete(std::move(value));
}

BottomSheet* BottomSheet::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<BottomSheet*>(const_cast<QWidget*>(w))) {
            return sheet;
        }
    }
    return nullptr;
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        place();
    } else if (watched == _handle) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            _dragStartY = mouse->globalPosition().toPoint().y();
            return true;
        case QEvent::MouseMove:
            if (_dragStartY >= 0) {
                _dragOffset = std::max(0, mouse->globalPosition().toPoint().y() - _dragStartY);
                place();
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (_dragStartY >= 0) {
                const bool dismiss = _dragOffset > _panel->height() / 3;
                _dragStartY = -1;
                _dragOffset = 0;
                if (dismiss) {
                    closeWith({});
                } else {
                    place();
                }
            }
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    if (!_panel->geometry().contains(event->position().toPoint())) {
        closeWith({});
        return;
    }
    QWidget::mousePressEvent(event);
}

void BottomSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeWith({});
        return;
    }
    QWidget::keyPressEvent(event);
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 0x52)); // the toolkit's modal barrier
}

QCoro::Task<QVariant> showAppBottomSheet(const QWidget* context, QWidget* content) {
    auto* sheet = new BottomSheet(windowOf(context), content);
    auto closed = sheet->closed();
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    return closed;
}

bool closeEnclosingOverlay(const QWidget* context, const QVariant& value) {
    if (BottomSheet* sheet = BottomSheet::of(context)) {
        sheet->closeWith(value);
        return true;
    }
    if (AppDialog* dialog = AppDialog::of(context)) {
        dialog->closeWith(value);
        return true;
    }
    return false;
}
