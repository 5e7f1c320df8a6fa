#include "drive/webdav_reply.h"

#include "drive/http_date.h"

#include <QXmlStreamReader>

namespace {
bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The offset of the first byte that does not begin a well-formed UTF-8 sequence, or -1.
qsizetype invalidUtf8At(QByteArrayView bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (i + extra >= n) {
            return i;
        }
        if (b[i + 1] < low || b[i + 1] > high) {
            return i;
        }
        for (int k = 2; k <= extra; ++k) {
            if (!continuation(b[i + k])) {
                return i;
            }
        }
        i += extra + 1;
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

QStringView localName(QStringView qualified) {
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// A reply repeats a handful of names thousands of times: each is made once and shared.
class NameTable {
public:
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
} // namespace

namespace WebDAVReply {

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

QString percentDecode(const QString& text) {
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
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
    return QString::fromUtf8(out);
}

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

QString XmlFragment::text(int element) const {
    const Element& e = elements[static_cast<std::size_t>(element)];
    QString joined;
    for (qsizetype i = e.textBegin; i < e.textEnd; ++i) {
        joined += texts[i];
    }
    return joined.trimmed();
}

int XmlFragment::firstChild(int element, QStringView local) const {
    for (const int child : elements[static_cast<std::size_t>(element)].children) {
        if (elements[static_cast<std::size_t>(child)].local == local) {
            return child;
        }
    }
    return -1;
}

void forEachFragment(const QString& xml, QStringView root,
                     const std::function<void(const XmlFragment&)>& visit) {
    QXmlStreamReader reader(xml);
    // Names are matched by their local part only, so undeclared prefixes must not fail.
    reader.setNamespaceProcessing(false);
    XmlFragment fragment;
    NameTable names;
    std::vector<int> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView local = localName(reader.qualifiedName());
            if (open.empty() && local != root) {
                break;
            }
            if (open.empty()) {
                fragment.elements.clear();
                fragment.texts.clear();
            }
            const int index = static_cast<int>(fragment.elements.size());
            fragment.elements.push_back({names(local), {}, fragment.texts.size(), 0});
            if (!open.empty()) {
                fragment.elements[static_cast<std::size_t>(open.back())].children.push_back(index);
            }
            open.push_back(index);
            break;
        }
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (!open.empty()) {
                fragment.texts.append(reader.text().toString());
            }
            break;
        case QXmlStreamReader::EndElement:
            if (!open.empty()) {
                fragment.elements[static_cast<std::size_t>(open.back())].textEnd =
                    fragment.texts.size();
                open.pop_back();
                if (open.empty()) {
                    visit(fragment);
                }
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        throw ReplyFormatError(QStringLiteral("XML error at line %1, column %2: %3")
                                   .arg(reader.lineNumber())
                                   .arg(reader.columnNumber())
                                   .arg(reader.errorString()));
    }
}

namespace {
void addItem(const XmlFragment& f, int response, const QString& folder, const QString& folderSlash,
             QList<WebDAVItem>& items) {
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
    const bool isCollection = resourcetype >= 0 && f.firstChild(resourcetype, u"collection") >= 0;
    const int length = f.firstChild(prop, u"getcontentlength");
    const int modified = f.firstChild(prop, u"getlastmodified");
    const QString sizeText = length < 0 ? QString() : f.text(length);
    const QString dateText = modified < 0 ? QString() : f.text(modified);

    const QString path = percentDecode(href);
    if (path == folder || path == folderSlash) {
        return;
    }
    QStringView rest(path);
    if (rest.endsWith(QLatin1Char('/'))) {
        rest.chop(1);
    }
    const QString name = rest.mid(rest.lastIndexOf(QLatin1Char('/')) + 1).toString();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        return;
    }
    WebDAVItem item;
    item.name = name;
    item.path = path;
    item.isCollection = isCollection;
    item.size = parseWhole(sizeText).value_or(0);
    // The clock only when the date does not parse: reading it per entry costs a time-zone
    // lookup each, a third of a 10,000-entry listing's parse.
    const std::optional<QDateTime> date = parseHttpDate(dateText);
    item.modified = date ? *date : QDateTime::currentDateTime();
    items.append(std::move(item));
}
} // namespace

QList<WebDAVItem> parseListing(const QByteArray& body, const QString& folderPath) {
    const QString xml = decodeUtf8(body);
    const QString folderSlash =
        folderPath.endsWith(QLatin1Char('/')) ? folderPath : folderPath + QLatin1Char('/');
    QList<WebDAVItem> items;
    forEachFragment(xml, u"response", [&](const XmlFragment& f) {
        for (int i = 0; i < static_cast<int>(f.elements.size()); ++i) {
            if (f.elements[static_cast<std::size_t>(i)].local == u"response") {
                addItem(f, i, folderPath, folderSlash, items);
            }
        }
    });
    return items;
}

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

} // namespace WebDAVReply
