/*
 * Converts between JSON text and QCborValue. Reader walks the whole text with one index _i into a
 * borrowed string. It chooses the kind of each value from its first character and recurses for
 * objects and arrays with a depth count; any error throws JsonError with the offset. writeValue
 * goes the other way, recursing over maps and arrays, escaping texts with writeString and
 * formatting reals with realText so that a real never reads back as a whole number. plainText
 * shares realText but writes texts without quotes or escapes.
 */
#include "core/json.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace {
// Caps nesting so that deeply nested input fails with JsonError instead of recursing without
// bound: values may sit at depth 0 through 512, and one level more fails.
constexpr int maxDepth = 512;

class Reader {
public:
    // Keeps only a reference to text, so the string must outlive the Reader; Json::parse keeps it
    // alive for the whole call.
    explicit Reader(const QString& text) : _s(text) {}

    QCborValue document() {
        skipBlanks();
        QCborValue value = readValue(0);
        skipBlanks();
        // Trailing text fails here: "1 2" stops at offset 2, where the "2" begins.
        if (_i != _s.size()) {
            fail("unexpected text after the value");
        }
        return value;
    }

private:
    // The offset is _i at the moment of failure; in readString it already points past the
    // offending character.
    [[noreturn]] void fail(const char* what) const {
        throw JsonError(
            QStringLiteral("Invalid JSON at offset %1: %2").arg(_i).arg(QLatin1String(what)));
    }

    bool atEnd() const { return _i >= _s.size(); }
    // Gives a null QChar at the end. It matches none of the punctuation checks, so callers take
    // their error branches instead of reading past the string.
    QChar peek() const { return atEnd() ? QChar() : _s.at(_i); }

    void skipBlanks() {
        while (!atEnd()) {
            const char16_t c = _s.at(_i).unicode();
            // Only the four JSON whitespace characters count; other Unicode spaces stay and then
            // fail as unexpected.
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++_i;
        }
    }

    void expectWord(QLatin1String word) {
        // mid clips at the end of the text, so a truncated "tru" fails here; "trueX" passes, and
        // its "X" fails later as unexpected text.
        if (QStringView(_s).mid(_i, word.size()) != word) {
            fail("unknown word");
        }
        _i += word.size();
    }

    QCborValue readValue(int depth) {
        if (depth > maxDepth) {
            fail("nested too deeply");
        }
        if (atEnd()) {
            fail("unexpected end");
        }
        // Anything that does not start a container, a string or a literal goes to readNumber,
        // which reports a non-number as an unexpected character.
        switch (peek().unicode()) {
        case '{':
            return readObject(depth);
        case '[':
            return readArray(depth);
        case '"':
            return readString();
        case 't':
            expectWord(QLatin1String("true"));
            return QCborValue(true);
        case 'f':
            expectWord(QLatin1String("false"));
            return QCborValue(false);
        case 'n':
            expectWord(QLatin1String("null"));
            return QCborValue(nullptr);
        default:
            return readNumber();
        }
    }

    QCborValue readObject(int depth) {
        QCborMap map;
        // Steps over the '{' that readValue peeked.
        ++_i;
        skipBlanks();
        if (peek() == u'}') {
            ++_i;
            return map;
        }
        for (;;) {
            skipBlanks();
            if (peek() != u'"') {
                fail("expected a key");
            }
            const QString key = readString();
            skipBlanks();
            if (peek() != u':') {
                fail("expected ':'");
            }
            ++_i;
            skipBlanks();
            // Depth grows by one for each level of nesting, so the cap counts levels, not
            // elements.
            map.insert(key, readValue(depth + 1));
            skipBlanks();
            // A trailing comma, as in {"a":1,}, loops back and then fails the key check, because
            // '}' is not '"'.
            if (peek() == u',') {
                ++_i;
                continue;
            }
            if (peek() == u'}') {
                ++_i;
                return map;
            }
            fail("expected ',' or '}'");
        }
    }

