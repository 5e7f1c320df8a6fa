// A PROPFIND listing: the parse of the whole body and the parse in pieces as it arrives give the
// same entries, or fail with the same text. The first two bytes choose the base path and the
// size of the pieces.
#include "drive/webdav_reply.h"

#include <cstdlib>

namespace {
struct Outcome {
    QList<WebDAVItem> items;
    QString error;
};

bool same(const Outcome& a, const Outcome& b) {
    if (a.error != b.error || a.items.size() != b.items.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.items.size(); ++i) {
        const WebDAVItem& x = a.items[i];
        const WebDAVItem& y = b.items[i];
        // An entry without a date takes the time of its parse, which differs by moments.
        if (x.path != y.path || x.name != y.name || x.isCollection != y.isCollection ||
            x.size != y.size || std::abs(x.modified.secsTo(y.modified)) > 60) {
            return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const QString base = data[0] & 1 ? QStringLiteral("/dav/") : QStringLiteral("/");
    const qsizetype piece = 1 + data[1] % 64;
    const QByteArray body(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    const QString folder = base + QStringLiteral("site/");

    Outcome whole;
    try {
        whole.items = WebDAVReply::parseListing(body, folder, base);
    } catch (const ReplyFormatError& error) {
        whole.error = error.message();
    }
    Outcome pieces;
    try {
        WebDAVReply::ListingParser parser(folder, base);
        for (qsizetype at = 0; at < body.size(); at += piece) {
            parser.feed(body.mid(at, piece));
        }
        pieces.items = parser.finish();
    } catch (const ReplyFormatError& error) {
        pieces.error = error.message();
    }
    if (!same(whole, pieces)) {
        std::abort();
    }
    return 0;
}
