#pragma once

#include <QHostAddress>
#include <QString>

// This computer's own name and the address it resolves to: a server listening there is reached
// through a name that is not a loopback host, as a server elsewhere would be.
struct NamedHost {
    QString name;
    QHostAddress address; // null when the name resolves to nothing

    static NamedHost local();
};
