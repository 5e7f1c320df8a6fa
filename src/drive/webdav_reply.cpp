/*
 * Parses WebDAV PROPFIND reply bodies. The body is checked as strict UTF-8 and read with
 * QXmlStreamReader, namespaces off. FragmentBuilder gathers each outermost element of a chosen
 * local name into an XmlFragment, a flat element table with text ranges. Visitors turn fragments
 * into listing items, a collection flag, a quota or a version. ListingParser does the same for a
 * listing arriving in pieces, trying PlainXmlScanner first and falling back to the reader; on any
 * fault, finish parses the whole collected body so that results and errors match parseListing.
 * Hrefs are percent-decoded and placed relative to the drive's base path.
 */
#include "drive/webdav_reply.h"

#include "drive/http_date.h"
#include "drive/plain_xml_scanner.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

namespace {
// A UTF-8 continuation byte has the bit pattern 10xxxxxx.
bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// What a byte at or above 0x80 must be followed by to begin a well-formed UTF-8 sequence:
// `extra` more bytes, the first in [low, high] and the rest continuation bytes. None if it
// cannot begin one.
struct Lead {
    int extra;
    unsigned char low;
    unsigned char high;
};
// C0, C1 and F5 and above never lead. After E0 and F0 the second byte is narrowed to exclude
// overlong forms, after ED to exclude surrogates, and after F4 to stay at or below U+10FFFF. E.g.
// ED A0 80 fails the 0x9F bound.
std::optional<Lead> leadOf(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) {
        return Lead{1, 0x80, 0xBF};
    }
    if (c >= 0xE0 && c <= 0xEF) {
        return Lead{2, static_cast<unsigned char>(c == 0xE0 ? 0xA0 : 0x80),
                    static_cast<unsigned char>(c == 0xED ? 0x9F : 0xBF)};
    }
    if (c >= 0xF0 && c <= 0xF4) {
        return Lead{3, static_cast<unsigned char>(c == 0xF0 ? 0x90 : 0x80),
                    static_cast<unsigned char>(c == 0xF4 ? 0x8F : 0xBF)};
    }
    return std::nullopt;
}

// The offset of the first byte that does not begin a well-formed UTF-8 sequence, or -1.
qsizetype invalidUtf8At(QByteArrayView bytes) {
    // A lead's full length must be present before its bytes are read, so a sequence cut off by the
    // end of the data is reported at its lead. E.g. for the bytes 41 C3 the result is 1.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        const std::optional<Lead> lead = leadOf(b[i]);
        if (!lead || i + lead->extra >= n || b[i + 1] < lead->low || b[i + 1] > lead->high) {
            return i;
        }
        for (int k = 2; k <= lead->extra; ++k) {
            if (!continuation(b[i + k])) {
                return i;
            }
        }
        i += lead->extra + 1;
    }
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Drops everything up to the first colon, so "D:href" and "href" both match "href"; the namespace
// is never checked.
QStringView localName(QStringView qualified) {
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// A reply repeats a handful of names thousands of times: each is made once and shared.
class NameTable {
public:
    // A linear search suits the few distinct names. Returning the stored QString shares its data,
    // so thousands of elements hold one copy of each name.
    QString operator()(QStringView name) {
        for (const QString& known : _names) {
            if (known == name) {
                return known;
            }
        }
        _names.append(name.toString());
        return _names.last();
    }

private:
    QStringList _names;
};

// Gathers every outermost element named `root` from a reader's tokens into a fragment.
class FragmentBuilder {
public:
    // Only one root is open at a time; a root-named element nested inside it becomes an ordinary
    // child.
    explicit FragmentBuilder(QStringView root) : _root(root.toString()) {}

    // Entity references add their text() like characters; other token kinds, such as comments, are
    // ignored.
    void take(const QXmlStreamReader& reader, QXmlStreamReader::TokenType type,
              const std::function<void(const WebDAVReply::XmlFragment&)>& visit) {
        switch (type) {
        case QXmlStreamReader::StartElement:
            start(reader.qualifiedName());
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            characters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            end(visit);
            break;
        default:
            break;
        }
    }

    void start(QStringView qualifiedName) {
        const QStringView local = localName(qualifiedName);
        if (_open.empty() && local != _root) {
            return;
        }
        // A new root clears the fragment, so each visit sees one root's elements, with the root at
        // index 0.
        if (_open.empty()) {
            _fragment.elements.clear();
            _fragment.texts.clear();
        }
        const int index = static_cast<int>(_fragment.elements.size());
        // textBegin is the count of texts so far, and textEnd is set when the element closes, so
        // the range also covers every descendant's text.
        _fragment.elements.push_back({_names(local), {}, _fragment.texts.size(), 0});
        if (!_open.empty()) {
            _fragment.elements[static_cast<std::size_t>(_open.back())].children.push_back(index);
        }
        _open.push_back(index);
    }

    // Text outside a root is dropped.
    void characters(QStringView text) {
        if (!_open.empty()) {
            _fragment.texts.append(text.toString());
        }
    }

    // The fragment is visited when its root closes and stays valid only during the call, since the
    // next root clears it.
    void end(const std::function<void(const WebDAVReply::XmlFragment&)>& visit) {
        if (_open.empty()) {
            return;
        }
        _fragment.elements[static_cast<std::size_t>(_open.back())].textEnd = _fragment.texts.size();
        _open.pop_back();
        if (_open.empty()) {
            visit(_fragment);
        }
    }

private:
    QString _root;
    WebDAVReply::XmlFragment _fragment;
    NameTable _names;
    std::vector<int> _open;
};
} // namespace

