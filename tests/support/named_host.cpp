/*
 * Resolves this machine's name and keeps its first IPv4 address, leaving the address null when
 * there is none.
 */
#include "support/named_host.h"

#include <QHostInfo>

NamedHost NamedHost::local() {
    NamedHost host{QHostInfo::localHostName(), {}};
    for (const QHostAddress& address : QHostInfo::fromName(host.name).addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            host.address = address;
            break;
        }
    }
    return host;
}
