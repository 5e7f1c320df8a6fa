#pragma once

#include "core/app_error.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// Raised when a stored value is read as another type than the one it holds.
class SettingsTypeError : public AppError {
public:
    using AppError::AppError;
};

// Raised when the settings file cannot be written.
class SettingsWriteError : public AppError {
public:
    using AppError::AppError;
};

// The per-user settings store: typed values (text, whole number, real number, truth value, list
// of texts)
// kept in one JSON file. Every change is written atomically, so a crash mid-write leaves the
// previous file intact. A missing key reads as none; a key of another type throws. A file that
// cannot be read is kept beside it before the first write replaces it.
class SettingsStore {
public:
    explicit SettingsStore(QString filePath);

    QString filePath() const { return _filePath; }

    bool contains(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    // Any JSON number: a real number that happens to be whole is written without a fraction.
    std::optional<double> getDouble(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    // JSON has no form for NaN or infinity: those fail with SettingsWriteError.
    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);
    // Removes every one of `keys` in one write: all of them go, or none.
    void removeAll(const QStringList& keys);

    // Re-reads the file, as a new process would.
    void reload();

private:
    void put(const QString& key, const QJsonValue& value);
    void save(const QJsonObject& values);
    void keepDamagedFile();

    QString _filePath;
    QJsonObject _values;
    bool _damaged = false;
};
