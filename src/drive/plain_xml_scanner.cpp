/*
 * Scans plain XML as it arrives in pieces. feed appends each piece to a buffer and calls step
 * repeatedly. step dispatches on the phase (byte order mark, declaration, prolog, body, epilog) to
 * startTag, endTag and text. Each of these returns done after consuming a token and moving `at`,
 * more when the token is cut by the buffer's end, or giveUp. Consumed bytes are then removed, so
 * only a partial token stays buffered between calls. Tokens reach the sink as they complete, and
 * the stack of open names makes end tags match; a giveUp leaves the scanner spent for good.
 */
#include "drive/plain_xml_scanner.h"

#include <cstring>

namespace {
using Byte = unsigned char;

// Only ASCII letters and "_" may begin a name; a byte at or above 0x80 is refused here, so a
// non-ASCII name makes the scanner give up.
bool nameStart(Byte c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool nameChar(Byte c) {
    return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
// Carriage returns are left to the reader, which turns them into line feeds.
bool space(Byte c) {
    // A carriage return therefore ends the fast path: in a tag it is no separator, and in text
    // `doubtful` refuses it.
    return c == ' ' || c == '\t' || c == '\n';
}

// Whether the character at `p` (of `left` bytes) is one the reader may refuse or change: a
// control character, DEL, a C1 control, U+FFFE or U+FFFF.
bool doubtful(const Byte* p, qsizetype left) {
    // Only the lead byte is checked, plus the bytes after it that are present. A sequence cut
    // short by the buffer's end counts as not doubtful; the tag or text holding it is scanned
    // again from its start once more bytes arrive.
    const Byte c = p[0];
    if (c < 0x20) {
        return c != '\t' && c != '\n';
    }
    if (c == 0x7F) {
        return true;
    }
    // 0xC2 followed by 0x80 to 0x9F is the UTF-8 form of U+0080 to U+009F, the C1 controls.
    if (c == 0xC2) {
        return left > 1 && p[1] >= 0x80 && p[1] <= 0x9F;
    }
    // 0xEF 0xBF 0xBE and 0xEF 0xBF 0xBF are the UTF-8 forms of U+FFFE and U+FFFF.
    if (c == 0xEF) {
        return left > 2 && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF);
    }
    return false;
}

// The UTF-8 byte order mark; only its three bytes are compared, never the terminating zero.
constexpr char bom[] = "\xEF\xBB\xBF";
// The declarations taken as they stand; any other goes to the reader.
constexpr const char* declarations[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<?xml version="1.0" encoding="utf-8"?>)",
    R"(<?xml version="1.0"?>)",
};
} // namespace

// Returns false at once when spent. Each round runs one step and stops on more, so the rest waits
// for the next piece, or once every buffered byte is consumed. E.g. a buffer ending in "<fo" makes
// startTag return more with `at` still on "<", so only the bytes before it are removed and "<fo"
// is kept.
bool PlainXmlScanner::feed(QByteArrayView bytes) {
    if (_spent) {
        return false;
    }
    _buffer.append(bytes);
    qsizetype at = 0;
    for (;;) {
        const Step result = step(at);
        // The buffer and the open names are freed on giving up, since a spent scanner never reads
        // them again.
        if (result == Step::giveUp) {
            _spent = true;
            _buffer.clear();
            _open.clear();
            return false;
        }
        if (result == Step::more || at == _buffer.size()) {
            break;
        }
    }
    // Bytes are removed once, after the loop, so `at` stays a valid offset into the same buffer
    // for every step.
    _buffer.remove(0, at);
    return true;
}

