#include "core/registry.h"
#include "core/settings_store.h"
#include "platform/impl/keychain_secure_store.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quelta Drovi"));

    auto& registry = Registry::instance();
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    registry.setSettings(std::make_unique<SettingsStore>(QDir(dataDir).filePath("settings.json")));
    registry.setSecureStore(std::make_unique<KeychainSecureStore>(QStringLiteral("Quelta Drovi")));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quelta Drovi"));
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return QApplication::exec();
}
