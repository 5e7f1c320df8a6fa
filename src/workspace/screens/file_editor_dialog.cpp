/*
 * Shows a drive file's text in a modal card with a title row, a text panel, an optional
 * hand-to-agent button, an error line and Cancel/Save actions. The constructor decides once
 * whether the text is editable. Text with overlong lines goes to a read-only LongTextView. Text
 * that does not survive a round trip through the field is replaced by the binary placeholder. In
 * both cases `_file` is emptied, which removes Save and makes `changed()` false. `_original`
 * records the field's raw text after that choice, and every dismissal path (window close, back
 * key, Escape, barrier click, back mouse button, hand to agent) goes through `confirmDiscard`,
 * which keeps at most one question open.
 */
#include "workspace/screens/file_editor_dialog.h"

#include "core/localization/s.h"
#include "core/ui/app_button.h"
#include "core/ui/back_key.h"
#include "core/ui/click_task.h"
#include "core/ui/icons.h"
#include "core/ui/long_text_view.h"
#include "core/ui/spinner.h"
#include "core/ui/theme_ext.h"
#include "workspace/screens/drovi_colors.h"
#include "workspace/screens/drovi_dashboard_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QColor barrier(0, 0, 0, 0x8A);
// The card keeps `inset` pixels clear on each side of the overlay and is capped at these sizes;
// see `place`.
constexpr int maxWidth = 800;
constexpr int maxHeight = 700;
constexpr int inset = 24;

// The editor's own text: block breaks and the line break of Shift+Enter as "\n", the one line
// break of the file's text; non-breaking spaces and every other character as they are (the
// plain-text view would turn U+00A0 into a blank).
QString rawText(const QPlainTextEdit* field) {
    QString text = field->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}
} // namespace