    QCborValue readArray(int depth) {
        QCborArray array;
        ++_i;
        skipBlanks();
        if (peek() == u']') {
            ++_i;
            return array;
        }
        for (;;) {
            skipBlanks();
            // [1,] fails inside readValue: the ']' falls through to readNumber and fails there as
            // an unexpected character.
            array.append(readValue(depth + 1));
            skipBlanks();
            if (peek() == u',') {
                ++_i;
                continue;
            }
            if (peek() == u']') {
                ++_i;
                return array;
            }
            fail("expected ',' or ']'");
        }
    }

    int hex4() {
        if (_i + 4 > _s.size()) {
            fail("short \\u escape");
        }
        int code = 0;
        for (const QChar c : QStringView(_s).mid(_i, 4)) {
            const char16_t u = c.unicode();
            const int digit = u >= '0' && u <= '9'   ? u - '0'
                              : u >= 'a' && u <= 'f' ? u - 'a' + 10
                              : u >= 'A' && u <= 'F' ? u - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                fail("bad \\u escape");
            }
            // Builds the value big-endian: "00e9" gives ((0*16+0)*16+14)*16+9 = 233.
            code = code * 16 + digit;
        }
        _i += 4;
        return code;
    }

    QString readString() {
        // The caller has already checked that this character is the opening quote.
        ++_i; // opening quote
        QString out;
        for (;;) {
            if (atEnd()) {
                fail("unterminated text");
            }
            const QChar c = _s.at(_i++);
            if (c == u'"') {
                return out;
            }
            // Raw characters below 0x20, such as a literal newline, must be escaped inside JSON
            // text.
            if (c.unicode() < 0x20) {
                fail("control character in text");
            }
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            if (atEnd()) {
                fail("unterminated escape");
            }
            switch (_s.at(_i++).unicode()) {
            case '"':
                out.append(u'"');
                break;
            case '\\':
                out.append(u'\\');
                break;
            case '/':
                out.append(u'/');
                break;
            case 'b':
                out.append(u'\b');
                break;
            case 'f':
                out.append(u'\f');
                break;
            case 'n':
                out.append(u'\n');
                break;
            case 'r':
                out.append(u'\r');
                break;
            case 't':
                out.append(u'\t');
                break;
            case 'u':
                out.append(QChar(static_cast<char16_t>(hex4())));
                break;
            default:
                fail("unknown escape");
            }
        }
    }

    // Checks the JSON number grammar by moving _i forward, then converts only the slice it
    // consumed.
    QCborValue readNumber() {
        const qsizetype start = _i;
        auto digits = [&] {
            const qsizetype from = _i;
            // isDigit alone accepts digits of other scripts; the check below 128 keeps only ASCII
            // 0-9.
            while (!atEnd() && peek().isDigit() && peek().unicode() < 128) {
                ++_i;
            }
            return _i - from;
        };
        if (peek() == u'-') {
            ++_i;
        }
        // A leading zero takes no further digits, so in "01" the "0" is read and the "1" then
        // fails as trailing text.
        if (peek() == u'0') {
            ++_i;
        } else if (digits() == 0) {
            // Also reached for a lone '-' or for any character that no other case handles, such as
            // 'x'.
            fail("unexpected character");
        }
        bool real = false;
        if (peek() == u'.') {
            real = true;
            ++_i;
            if (digits() == 0) {
                fail("digits expected after '.'");
            }
        }
        if (peek() == u'e' || peek() == u'E') {
            real = true;
            ++_i;
            if (peek() == u'+' || peek() == u'-') {
                ++_i;
            }
            if (digits() == 0) {
                fail("digits expected in exponent");
            }
        }
        const QStringView text = QStringView(_s).mid(start, _i - start);
        // A whole number that fits in 64 bits stays an integer; 9223372036854775808 fails
        // toLongLong and falls through to a double.
        if (!real) {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            if (ok) {
                return QCborValue(n);
            }
        }
        return QCborValue(text.toDouble());
    }

    const QString& _s;
    qsizetype _i = 0;
};

