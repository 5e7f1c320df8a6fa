#include "relay/drive_relay_server.h"
#include "relay/relay_lifetime.h"
#include "relay/relay_setup.h"

#include <QCoreApplication>
#include <QFile>

// The drive relay between rclone and the sites' drives. Its setup, secrets included, comes on its
// standard input; it answers with its port on its standard output and writes nothing more there.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return 2;
    }
    const std::optional<RelaySetup> setup = RelaySetup::fromLine(input.readLine(1 << 20));
    if (!setup) {
        DriveRelayServer::log(QStringLiteral("The drive relay got no setup on its input"));
        return 2;
    }
    DriveRelayServer server(*setup);
    if (!server.listen()) {
        DriveRelayServer::log(QStringLiteral("The drive relay could not listen on 127.0.0.1"));
        return 3;
    }
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        output.write(RelaySetup::portLine(server.port())) < 0) {
        return 4;
    }
    output.close();
    RelayLifetime lifetime(server, input);
    QObject::connect(&lifetime, &RelayLifetime::over, &application, &QCoreApplication::quit);
    return application.exec();
}
