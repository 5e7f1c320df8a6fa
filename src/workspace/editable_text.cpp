#include "workspace/editable_text.h"

#include <QStringDecoder>
#include <algorithm>

namespace {
const QByteArray byteOrderMark("\xEF\xBB\xBF");
} // namespace

std::optional<EditableText> EditableText::decode(const QByteArray& bytes) {
    EditableText file;
    file._bom = bytes.startsWith(byteOrderMark);
    const QByteArrayView body = QByteArrayView(bytes).sliced(file._bom ? byteOrderMark.size() : 0);
    // A second mark right after the first is a character of the text, not skipped.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }

    qsizetype start = 0;
    int crlf = 0;
    int lf = 0;
    int cr = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        QString ending;
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            ending = QStringLiteral("\r\n");
            ++crlf;
        } else if (c == u'\r') {
            ending = QStringLiteral("\r");
            ++cr;
        } else if (c == u'\n') {
            ending = QStringLiteral("\n");
            ++lf;
        } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            ending = QString(c);
        } else {
            continue;
        }
        file._lines.append(text.sliced(start, i - start));
        file._endings.append(ending);
        i += ending.size() - 1;
        start = i + 1;
    }
    file._lines.append(text.sliced(start));
    if (crlf > lf && crlf >= cr) {
        file._style = QStringLiteral("\r\n");
    } else if (cr > lf && cr > crlf) {
        file._style = QStringLiteral("\r");
    } else {
        file._style = QStringLiteral("\n");
    }
    return file;
}

QString EditableText::text() const {
    return _lines.join(u'\n');
}

QByteArray EditableText::encode(const QString& edited) const {
    const QStringList lines = edited.split(u'\n');
    const qsizetype n = _lines.size();
    const qsizetype m = lines.size();
    qsizetype prefix = 0;
    while (prefix < std::min(n, m) && lines[prefix] == _lines[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (prefix + suffix < std::min(n, m) && lines[m - 1 - suffix] == _lines[n - 1 - suffix]) {
        ++suffix;
    }
    QString out;
    out.reserve(edited.size() + m);
    for (qsizetype i = 0; i < m; ++i) {
        out += lines[i];
        if (i == m - 1) {
            break;
        }
        // The break after line i: the original one where the edit did not reach it.
        QString ending;
        if (i < prefix && i < n - 1) {
            ending = _endings[i];
        } else if (i >= m - suffix - 1 && i - m + n >= 0) {
            ending = _endings[i - m + n];
        } else {
            ending = _style;
        }
        // A lone CR, an emptied line and then a break that starts with LF would read back as
        // one CR LF: that break follows its neighbour's style instead.
        if (ending.startsWith(u'\n') && lines[i].isEmpty() && out.endsWith(u'\r')) {
            ending = QStringLiteral("\r");
        }
        out += ending;
    }
    // A text that begins with U+FEFF reads back as typed only after a mark.
    const bool bom = _bom || out.startsWith(QChar::ByteOrderMark);
    QByteArray bytes = bom ? byteOrderMark : QByteArray();
    bytes += out.toUtf8();
    return bytes;
}
