#include "core/ui/app_fonts.h"

#include <QFontDatabase>
#include <QResource>

namespace {
// The family that the fonts of an embedded folder make, and whether all of them registered.
struct Family {
    QString name;
    bool loaded = false;
};

// The resource system offers a folder's listing to its subclasses only.
struct ResourceFolder : QResource {
    using QResource::children;
    using QResource::QResource;
};

// A font stored uncompressed is registered where it lies, neither copied nor decompressed;
// its engines later read it there too.
int registerFont(const QString& path) {
    const QResource resource(path);
    if (resource.compressionAlgorithm() != QResource::NoCompression) {
        return QFontDatabase::addApplicationFont(path);
    }
    return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
        reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size())));
}

// Registers every font of the folder; `name` stands until a font tells its family.
Family loadFolder(const QString& folder, const QString& name) {
    Family family{name, true};
    QStringList files = ResourceFolder(folder).children();
    files.removeIf([](const QString& file) { return !file.endsWith(QLatin1String(".ttf")); });
    files.sort();
    if (files.isEmpty()) {
        family.loaded = false;
    }
    for (const QString& file : files) {
        const int id = registerFont(folder + QLatin1Char('/') + file);
        if (id < 0) {
            family.loaded = false;
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            family.name = families.first();
        }
    }
    return family;
}

// Each font is registered when first asked for: the first frame needs only the interface font.
const Family& text() {
    static const Family family = loadFolder(QStringLiteral(":/fonts/outfit"), "Outfit");
    return family;
}
const Family& code() {
    static const Family family = loadFolder(QStringLiteral(":/fonts/firacode"), "Fira Code");
    return family;
}
const Family& icons() {
    static const Family family = loadFolder(QStringLiteral(":/fonts/icons"), "Material Icons");
    return family;
}
} // namespace

bool AppFonts::load() {
    const bool loaded = text().loaded;
    return code().loaded && icons().loaded && loaded;
}

QString AppFonts::textFamily() {
    return text().name;
}
QString AppFonts::codeFamily() {
    return code().name;
}
QString AppFonts::iconFamily() {
    return icons().name;
}
