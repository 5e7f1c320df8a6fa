/*
 * Holds the settings as one JSON object in memory, loaded from the file at construction and by
 * reload, and written back whole on every change. Typed getters check the stored JSON type and
 * throw SettingsTypeError on a mismatch. Setters and removals build a new object, and save writes
 * it through QSaveFile before it replaces the memory copy. A file that could not be read marks the
 * store damaged, and the first save moves that file aside before writing.
 */
#include "core/settings_store.h"

#include "core/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>

namespace {
// A whole number is a JSON number without a fraction, exact within 2^53.
std::optional<qint64> asInt(const QJsonValue& v) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // This is 2^53, past which not every whole number has an exact double.
    constexpr double limit = 9007199254740992.0;
    // A fraction fails the round trip through qint64: 3.5 becomes 3, which differs, so it gives
    // none, while 3.0 gives 3.
    if (d != static_cast<double>(static_cast<qint64>(d)) || d > limit || d < -limit) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

SettingsTypeError wrongType(const QString& key, const char* wanted) {
    return SettingsTypeError(
        QStringLiteral("The setting \"%1\" is not a %2").arg(key, QLatin1String(wanted)));
}
} // namespace

// The file is read at once, so the getters can be used as soon as the store exists.
SettingsStore::SettingsStore(QString filePath) : _filePath(std::move(filePath)) {
    reload();
}

void SettingsStore::reload() {
    // Cleared first, so that a failed reload leaves an empty store rather than the previous
    // values.
    _values = {};
    _damaged = false;
    QFile file(_filePath);
    // A missing file is a fresh start, not damage, so nothing is moved aside on the first write.
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Console::line(QStringLiteral("Settings file unreadable: ") + _filePath);
        _damaged = true;
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        Console::line(QStringLiteral("Settings file damaged, starting empty: ") + _filePath);
        _damaged = true;
        return;
    }
    _values = doc.object();
}

// Moves the file that could not be read to the first free "<file>.damaged", ".damaged.1", ...
// so that nothing the user had is lost when the first write replaces it.
void SettingsStore::keepDamagedFile() {
    QString kept = _filePath + QStringLiteral(".damaged");
    // The symlink check also skips dangling links, which exists() reports as absent. With
    // ".damaged" and ".damaged.1" taken, the file goes to ".damaged.2".
    for (int n = 1; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n) {
        kept = _filePath + QStringLiteral(".damaged.") + QString::number(n);
    }
    if (QFile::rename(_filePath, kept)) {
        QFile::setPermissions(kept, ownerOnly);
        Console::line(QStringLiteral("Damaged settings file kept as: ") + kept);
    } else if (QFileInfo::exists(_filePath)) {
        throw SettingsWriteError(QStringLiteral("Cannot keep the damaged settings file as ") +
                                 kept);
    }
    // Cleared so that later saves do not try to move the new file aside.
    _damaged = false;
}

bool SettingsStore::contains(const QString& key) const {
    return _values.contains(key);
}

std::optional<QString> SettingsStore::getString(const QString& key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    const QJsonValue v = _values.value(key);
    if (!v.isString()) {
        throw wrongType(key, "text");
    }
    return v.toString();
}

std::optional<qint64> SettingsStore::getInt(const QString& key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    const auto n = asInt(_values.value(key));
    if (!n) {
        throw wrongType(key, "whole number");
    }
    return n;
}

std::optional<double> SettingsStore::getDouble(const QString& key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    const QJsonValue v = _values.value(key);
    if (!v.isDouble()) {
        throw wrongType(key, "real number");
    }
    return v.toDouble();
}

std::optional<bool> SettingsStore::getBool(const QString& key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    const QJsonValue v = _values.value(key);
    if (!v.isBool()) {
        throw wrongType(key, "truth value");
    }
    return v.toBool();
}

std::optional<QStringList> SettingsStore::getStringList(const QString& key) const {
    if (!contains(key)) {
        return std::nullopt;
    }
    const QJsonValue v = _values.value(key);
    if (!v.isArray()) {
        throw wrongType(key, "list of texts");
    }
    QStringList list;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) {
            throw wrongType(key, "list of texts");
        }
        list.append(item.toString());
    }
    return list;
}

void SettingsStore::setString(const QString& key, const QString& value) {
    put(key, value);
}

void SettingsStore::setInt(const QString& key, qint64 value) {
    // Stored as a JSON number, which is a double; getInt reads it back through asInt.
    put(key, QJsonValue(static_cast<double>(value)));
}

void SettingsStore::setDouble(const QString& key, double value) {
    if (!std::isfinite(value)) {
        throw SettingsWriteError(
            QStringLiteral("The setting \"%1\" cannot hold a number that is not finite").arg(key));
    }
    put(key, value);
}

void SettingsStore::setBool(const QString& key, bool value) {
    put(key, value);
}

void SettingsStore::setStringList(const QString& key, const QStringList& value) {
    put(key, QJsonArray::fromStringList(value));
}

void SettingsStore::remove(const QString& key) {
    if (!contains(key)) {
        return;
    }
    QJsonObject next = _values;
    next.remove(key);
    save(next);
}

void SettingsStore::removeAll(const QStringList& keys) {
    QJsonObject next = _values;
    for (const QString& key : keys) {
        next.remove(key);
    }
    // When none of the keys was present, the object is unchanged and the file is not rewritten.
    if (next != _values) {
        save(next);
    }
}

void SettingsStore::put(const QString& key, const QJsonValue& value) {
    QJsonObject next = _values;
    next.insert(key, value);
    save(next);
}

// The memory copy changes only once the file holds the new values.
void SettingsStore::save(const QJsonObject& values) {
    QDir().mkpath(QFileInfo(_filePath).absolutePath());
    if (_damaged) {
        // This must come before QSaveFile replaces the path. If moving the damaged file throws,
        // nothing is written and the memory copy is unchanged.
        keepDamagedFile();
    }
    // QSaveFile writes to a temporary file, and commit replaces the target in one step, so a
    // failed write leaves the old file in place.
    QSaveFile file(_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        throw SettingsWriteError(QStringLiteral("Cannot write the settings file: ") +
                                 file.errorString());
    }
    // It holds the e-mail, the drive's address and the shop's details: the user's alone.
    file.setPermissions(ownerOnly);
    file.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        throw SettingsWriteError(QStringLiteral("Cannot write the settings file: ") +
                                 file.errorString());
    }
    _values = values;
}
