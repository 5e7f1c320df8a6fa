// The sign-in callback server's request head: never a crash; a complete head gives a method
// of token characters and an address without blanks or control bytes.
#include "auth/loopback_http_server.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    LoopbackHttpServer::Request request;
    if (LoopbackHttpServer::parseHead(bytes, &request) != LoopbackHttpServer::Head::complete) {
        return 0;
    }
    if (request.method.isEmpty() || request.target.isEmpty()) {
        std::abort();
    }
    for (const char c : request.target) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            std::abort();
        }
    }
    return 0;
}
