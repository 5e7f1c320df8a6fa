#pragma once

#include "core/app_error.h"
#include "drive/webdav_item.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A reply body that is not valid UTF-8, not well-formed XML, or holds a malformed
// percent-escape. Its text is the decoder's or the XML reader's own message.
class ReplyFormatError : public AppError {
public:
    using AppError::AppError;
};

// Plain functions over the bytes and texts of WebDAV replies, apart from any transport.
namespace WebDAVReply {

// Strict UTF-8 (a leading byte order mark is dropped); throws ReplyFormatError.
QString decodeUtf8(const QByteArray& bytes);

// Percent-decoding to UTF-8 text; "+" stays "+". Throws ReplyFormatError on a malformed escape
// or bytes that are not UTF-8.
QString percentDecode(const QString& text);

// Encodes a path the way ECMA-262 encodeURI does, except that "?" and "#" are escaped too:
// inside a path they would otherwise cut it short as a query or a fragment.
QString encodePath(const QString& path);

// A decimal whole number with an optional sign, or none.
std::optional<qint64> parseWhole(const QString& text);

// One element subtree of a document, held flat: element 0 is its root, elements are in
// document order, and an element's descendants follow it.
struct XmlFragment {
    struct Element {
        QString local; // the name without its namespace prefix
        std::vector<int> children;
        qsizetype textBegin = 0;
        qsizetype textEnd = 0;
    };
    std::vector<Element> elements;
    QStringList texts;

    // All text and character data beneath the element, trimmed at both ends.
    QString text(int element) const;
    // The first direct child with this local name, or -1.
    int firstChild(int element, QStringView local) const;
};

// Reads the whole document and hands every outermost element whose local name is `root` to
// `visit` as a fragment. Prefixes and namespaces are not looked at. Throws ReplyFormatError on
// malformed XML, also after some fragments were handed out.
void forEachFragment(const QString& xml, QStringView root,
                     const std::function<void(const XmlFragment&)>& visit);

// The entries of a PROPFIND Depth 1 reply for the folder `folderPath`, in the server's order;
// the folder itself and dot-names left out. `basePath` is the decoded path of the drive's
// address ("/dav/" for "https://host/dav/"): each entry's path is taken from its href, a full
// address or a path, with the base path cut off, so that it is the path from the drive's root;
// an href outside the base path is left out. A folder's path ends in "/". Throws
// ReplyFormatError.
QList<WebDAVItem> parseListing(const QByteArray& body, const QString& folderPath,
                               const QString& basePath = QStringLiteral("/"));

// parseListing over a body handed over in pieces as it arrives, parsing each piece as it comes.
// The result, and any error with its text, are the same as parseListing over the whole body.
// Not tied to a thread, but used from one thread at a time.
class ListingParser {
public:
    explicit ListingParser(const QString& folderPath,
                           const QString& basePath = QStringLiteral("/"));
    ~ListingParser();
    ListingParser(const ListingParser&) = delete;
    ListingParser& operator=(const ListingParser&) = delete;

    void feed(const QByteArray& piece);
    // The whole body has been fed. Throws ReplyFormatError.
    QList<WebDAVItem> finish();

private:
    struct State;
    std::unique_ptr<State> _state;
};

// Whether the first response of a PROPFIND reply is a folder (its resourcetype holds a
// collection); none when the reply holds no response with a prop. Throws ReplyFormatError.
std::optional<bool> parseIsCollection(const QByteArray& body);

// The first non-empty quota-used-bytes of a quota reply, or none when there is none or it is
// not a number. Throws ReplyFormatError.
std::optional<WebDAVQuota> parseQuota(const QByteArray& body);

// The version of a file from a PROPFIND Depth 0 reply: the first non-empty getetag,
// getcontentlength and getlastmodified. Throws ReplyFormatError.
WebDAVVersion parseVersion(const QByteArray& body);

} // namespace WebDAVReply