namespace WebDAVReply {

// The whole body is validated first, so a bad byte is reported with its offset rather than
// replaced by fromUtf8; a leading byte order mark is then removed.
QString decodeUtf8(const QByteArray& bytes) {
    const qsizetype bad = invalidUtf8At(bytes);
    if (bad >= 0) {
        throw ReplyFormatError(QStringLiteral("Invalid UTF-8 at byte %1").arg(bad));
    }
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) {
        view = view.sliced(3);
    }
    return QString::fromUtf8(view);
}

// Works on the UTF-8 bytes so that the escapes of a multi-byte character combine. Each "%" needs
// two hex digits after it, and the result must again be valid UTF-8. E.g. "a%C3%A9" gives "aé",
// while "%4" or a lone "%E9" throws.
QString percentDecode(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // hi is -1 when fewer than two bytes follow, and lo then stays -1 too, so one check covers
        // both a short escape and a non-hex digit.
        const int hi = i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(in[i + 2]) : -1;
        if (lo < 0) {
            throw ReplyFormatError(
                QStringLiteral("Invalid percent-escape at position %1 in \"%2\"").arg(i).arg(text));
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (invalidUtf8At(out) >= 0) {
        throw ReplyFormatError(
            QStringLiteral("Percent-escapes that are not UTF-8 in \"%1\"").arg(text));
    }
    // A leading U+FEFF belongs to the name: fromUtf8 would drop it as a byte order mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(out);
}

// Percent-encodes every UTF-8 byte except ASCII letters, digits and the listed marks, so "/"
// separators survive and a space becomes "%20". The output is pure ASCII, hence fromLatin1.
QString encodePath(const QString& path) {
    static const QByteArray kept = QByteArrayLiteral(";,/:@&=+$-_.!~*'()");
    const QByteArray in = path.toUtf8();
    QByteArray out;
    out.reserve(in.size() * 3);
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            kept.contains(ch)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return QString::fromLatin1(out);
}

// Accepts only an optional sign and ASCII digits, checked before conversion; toLongLong then
// rejects a value outside qint64. E.g. "12" gives 12, while "1e3", "" or "+" gives none.
std::optional<qint64> parseWhole(const QString& text) {
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// Joins the element's own and its descendants' texts and trims surrounding white space; an element
// with no text gives an empty string.
QString XmlFragment::text(int element) const {
    const Element& e = elements[static_cast<std::size_t>(element)];
    QString joined;
    for (qsizetype i = e.textBegin; i < e.textEnd; ++i) {
        joined += texts[i];
    }
    return joined.trimmed();
}

// Searches direct children only, in document order.
int XmlFragment::firstChild(int element, QStringView local) const {
    for (const int child : elements[static_cast<std::size_t>(element)].children) {
        if (elements[static_cast<std::size_t>(child)].local == local) {
            return child;
        }
    }
    return -1;
}

// visit runs once per outermost root as it closes. An error stops the reader and is thrown after
// the earlier fragments have been visited.
void forEachFragment(const QString& xml, QStringView root,
                     const std::function<void(const XmlFragment&)>& visit) {
    QXmlStreamReader reader(xml);
    // Names are matched by their local part only, so undeclared prefixes must not fail.
    reader.setNamespaceProcessing(false);
    FragmentBuilder builder(root);
    while (!reader.atEnd()) {
        builder.take(reader, reader.readNext(), visit);
    }
    if (reader.hasError()) {
        throw ReplyFormatError(QStringLiteral("XML error at line %1, column %2: %3")
                                   .arg(reader.lineNumber())
                                   .arg(reader.columnNumber())
                                   .arg(reader.errorString()));
    }
}

namespace {
QString withSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// Where a listing's entries are: the drive's base path and the listed folder's own paths, all
// decoded and from the server's root.
struct ListingScope {
    // Both paths are made absolute. The base also gets a trailing slash, so a base of "/dav/" does
    // not take "/davx". The folder is kept with and without its slash, so its own entry is skipped
    // either way.
    ListingScope(const QString& folderPath, const QString& basePath)
        : base(withSlash(basePath.startsWith(QLatin1Char('/')) ? basePath
                                                               : QLatin1Char('/') + basePath)),
          folder(folderPath.startsWith(QLatin1Char('/')) ? folderPath
                                                         : QLatin1Char('/') + folderPath),
          folderSlash(withSlash(folder)) {}

    // The path part of an href that is a full address ("http://host:port/a/b"), else the href.
    static QStringView hrefPath(QStringView href) {
        const qsizetype mark = href.indexOf(u"://");
        if (mark <= 0 || !href.front().isLetter()) {
            return href;
        }
        for (const QChar c : href.first(mark)) {
            if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.') ||
                c.unicode() > 127) {
                return href;
            }
        }
        const qsizetype slash = href.indexOf(QLatin1Char('/'), mark + 3);
        return slash < 0 ? QStringView(u"/") : href.sliced(slash);
    }

    // The decoded path of an href from the drive's root, or none when it lies outside the base.
    std::optional<QString> drivePath(const QString& href) const {
        // A base of "/" takes every path as it is. Otherwise the base is cut off with its slash
        // kept, and the base without its slash maps to the root. E.g. with base "/dav/",
        // "/dav/a/b" gives "/a/b", "/dav" gives "/", and "/other/a" gives none.
        QString path = percentDecode(hrefPath(href).toString());
        if (base.size() == 1) {
            return path;
        }
        if (path.startsWith(base)) {
            return path.sliced(base.size() - 1);
        }
        if (path + QLatin1Char('/') == base) {
            return QStringLiteral("/");
        }
        return std::nullopt;
    }

    QString base;
    QString folder;
    QString folderSlash;
};

void addItem(const XmlFragment& f, int response, const ListingScope& scope,
             QList<WebDAVItem>& items) {
    // A response with no href or prop, one outside the base, the listed folder itself, or one
    // whose name is empty or starts with "." is skipped without error.
    const int hrefElement = f.firstChild(response, u"href");
    const QString href = hrefElement < 0 ? QString() : f.text(hrefElement);
    if (href.isEmpty()) {
        return;
    }
    const int propstat = f.firstChild(response, u"propstat");
    const int prop = propstat < 0 ? -1 : f.firstChild(propstat, u"prop");
    if (prop < 0) {
        return;
    }
    const int resourcetype = f.firstChild(prop, u"resourcetype");
    // A folder is a response whose resourcetype has a collection child; an absent resourcetype
    // means a file.
    const bool isCollection = resourcetype >= 0 && f.firstChild(resourcetype, u"collection") >= 0;
    const int length = f.firstChild(prop, u"getcontentlength");
    const int modified = f.firstChild(prop, u"getlastmodified");
    const QString sizeText = length < 0 ? QString() : f.text(length);
    const QString dateText = modified < 0 ? QString() : f.text(modified);

    std::optional<QString> path = scope.drivePath(href);
    if (!path || *path == scope.folder || *path == scope.folderSlash) {
        return;
    }
    // The name is the last segment once one trailing slash is dropped. E.g. "/a/b/" gives "b",
    // while "/" gives an empty name and is skipped.
    QStringView rest(*path);
    if (rest.endsWith(QLatin1Char('/'))) {
        rest.chop(1);
    }
    const QString name = rest.mid(rest.lastIndexOf(QLatin1Char('/')) + 1).toString();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        return;
    }
    WebDAVItem item;
    item.name = name;
    // A folder's address ends in "/": some servers refuse to create or delete one without it.
    item.path = isCollection ? withSlash(*path) : std::move(*path);
    item.isCollection = isCollection;
    // A missing or malformed length gives a size of 0.
    item.size = parseWhole(sizeText).value_or(0);
    // The clock only when the date does not parse: reading it per entry costs a time-zone
    // lookup each, a third of a 10,000-entry listing's parse.
    const std::optional<QDateTime> date = parseHttpDate(dateText);
    item.modified = date ? *date : QDateTime::currentDateTime();
    items.append(std::move(item));
}

// Every response element in the fragment is taken, the root and any nested one alike.
void addItems(const XmlFragment& f, const ListingScope& scope, QList<WebDAVItem>& items) {
    for (int i = 0; i < static_cast<int>(f.elements.size()); ++i) {
        if (f.elements[static_cast<std::size_t>(i)].local == u"response") {
            addItem(f, i, scope, items);
        }
    }
}

// Whether `bytes`, cut off by the end of the data, can still become one UTF-8 sequence.
bool openSequence(QByteArrayView bytes) {
    // Applied to the bytes from a bad offset to the end of a piece. It is true only when they are
    // fewer than the sequence needs and each is in range. E.g. a piece ending in E2 82 needs one
    // byte more, so those two bytes are held.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::optional<Lead> lead = leadOf(b[0]);
    if (!lead || bytes.size() > lead->extra) {
        return false;
    }
    for (qsizetype k = 1; k < bytes.size(); ++k) {
        if (k == 1 ? (b[k] < lead->low || b[k] > lead->high) : !continuation(b[k])) {
            return false;
        }
    }
    return true;
}

// White space as XML defines it, carriage return included.
bool onlySpace(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}
} // namespace