// Each call consumes one token or one white-space byte, changes phase without consuming, asks for
// more, or gives up. A step that only changes phase returns done with `at` unchanged, so feed's
// loop runs the next phase on the same byte.
PlainXmlScanner::Step PlainXmlScanner::step(qsizetype& at) {
    const auto* b = reinterpret_cast<const Byte*>(_buffer.constData());
    const qsizetype n = _buffer.size();
    if (at >= n) {
        return Step::more;
    }
    switch (_phase) {
    case Phase::start: {
        // `b` is the buffer's start, which is where this phase always runs, since nothing is
        // removed before it ends. E.g. a first piece of the single byte 0xEF matches so far and
        // waits; a piece starting with "<" mismatches and moves on with nothing consumed.
        const qsizetype have = std::min<qsizetype>(n, 3);
        if (std::memcmp(b, bom, static_cast<std::size_t>(have)) != 0) {
            _phase = Phase::declaration;
            return Step::done;
        }
        if (have < 3) {
            return Step::more;
        }
        at = 3;
        _phase = Phase::declaration;
        return Step::done;
    }
    case Phase::declaration: {
        if (b[at] != '<') {
            _phase = Phase::prolog;
            return Step::done;
        }
        if (at + 1 >= n) {
            return Step::more;
        }
        if (b[at + 1] != '?') {
            _phase = Phase::prolog;
            return Step::done;
        }
        // The declaration must close within 64 bytes of its "<?" and equal one of the known texts
        // exactly. E.g. a declaration adding standalone="yes", or any other processing instruction
        // at the start, gives up.
        const qsizetype close = _buffer.indexOf("?>", at);
        if (close < 0) {
            return n - at > 64 ? Step::giveUp : Step::more;
        }
        const QByteArrayView declared(_buffer.constData() + at, close + 2 - at);
        for (const char* known : declarations) {
            if (declared == QByteArrayView(known)) {
                at = close + 2;
                _phase = Phase::prolog;
                return Step::done;
            }
        }
        return Step::giveUp;
    }
    case Phase::prolog:
    case Phase::epilog:
        // The prolog accepts only white space and the root's start tag. The epilog accepts only
        // white space, so a comment or a second root after the root element gives up.
        if (space(b[at])) {
            ++at;
            return Step::done;
        }
        return _phase == Phase::prolog && b[at] == '<' ? startTag(at) : Step::giveUp;
    case Phase::body:
        // A "<" alone at the buffer's end waits, because the byte after it decides between an end
        // tag and a start tag.
        if (b[at] != '<') {
            return text(at);
        }
        if (at + 1 >= n) {
            return Step::more;
        }
        return b[at + 1] == '/' ? endTag(at) : startTag(at);
    }
    // Reached only if the phase holds none of the listed values.
    return Step::giveUp;
}

// A name of ASCII letters, digits, "_", "-" and "." with at most one ":" inside, from `from`.
PlainXmlScanner::Step PlainXmlScanner::name(qsizetype from, qsizetype& end) const {
    // At most two parts are read, a prefix and a local part joined by one colon. A name reaching
    // the buffer's end asks for more, since its next byte may still extend it. E.g. "D:href>" ends
    // at ">"; "a:b:c" stops on the second colon and gives up below; ":a" and "a:>" give up at
    // once.
    const auto* b = reinterpret_cast<const Byte*>(_buffer.constData());
    const qsizetype n = _buffer.size();
    qsizetype i = from;
    for (int part = 0; part < 2; ++part) {
        if (i >= n) {
            return Step::more;
        }
        if (!nameStart(b[i])) {
            return Step::giveUp;
        }
        while (i < n && nameChar(b[i])) {
            ++i;
        }
        if (i >= n) {
            return Step::more;
        }
        if (b[i] != ':' || part == 1) {
            break;
        }
        ++i;
    }
    if (b[i] == ':') {
        return Step::giveUp;
    }
    end = i;
    return Step::done;
}

// Widens the ASCII name bytes into a reused QString; the returned view is valid only until the
// next call.
QStringView PlainXmlScanner::nameView(qsizetype from, qsizetype to) {
    _name.resize(to - from);
    QChar* out = _name.data();
    for (qsizetype i = from; i < to; ++i) {
        *out++ = QLatin1Char(_buffer[i]);
    }
    return _name;
}

