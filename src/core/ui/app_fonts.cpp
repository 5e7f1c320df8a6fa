#include "core/ui/app_fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace {
QString outfit = QStringLiteral("Outfit");
QString firaCode = QStringLiteral("Fira Code");
QString materialIcons = QStringLiteral("Material Icons");

bool loadFolder(const QString& folder, QString& family) {
    bool ok = true;
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        return false;
    }
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) {
            ok = false;
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            family = families.first();
        }
    }
    return ok;
}
} // namespace

bool AppFonts::load() {
    static const bool loaded = [] {
        const bool text = loadFolder(QStringLiteral(":/fonts/outfit"), outfit);
        const bool code = loadFolder(QStringLiteral(":/fonts/firacode"), firaCode);
        const bool icons = loadFolder(QStringLiteral(":/fonts/icons"), materialIcons);
        return text && code && icons;
    }();
    return loaded;
}

QString AppFonts::textFamily() {
    return outfit;
}
QString AppFonts::codeFamily() {
    return firaCode;
}
QString AppFonts::iconFamily() {
    return materialIcons;
}
