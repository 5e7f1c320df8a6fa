// The quota reply and the text helpers of WebDAV replies: never a crash; a path that encodes
// decodes back to itself.
#include "drive/webdav_reply.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        WebDAVReply::parseQuota(bytes);
    } catch (const ReplyFormatError&) {
    }
    const QString text = QString::fromUtf8(bytes);
    try {
        WebDAVReply::percentDecode(text);
    } catch (const ReplyFormatError&) {
    }
    WebDAVReply::parseWhole(text);
    if (WebDAVReply::percentDecode(WebDAVReply::encodePath(text)) != text) {
        std::abort();
    }
    return 0;
}