FileEditorDialog::FileEditorDialog(QWidget* context, WebDAVItem item,
                                   std::optional<EditableText> file)
    : ModalOverlay(context->window(), barrier), _item(std::move(item)), _file(std::move(file)) {
    setObjectName(QStringLiteral("fileEditor"));
    setBarrierDismissible(false); // the outside click, Escape and back ask first (below)
    const S s = S::of(context);
    const ThemeData& theme = ThemeExt::theme(context);

    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("editorCard"));
    _card->setAttribute(Qt::WA_StyledBackground);
    _card->setStyleSheet(QStringLiteral("#editorCard { background: %1; border-radius: 24px; }")
                             .arg(theme.colors.surface.name()));
    auto* layout = new QVBoxLayout(_card);
    layout->setContentsMargins(20, 14, 20, 18);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("editorTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme.textFont(13, QFont::Bold));
    const QString fullTitle = QStringLiteral("Editing: ") + _item.name;
    title->setText(fullTitle);
    // The tool tip keeps the whole title, because the event filter elides from it on every resize
    // or show and the label's own text may already be cut.
    title->setToolTip(fullTitle);
    title->setMinimumWidth(40);
    // An ignored horizontal policy lets the row squeeze the label below its text width, so the
    // elision has room to work, down to the 40 px minimum.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(title, 1);
    _close = new QToolButton;
    _close->setObjectName(QStringLiteral("editorClose"));
    _close->setAutoRaise(true);
    _close->setIcon(Icons::icon(QStringLiteral("close"), theme.colors.onSurface));
    _close->setToolTip(s.get(QStringLiteral("droviCancel")));
    // The close button skips the discard question, unlike the other ways out.
    connect(_close, &QToolButton::clicked, this, [this] { closeWith({}); });
    titleRow->addWidget(_close);
    layout->addLayout(titleRow);
    // One line, cut with an ellipsis to the room it gets.
    title->installEventFilter(this);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.outlineVariant.name()));
    layout->addWidget(divider);

    // The toolkit lays out a whole line at once, on every keystroke in it: a text with longer
    // lines is shown read-only, with a note.
    _longLines = _file && LongTextView::longestLine(_file->text()) > editableLineLimit;
    _field = _longLines ? new LongTextView(_file->text()) : new QPlainTextEdit;
    _field->setObjectName(QStringLiteral("editorText"));
    _field->setFont(theme.codeFont());
    QFont code = theme.codeFont();
    code.setPixelSize(13);
    _field->setFont(code);
    // The long-line view keeps its own wrapping, which breaks long lines for display; only the
    // editable field scrolls sideways.
    if (!_longLines) {
        _field->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    _field->setFrameShape(QFrame::NoFrame);
    const QColor panel = theme.isDark() ? QColor(0x24, 0x24, 0x24) : QColor(0xFA, 0xFA, 0xFA);
    auto* panelFrame = new QFrame;
    panelFrame->setObjectName(QStringLiteral("editorPanel"));
    panelFrame->setStyleSheet(
        QStringLiteral("#editorPanel { background: %1; border: 1px solid %2; border-radius: 8px; }"
                       "QPlainTextEdit { background: %1; color: %3; border: none; }")
            .arg(panel.name(), QColor(128, 128, 128, 70).name(QColor::HexArgb),
                 theme.colors.onSurface.name()));
    auto* panelLayout = new QVBoxLayout(panelFrame);
    panelLayout->setContentsMargins(6, 6, 6, 6);
    panelLayout->addWidget(_field);
    layout->addWidget(panelFrame, 1);

    if (_longLines) {
        auto* note = new QLabel(QStringLiteral("Lines longer than %1 characters cannot be edited "
                                               "here: this file is shown read-only, its long "
                                               "lines broken for display.")
                                    .arg(editableLineLimit));
        note->setObjectName(QStringLiteral("readOnlyNote"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
        // `indexOf(panelFrame)` puts the note directly above the text panel.
        layout->insertWidget(layout->indexOf(panelFrame), note);
        // Nothing can change, so nothing is offered for saving.
        _file.reset();
    } else if (_file) {
        _field->setPlainText(_file->text());
        // What the editor could not hold unchanged is not offered for saving.
        if (rawText(_field) != _file->text()) {
            _file.reset();
        }
    }
    // Both an unreadable file and a failed round trip end up here; the long-line view keeps its
    // own text instead of the placeholder.
    if (!_file && !_longLines) {
        _field->setPlainText(DroviDashboardPage::binaryPlaceholder);
        _field->setReadOnly(true);
    }
    // Taken after the field holds its final text, so `changed()` compares against exactly what was
    // first shown.
    _original = rawText(_field);

    if (isMarkdown()) {
        _hand = AppButton::fullWidth(s.get(QStringLiteral("droviHandToAgent")),
                                     theme.colors.primary, QStringLiteral("smart_toy"));
        _hand->setObjectName(QStringLiteral("handToAgent"));
        // `handToAgent` asks first when there are changes and emits its signal only after the
        // editor has closed.
        connect(_hand, &QPushButton::clicked, this,
                [this] { startClickTask(this, handToAgent()); });
        layout->addWidget(_hand);
    }

    _error = new QLabel;
    _error->setObjectName(QStringLiteral("editorError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(DroviColors::error.name()));
    _error->hide();
    layout->addWidget(_error);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    _cancel = AppButton::text(s.get(QStringLiteral("droviCancel")), theme.colors.primary);
    _cancel->setObjectName(QStringLiteral("editorCancel"));
    connect(_cancel, &QPushButton::clicked, this, [this] { closeWith({}); });
    actions->addWidget(_cancel);
    _save = AppButton::filled(s.get(QStringLiteral("droviSaveChanges")), theme.colors.primary,
                              QStringLiteral("save"), theme.colors.onPrimary);
    _save->setObjectName(QStringLiteral("editorSave"));
    // A layout inside the button places the spinner 14 px from its left edge, where the icon sits;
    // `setSaving` swaps one for the other.
    auto* inSave = new QHBoxLayout(_save);
    inSave->setContentsMargins(14, 0, 0, 0);
    _spinner = Spinner::small(Qt::white);
    _spinner->hide();
    inSave->addWidget(_spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    inSave->addStretch(1);
    connect(_save, &QPushButton::clicked, this, [this] {
        // `_saving` stops a second request while one runs; `canSave` is false for every read-only
        // case, where the button is hidden anyway.
        if (!_saving && canSave()) {
            emit saveRequested();
        }
    });
    _save->setVisible(canSave());
    actions->addWidget(_save);
    layout->addLayout(actions);
    // The keys go into the text, not to the close button first in the chain.
    _field->setFocus(Qt::OtherFocusReason);
}

void FileEditorDialog::setSaving(bool saving) {
    _saving = saving;
    // Disabling the focused Save or Cancel would pass the focus on to the close button, where
    // the next blank typed would close the editor: it goes to the text instead.
    const QWidget* focused = QApplication::focusWidget();
    if (saving && (focused == _save || focused == _cancel)) {
        _field->setFocus(Qt::OtherFocusReason);
    }
    // With the text locked, nothing typed during the save can be lost between `bytes()` and the
    // result; starting a save also clears the last error.
    _field->setReadOnly(saving);
    if (saving) {
        showError({});
    }
    _cancel->setEnabled(!saving);
    _save->setEnabled(!saving);
    // The icon is dropped so that the spinner shows alone, and is rebuilt at 18 px in the button's
    // foreground colour when saving ends.
    _save->setIcon(saving ? QIcon() : Icons::icon(QStringLiteral("save"), _save->foreground(), 18));
    _spinner->setVisible(saving);
}

void FileEditorDialog::showError(const QString& text) {
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

QString FileEditorDialog::text() const {
    return rawText(_field);
}

bool FileEditorDialog::changed() const {
    // Read-only editors never count as changed, so `confirmDiscard` returns true for them at once.
    return canSave() && text() != _original;
}

QByteArray FileEditorDialog::bytes() const {
    // With no file there is nothing to encode, and an empty array comes back.
    return _file ? _file->encode(text()) : QByteArray();
}

// The answer is kept before it is tested: GCC 12 destroys the task of a co_await inside an if
// condition too early.
QCoro::Task<void> FileEditorDialog::requestDismiss() {
    const bool discard = co_await confirmDiscard();
    if (discard) {
        closeWith({});
    }
}

QCoro::Task<void> FileEditorDialog::handToAgent() {
    const bool discard = co_await confirmDiscard();
    if (discard) {
        closeWith({});
        emit handToAgentRequested();
    }
}

QCoro::Task<void> FileEditorDialog::closeWindow() {
    const bool discard = co_await confirmDiscard();
    if (discard) {
        // The host is held before `closeWith` and checked afterwards, so a window destroyed in
        // between is not touched.
        QPointer<QWidget> window = host();
        closeWith({});
        if (window) {
            window->close();
        }
    }
}

QCoro::Task<bool> FileEditorDialog::confirmDiscard() {
    if (!changed()) {
        co_return true;
    }
    // A second dismissal while the question is open, for example Escape pressed twice, answers
    // false instead of stacking another question.
    if (_question && _question->isVisible()) {
        co_return false;
    }
    // The overlay may be destroyed while the question is awaited; `self` turns that case into
    // false.
    QPointer<FileEditorDialog> self(this);
    const S s = S::of(this);
    auto* confirm = new AppDialog(this, QStringLiteral("Discard changes?"));
    confirm->setObjectName(QStringLiteral("discardChangesDialog"));
    confirm->setMessage(QStringLiteral("Your changes to %1 are not saved.").arg(_item.name));
    confirm->addAction(adaptiveDialogAction(s.get(QStringLiteral("droviCancel")),
                                            [confirm] { confirm->closeWith(false); }));
    confirm->addAction(adaptiveDialogAction(
        QStringLiteral("Discard"), [confirm] { confirm->closeWith(true); }, true));
    _question = confirm;
    const QVariant answer = co_await showAppDialog(confirm);
    // Cancel closes with false and Discard with true; any other end yields an empty variant, whose
    // `toBool` is false, so the editor stays.
    co_return self&& answer.toBool();
}

void FileEditorDialog::place() {
    // Example: an overlay of 1000×600 leaves 952×552, giving a card of 800×552 placed at (100,
    // 24).
    const QRect area = rect().marginsRemoved(QMargins(inset, inset, inset, inset));
    const int width = std::min(maxWidth, std::max(0, area.width()));
    const int height = std::min(maxHeight, std::max(0, area.height()));
    _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

bool FileEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    // Only a changed, visible editor holds the window's close; unchanged ones let it close
    // directly.
    if (watched == host() && event->type() == QEvent::Close && isVisible() && changed()) {
        event->ignore();
        startClickTask(this, closeWindow());
        return true;
    }
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
        if (auto* title = qobject_cast<QLabel*>(watched);
            title && title->objectName() == "editorTitle") {
            const QString full = title->toolTip();
            const QString cut =
                title->fontMetrics().elidedText(full, Qt::ElideRight, title->width());
            // The label is set only when the cut differs, so repeated resizes of the same width do
            // not reset its text.
            if (title->text() != cut) {
                title->setText(cut);
            }
        }
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // The back key counts from the overlay or any widget inside it, such as the focused text
        // field, whenever this filter sees the press.
        if (isBackKey(key) && (widget == this || isAncestorOf(widget))) {
            startClickTask(this, requestDismiss());
            return true;
        }
    }
    return ModalOverlay::eventFilter(watched, event);
}

void FileEditorDialog::mousePressEvent(QMouseEvent* event) {
    // The card's geometry is in overlay coordinates, the same as the event position, so anything
    // outside it is barrier.
    const bool onBarrier = !_card->geometry().contains(event->position().toPoint());
    if (event->button() == Qt::BackButton) {
        startClickTask(this, requestDismiss());
    }
    // Only a left press on the barrier arms a dismissal, so a drag that starts in the card and
    // ends outside does not close it.
    _pressedOnBarrier = event->button() == Qt::LeftButton && onBarrier;
    event->accept();
}

void FileEditorDialog::mouseReleaseEvent(QMouseEvent* event) {
    // Asked on the release, so that the release does not land on the question that opens.
    const bool onBarrier = !_card->geometry().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && onBarrier && _pressedOnBarrier) {
        startClickTask(this, requestDismiss());
    }
    _pressedOnBarrier = false;
    event->accept();
}

void FileEditorDialog::keyPressEvent(QKeyEvent* event) {
    // Escape asks first like every other dismissal; all other keys go to the overlay's default
    // handling.
    if (event->key() == Qt::Key_Escape) {
        startClickTask(this, requestDismiss());
        event->accept();
        return;
    }
    ModalOverlay::keyPressEvent(event);
}