// The whole tag is read before anything is emitted. If it is cut by the buffer's end the result is
// more, and the next feed scans it again from its "<", so the sink sees start only once.
// Attributes are checked for form, uniqueness and value content but are not passed on.
PlainXmlScanner::Step PlainXmlScanner::startTag(qsizetype& at) {
    const auto* b = reinterpret_cast<const Byte*>(_buffer.constData());
    const qsizetype n = _buffer.size();
    const qsizetype nameBegin = at + 1;
    qsizetype nameEnd = 0;
    if (const Step s = name(nameBegin, nameEnd); s != Step::done) {
        return s;
    }
    // Views into the buffer, which does not change during this scan; a repeated attribute name
    // gives up.
    std::vector<QByteArrayView> attributes;
    qsizetype i = nameEnd;
    bool empty = false;
    for (;;) {
        const qsizetype before = i;
        while (i < n && space(b[i])) {
            ++i;
        }
        if (i >= n) {
            return Step::more;
        }
        if (b[i] == '>') {
            ++i;
            break;
        }
        if (b[i] == '/') {
            if (i + 1 >= n) {
                return Step::more;
            }
            if (b[i + 1] != '>') {
                return Step::giveUp;
            }
            i += 2;
            empty = true;
            break;
        }
        // E.g. in <a x="1"y="2"> the scan stands on "y" right after the closing quote, with no
        // white space consumed, and so gives up.
        if (i == before) {
            return Step::giveUp; // attributes stand apart by white space
        }
        qsizetype attributeEnd = 0;
        if (const Step s = name(i, attributeEnd); s != Step::done) {
            return s;
        }
        const QByteArrayView attribute(_buffer.constData() + i, attributeEnd - i);
        for (const QByteArrayView& seen : attributes) {
            if (seen == attribute) {
                return Step::giveUp;
            }
        }
        attributes.push_back(attribute);
        i = attributeEnd;
        while (i < n && space(b[i])) {
            ++i;
        }
        if (i >= n) {
            return Step::more;
        }
        if (b[i] != '=') {
            return Step::giveUp;
        }
        ++i;
        while (i < n && space(b[i])) {
            ++i;
        }
        if (i >= n) {
            return Step::more;
        }
        const Byte quote = b[i];
        if (quote != '"' && quote != '\'') {
            return Step::giveUp;
        }
        ++i;
        while (i < n && b[i] != quote) {
            // Values may hold no "<", "&" or ">" and no doubtful character, so no entity or
            // normalisation is ever needed in them; any of these gives up.
            if (b[i] == '<' || b[i] == '&' || b[i] == '>' || doubtful(b + i, n - i)) {
                return Step::giveUp;
            }
            ++i;
        }
        if (i >= n) {
            return Step::more;
        }
        ++i;
    }
    // An empty-element tag gives start and end at once and is never pushed. The phase becomes
    // epilog when nothing is open, which covers a root like <a/>, else body.
    _sink.start(nameView(nameBegin, nameEnd));
    if (empty) {
        _sink.end();
    } else {
        // The name is copied because the buffer's bytes are removed after this feed.
        _open.emplace_back(_buffer.constData() + nameBegin, nameEnd - nameBegin);
    }
    _phase = _open.empty() ? Phase::epilog : Phase::body;
    at = i;
    return Step::done;
}

// The name after "</" must equal the innermost open name, and white space may follow it but not
// precede it. E.g. with "a" open, "</a >" closes it, while "</b>" or "</ a>" gives up.
PlainXmlScanner::Step PlainXmlScanner::endTag(qsizetype& at) {
    const auto* b = reinterpret_cast<const Byte*>(_buffer.constData());
    const qsizetype n = _buffer.size();
    qsizetype nameEnd = 0;
    if (const Step s = name(at + 2, nameEnd); s != Step::done) {
        return s;
    }
    qsizetype i = nameEnd;
    while (i < n && space(b[i])) {
        ++i;
    }
    if (i >= n) {
        return Step::more;
    }
    if (b[i] != '>' ||
        QByteArrayView(_buffer.constData() + at + 2, nameEnd - at - 2) != _open.back()) {
        return Step::giveUp;
    }
    _sink.end();
    _open.pop_back();
    if (_open.empty()) {
        _phase = Phase::epilog;
    }
    at = i + 1;
    return Step::done;
}

// The text up to the next tag, once that tag's "<" has arrived.
PlainXmlScanner::Step PlainXmlScanner::text(qsizetype& at) {
    // Text is emitted only whole, up to the next "<"; without one the run waits, so a run spanning
    // pieces still gives one characters call.
    const qsizetype end = _buffer.indexOf('<', at);
    if (end < 0) {
        return Step::more;
    }
    const auto* b = reinterpret_cast<const Byte*>(_buffer.constData());
    bool entities = false;
    for (qsizetype i = at; i < end; ++i) {
        if (b[i] == '&') {
            entities = true;
        } else if ((b[i] == ']' && i + 2 < end && b[i + 1] == ']' && b[i + 2] == '>') ||
                   doubtful(b + i, end - i)) {
            return Step::giveUp;
        }
    }
    QByteArrayView run(_buffer.constData() + at, end - at);
    if (entities) {
        static const struct {
            QByteArrayView name;
            char value;
        } known[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        // Entities are replaced into a reused buffer; an "&" that begins none of the five names,
        // such as a character reference or "&nbsp;", gives up. E.g. "a&amp;b" becomes "a&b".
        _entityFree.clear();
        for (qsizetype i = 0; i < run.size();) {
            if (run[i] != '&') {
                _entityFree += run[i++];
                continue;
            }
            bool found = false;
            for (const auto& entity : known) {
                if (run.sliced(i).startsWith(entity.name)) {
                    _entityFree += entity.value;
                    i += entity.name.size();
                    found = true;
                    break;
                }
            }
            if (!found) {
                return Step::giveUp;
            }
        }
        run = _entityFree;
    }
    // A run always ends before "<" and the joined bytes are valid UTF-8, so no character is split
    // between runs. The decoder keeps an initial U+FEFF as a character rather than dropping it.
    _text = _decoder.decode(run);
    _sink.characters(_text);
    at = end;
    return Step::done;
}
