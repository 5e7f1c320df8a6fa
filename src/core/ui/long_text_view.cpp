/*
 * Shows a text with each long line split into rows of at most rowLength code units, one block per
 * row, and marks in a block's user state that it carries on the line above. The constructor builds
 * the split text and sets those marks; copying reads them to join rows back without a newline,
 * while real line ends keep theirs.
 */
#include "core/ui/long_text_view.h"

#include <QMimeData>
#include <QTextBlock>
#include <algorithm>
#include <vector>

namespace {
// The state of a block that goes on the line of the block before it.
constexpr int continuation = 1;
} // namespace

qsizetype LongTextView::longestLine(QStringView text) {
    qsizetype longest = 0;
    qsizetype start = 0;
    // Running up to start == size counts the empty line after a final newline; "ab\ncde" gives 2,
    // then 3, so 3.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            end = text.size();
        }
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}

LongTextView::LongTextView(const QString& text, QWidget* parent)
    : QPlainTextEdit(parent), _text(text) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QString shown;
    // Room for the text plus one added break for each full row.
    shown.reserve(text.size() + text.size() / rowLength + 1);
    std::vector<bool> continues; // by block
    const QStringView all(text);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0) {
            end = all.size();
        }
        qsizetype at = start;
        bool first = true;
        // A do-while, so an empty line still makes one empty block. A 2500-unit line gives rows of
        // 1000, 1000 and 500, marked false, true, true.
        do {
            qsizetype cut = std::min(end, at + rowLength);
            // A row never ends between the halves of a surrogate pair.
            if (cut < end && all.at(cut - 1).isHighSurrogate() && all.at(cut).isLowSurrogate()) {
                --cut;
            }
            if (!continues.empty()) {
                shown += u'\n';
            }
            shown += all.mid(at, cut - at);
            continues.push_back(!first);
            first = false;
            at = cut;
        } while (at < end);
        start = end + 1;
    }
    setPlainText(shown);
    QTextBlock block = document()->firstBlock();
    for (std::size_t i = 0; block.isValid() && i < continues.size(); ++i, block = block.next()) {
        if (continues[i]) {
            block.setUserState(continuation);
        }
    }
}

QMimeData* LongTextView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString copied;
    for (QTextBlock block = document()->findBlock(start);
         block.isValid() && block.position() <= end; block = block.next()) {
        // A newline goes in only before a block that starts a real line, so the rows of one line
        // join directly.
        if (block.position() > start && block.userState() != continuation) {
            copied += u'\n';
        }
        const int from = std::max(0, start - block.position());
        // length() - 1 leaves out the block's separator, so the copy holds only the newlines added
        // above.
        const int to = std::min(end - block.position(), block.length() - 1);
        copied += block.text().mid(from, to - from);
    }
    auto* data = new QMimeData;
    data->setText(copied);
    return data;
}