// Formats a double so that it reads back as a real. A non-finite value becomes null. A very large
// or very small magnitude uses exponent form, and every other value uses fixed form with at least
// one fraction digit.
QString realText(double d) {
    if (!std::isfinite(d)) {
        return QStringLiteral("null");
    }
    const double magnitude = std::fabs(d);
    // Zero takes the fixed branch and becomes "0.0"; 1e21 and 1e-7 take the exponent branch.
    if (magnitude != 0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
        QString s = QString::number(d, 'e', QLocale::FloatingPointShortest);
        // "1e-07" -> "1e-7", "1e+21" stays
        const qsizetype e = s.indexOf(u'e');
        QString mantissa = s.left(e);
        // e + 1 holds the exponent's sign, which is kept as written; leading zeros are stripped
        // from the digits after it, keeping at least one digit.
        QString exponent = s.mid(e + 2);
        while (exponent.size() > 1 && exponent.startsWith(u'0')) {
            exponent.remove(0, 1);
        }
        return mantissa + u'e' + s.at(e + 1) + exponent;
    }
    QString s = QString::number(d, 'f', QLocale::FloatingPointShortest);
    // The shortest fixed form of 4.0 is "4", so ".0" is appended; 2.5 stays "2.5".
    if (!s.contains(u'.')) {
        s += QStringLiteral(".0");
    }
    return s;
}

// Escapes only the quote, the backslash and control characters; '/' and non-ASCII characters are
// written unchanged.
void writeString(const QString& s, QString& out) {
    out.append(u'"');
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out.append(QStringLiteral("\\\""));
            break;
        case '\\':
            out.append(QStringLiteral("\\\\"));
            break;
        case '\b':
            out.append(QStringLiteral("\\b"));
            break;
        case '\f':
            out.append(QStringLiteral("\\f"));
            break;
        case '\n':
            out.append(QStringLiteral("\\n"));
            break;
        case '\r':
            out.append(QStringLiteral("\\r"));
            break;
        case '\t':
            out.append(QStringLiteral("\\t"));
            break;
        default:
            if (c.unicode() < 0x20) {
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')));
            } else {
                out.append(c);
            }
        }
    }
    out.append(u'"');
}

void writeValue(const QCborValue& v, QString& out) {
    if (v.isMap()) {
        out.append(u'{');
        bool first = true;
        const QCborMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first) {
                out.append(u',');
            }
            first = false;
            // Keys are written through toString; parse only ever produces text keys.
            writeString(it.key().toString(), out);
            out.append(u':');
            writeValue(it.value(), out);
        }
        out.append(u'}');
    } else if (v.isArray()) {
        out.append(u'[');
        bool first = true;
        for (const QCborValue& item : v.toArray()) {
            if (!first) {
                out.append(u',');
            }
            first = false;
            writeValue(item, out);
        }
        out.append(u']');
    } else if (v.isString()) {
        writeString(v.toString(), out);
    } else if (v.isInteger()) {
        out.append(QString::number(v.toInteger()));
    } else if (v.isDouble()) {
        out.append(realText(v.toDouble()));
    } else if (v.isBool()) {
        out.append(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    } else {
        out.append(QStringLiteral("null"));
    }
}
} // namespace

QCborValue Json::parse(const QString& text) {
    // The temporary Reader lives until the end of the full expression, so its reference to text
    // stays valid.
    return Reader(text).document();
}

QCborValue Json::parse(const QByteArray& utf8) {
    return parse(QString::fromUtf8(utf8));
}

QString Json::write(const QCborValue& value) {
    QString out;
    writeValue(value, out);
    return out;
}

QCborValue Json::field(const QCborValue& object, const QString& key) {
    if (!object.isMap()) {
        // Gives undefined rather than null, so a caller can tell a missing key from an explicit
        // null.
        return QCborValue(QCborValue::Undefined);
    }
    return object.toMap().value(key);
}

QString Json::plainText(const QCborValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    if (value.isInteger()) {
        return QString::number(value.toInteger());
    }
    if (value.isDouble()) {
        return realText(value.toDouble());
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (value.isArray()) {
        QStringList items;
        for (const QCborValue& item : value.toArray()) {
            // Nested values recurse, so [1, "a", [true]] becomes "[1, a, [true]]".
            items.append(plainText(item));
        }
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    if (value.isMap()) {
        QStringList items;
        const QCborMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            items.append(it.key().toString() + QStringLiteral(": ") + plainText(it.value()));
        }
        return u'{' + items.join(QStringLiteral(", ")) + u'}';
    }
    // Null, undefined and any other type end here.
    return QStringLiteral("null");
}