// Parses the whole body in one pass; ListingParser falls back to it, so both yield the same items
// and the same errors.
QList<WebDAVItem> parseListing(const QByteArray& body, const QString& folderPath,
                               const QString& basePath) {
    const QString xml = decodeUtf8(body);
    const ListingScope scope(folderPath, basePath);
    QList<WebDAVItem> items;
    forEachFragment(xml, u"response", [&](const XmlFragment& f) { addItems(f, scope, items); });
    return items;
}

// A fault of any kind stops the parse as it goes; finish() then leaves the body to parseListing,
// so that the error and its text are exactly those of a parse of the whole body.
struct ListingParser::State {
    State(const QString& path, const QString& base)
        : folderPath(path), basePath(base), scope(path, base) {
        // UTF-8 whatever the document declares, as when the body is decoded first.
        reader.addData(QString());
        // Namespaces are off, as in forEachFragment, so prefixes need no declarations.
        reader.setNamespaceProcessing(false);
    }

    // Every piece is kept for a possible whole-body parse, even after a fault. The seam joins the
    // last two bytes fed with this piece's first two, and a "]]>" starting before the piece means
    // it was split. E.g. a tail of "x]" and a piece starting "]>" give "x]]>", found at 1, which
    // is below 4 - 2.
    void feed(const QByteArray& piece) {
        pieces.append(piece);
        if (faulty) {
            return;
        }
        // The reader misses a "]]>" in text whose characters arrive in different pieces; the
        // whole body then decides.
        const QByteArray seam = tail + piece.left(2);
        const qsizetype end = seam.indexOf("]]>");
        tail = (tail + piece.right(2)).right(2);
        if (end >= 0 && end < seam.size() - piece.left(2).size()) {
            faulty = true;
            return;
        }
        // A sequence held from the last piece is joined back first. An invalid byte that only
        // begins a cut sequence at the end is held; any other sets faulty.
        QByteArray bytes = held.isEmpty() ? piece : held + piece;
        held.clear();
        const qsizetype bad = invalidUtf8At(bytes);
        if (bad >= 0) {
            if (!openSequence(QByteArrayView(bytes).sliced(bad))) {
                faulty = true;
                return;
            }
            held = bytes.sliced(bad);
            bytes.truncate(bad);
        }
        // The scanner's sink calls reach addItems, where percentDecode can throw; the whole-body
        // parse in finish then throws that error again.
        if (plain) {
            try {
                if (scanner.feed(bytes)) {
                    return;
                }
            } catch (const ReplyFormatError&) {
                faulty = true;
                return;
            }
            // Not plain: the reader takes the document from its first byte.
            plain = false;
            items.clear();
            builder = FragmentBuilder(u"response");
            bytes = body();
            bytes.chop(held.size());
        }
        // The reader takes white space after the document for the start of more content.
        if (bytes.isEmpty() || (ended && onlySpace(bytes))) {
            return;
        }
        reader.addData(bytes);
        try {
            while (!reader.atEnd()) {
                const auto type = reader.readNext();
                // ended follows the last valid token, so content after an EndDocument clears it
                // again.
                if (type != QXmlStreamReader::Invalid) {
                    ended = type == QXmlStreamReader::EndDocument;
                }
                // A ReplyFormatError thrown from a visit ends this path.
                builder.take(reader, type, visit);
            }
        } catch (const ReplyFormatError&) {
            faulty = true;
            return;
        }
        // A premature end only means the data is cut at a piece boundary, and the reader resumes
        // on the next addData.
        if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
            faulty = true;
        }
    }

    // The incremental items are returned only when nothing failed, no partial sequence is held,
    // and the document is whole: the scanner is complete, or the reader saw EndDocument with no
    // error. Otherwise the whole body is parsed again.
    QList<WebDAVItem> finish() {
        if (!faulty && held.isEmpty() &&
            (plain ? scanner.complete() : ended && !reader.hasError())) {
            return std::move(items);
        }
        return parseListing(body(), folderPath, basePath);
    }

    // Sizes are summed first so the join allocates once.
    QByteArray body() const {
        QByteArray whole;
        qsizetype size = 0;
        for (const QByteArray& piece : pieces) {
            size += piece.size();
        }
        whole.reserve(size);
        for (const QByteArray& piece : pieces) {
            whole += piece;
        }
        return whole;
    }

    const QString folderPath;
    const QString basePath;
    const ListingScope scope;
    QList<QByteArray> pieces; // the body so far, for parseListing
    QByteArray held;          // a UTF-8 sequence cut by the end of the last piece
    QByteArray tail;          // the last two bytes fed
    bool faulty = false;
    bool ended = false; // the document's end was read
    QXmlStreamReader reader;
    FragmentBuilder builder{u"response"};
    QList<WebDAVItem> items;
    // Captures this, as Tokens keeps a reference to the state, so the State must stay at one
    // address; ListingParser holds it through a unique_ptr.
    const std::function<void(const XmlFragment&)> visit = [this](const XmlFragment& f) {
        addItems(f, scope, items);
    };

    // Plain documents, nearly all, go through the fast scanner; the others through the reader.
    struct Tokens : PlainXmlScanner::Sink {
        explicit Tokens(State& state) : state(state) {}
        void start(QStringView qualifiedName) override { state.builder.start(qualifiedName); }
        void characters(QStringView text) override { state.builder.characters(text); }
        void end() override { state.builder.end(state.visit); }
        State& state;
    };
    // Starts true and goes false only once the scanner gives up; it never turns back.
    bool plain = true;
    Tokens tokens{*this};
    PlainXmlScanner scanner{tokens};
};

