#pragma once

#include <QString>
#include <QUrl>

// Where a secret (a drive token, a login key) may be sent: over TLS to any host, or over plain
// HTTP only to this computer, where the local stand-ins of development and the tests listen.
namespace SafeAddress {

// 127.0.0.0/8, ::1 or "localhost", as the address names it (nothing is looked up).
bool isLoopbackHost(const QString& host);

// An "https://" address with a host, or an "http://" one whose host is a loopback host.
bool isSafe(const QUrl& url);

} // namespace SafeAddress
