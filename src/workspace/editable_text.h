#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// A text file as the editor holds it. The bytes are decoded strictly as UTF-8; the byte-order
// mark and the ending of every line (CR LF, LF, lone CR, U+2028, U+2029) are remembered, and
// the editor sees each line break as "\n". Encoding the unchanged text gives back the very same
// bytes; in an edited text the lines the edit did not reach keep their own endings and new
// line breaks take the file's prevailing style.
class EditableText {
public:
    // None when the bytes are not valid UTF-8.
    static std::optional<EditableText> decode(const QByteArray& bytes);

    // The text with every line break written "\n".
    QString text() const;
    QByteArray encode(const QString& edited) const;

    bool hasByteOrderMark() const { return _bom; }
    // The prevailing line ending of the file: "\r\n", "\n" or "\r" ("\n" for a single line).
    QString lineEnding() const { return _style; }

private:
    bool _bom = false;
    QStringList _lines;   // one more than _endings
    QStringList _endings; // the break after _lines[i]
    QString _style;
};