// The state lives on the heap because its members refer back to it.
ListingParser::ListingParser(const QString& folderPath, const QString& basePath)
    : _state(std::make_unique<State>(folderPath, basePath)) {}

ListingParser::~ListingParser() = default;

void ListingParser::feed(const QByteArray& piece) {
    _state->feed(piece);
}

QList<WebDAVItem> ListingParser::finish() {
    return _state->finish();
}

// Uses index 0, the fragment's root response. Only the first response that has propstat and prop
// decides; once folder is set, later responses are skipped. The result is none when no response
// has a prop.
std::optional<bool> parseIsCollection(const QByteArray& body) {
    std::optional<bool> folder;
    forEachFragment(decodeUtf8(body), u"response", [&](const XmlFragment& f) {
        const int propstat = folder ? -1 : f.firstChild(0, u"propstat");
        const int prop = propstat < 0 ? -1 : f.firstChild(propstat, u"prop");
        if (prop >= 0) {
            const int type = f.firstChild(prop, u"resourcetype");
            folder = type >= 0 && f.firstChild(type, u"collection") >= 0;
        }
    });
    return folder;
}

// The first non-empty quota-used-bytes text in document order wins. A text that is not a whole
// number gives none, as does its absence.
std::optional<WebDAVQuota> parseQuota(const QByteArray& body) {
    const QString xml = decodeUtf8(body);
    std::optional<QString> used;
    forEachFragment(xml, u"quota-used-bytes", [&](const XmlFragment& f) {
        for (int i = 0; i < static_cast<int>(f.elements.size()) && !used; ++i) {
            if (f.elements[static_cast<std::size_t>(i)].local == u"quota-used-bytes") {
                const QString text = f.text(i);
                if (!text.isEmpty()) {
                    used = text;
                }
            }
        }
    });
    if (!used) {
        return std::nullopt;
    }
    const auto value = parseWhole(*used);
    if (!value) {
        return std::nullopt;
    }
    return WebDAVQuota{*value};
}

// getetag, getcontentlength and getlastmodified each keep their first non-empty text across all
// responses. The result is always marked existing. A missing tag or date is empty and a missing or
// malformed length is 0, so with no tag sameAs compares by size and date.
WebDAVVersion parseVersion(const QByteArray& body) {
    const QString xml = decodeUtf8(body);
    std::optional<QString> etag;
    std::optional<QString> size;
    std::optional<QString> modified;
    forEachFragment(xml, u"response", [&](const XmlFragment& f) {
        for (int i = 0; i < static_cast<int>(f.elements.size()); ++i) {
            const QString& local = f.elements[static_cast<std::size_t>(i)].local;
            std::optional<QString>* slot = local == u"getetag"            ? &etag
                                           : local == u"getcontentlength" ? &size
                                           : local == u"getlastmodified"  ? &modified
                                                                          : nullptr;
            if (slot && !*slot) {
                if (const QString text = f.text(i); !text.isEmpty()) {
                    *slot = text;
                }
            }
        }
    });
    WebDAVVersion version;
    version.exists = true;
    version.etag = etag.value_or(QString());
    version.size = parseWhole(size.value_or(QString())).value_or(0);
    version.modified = modified.value_or(QString());
    return version;
}

} // namespace WebDAVReply
