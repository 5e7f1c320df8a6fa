// The editor's text file: an unchanged text gives back the very bytes it was read from, and the
// bytes of any edit read back as exactly the edited text. The input is a file's bytes (their
// length in the first two bytes) followed by edits, each an operation byte, a position (two
// bytes), a length and, for an insertion, the characters to insert.
#include "workspace/editable_text.h"

#include <cstdlib>

namespace {
// What the editor's text can hold: "\n" is its only line break.
const char16_t alphabet[] = {u'a', u'b', u'\n', u' ', u'\t', u'\0', 0x00A0, 0xFEFF, 0x00E9, 0x65E5};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    bool atEnd() const { return _at >= _size; }
    uint8_t byte() { return atEnd() ? 0 : _data[_at++]; }
    QByteArray bytes(size_t count) {
        count = std::min(count, _size - std::min(_at, _size));
        const QByteArray out(reinterpret_cast<const char*>(_data + _at), qsizetype(count));
        _at += count;
        return out;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

// A position that does not split a surrogate pair.
qsizetype whole(const QString& text, qsizetype at) {
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate()) {
        ++at;
    }
    return at;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const size_t length = size_t(in.byte()) | size_t(in.byte()) << 8;
    const QByteArray bytes = in.bytes(length);
    const std::optional<EditableText> file = EditableText::decode(bytes);
    if (!file) {
        return 0;
    }
    if (file->encode(file->text()) != bytes) {
        std::abort();
    }
    QString edited = file->text();
    while (!in.atEnd()) {
        const uint8_t op = in.byte();
        const size_t position = size_t(in.byte()) | size_t(in.byte()) << 8;
        const qsizetype at = whole(edited, qsizetype(position % size_t(edited.size() + 1)));
        const int count = in.byte() % 16;
        if (op % 2 == 0) {
            QString insert;
            for (int i = 0; i < count; ++i) {
                const uint8_t pick = in.byte();
                if (pick % 16 == 15) {
                    insert += QString::fromUcs4(U"\U0001F389"); // a pair of surrogates
                } else {
                    insert += QChar(alphabet[pick % std::size(alphabet)]);
                }
            }
            edited.insert(at, insert);
        } else {
            const qsizetype end = whole(edited, std::min(edited.size(), at + count));
            edited.remove(at, end - at);
        }
    }
    const std::optional<EditableText> reread = EditableText::decode(file->encode(edited));
    if (!reread || reread->text() != edited) {
        std::abort();
    }
    return 0;
}
