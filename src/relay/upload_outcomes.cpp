/*
 * Keeps failed uploads in a hash keyed by site and path joined with a newline, so each key names
 * one file on one site. uploadFailed records a failure and opens its delete window, and holdDelete
 * uses that window up once. uploadDone, removed and moved drop or re-key records after the drive
 * has changed, and failures reports whatever remains.
 */
#include "relay/upload_outcomes.h"

#include <QJsonObject>

QString UploadOutcomes::keyOf(const QString& site, const QString& path) {
    return site + QLatin1Char('\n') + path;
}

void UploadOutcomes::uploadFailed(const QString& site, const QString& path, Failure failure) {
    Entry& entry = _entries[keyOf(site, path)];
    entry.failure = failure;
    // A second failure of the same path replaces the first, reopens the window and clears any
    // earlier deleteHeld.
    entry.deleteDue.emplace(deleteWindow);
    entry.deleteHeld = false;
}

void UploadOutcomes::uploadDone(const QString& site, const QString& path) {
    _entries.remove(keyOf(site, path));
}

bool UploadOutcomes::holdDelete(const QString& site, const QString& path) {
    const auto found = _entries.find(keyOf(site, path));
    if (found == _entries.end() || !found->deleteDue) {
        return false;
    }
    // The window is used up either way: a DELETE that comes after it expired goes through, and no
    // later DELETE is held.
    const bool due = !found->deleteDue->hasExpired();
    found->deleteDue.reset();
    found->deleteHeld = found->deleteHeld || due;
    return due;
}

// Matches the key itself or anything beneath it as a folder. A slash is added before the prefix
// test, so "s\n/a" covers "s\n/a/b" but not "s\n/ab".
static bool atOrBelow(const QString& key, const QString& folderKey) {
    if (key == folderKey) {
        return true;
    }
    const QString folder =
        folderKey.endsWith(QLatin1Char('/')) ? folderKey : folderKey + QLatin1Char('/');
    return key.startsWith(folder);
}

void UploadOutcomes::removed(const QString& site, const QString& path) {
    const QString gone = keyOf(site, path);
    _entries.removeIf([&gone](const auto& entry) { return atOrBelow(entry.key(), gone); });
}

void UploadOutcomes::moved(const QString& site, const QString& path, const QString& to) {
    const QString from = keyOf(site, path);
    const QString target = keyOf(site, to);
    QHash<QString, Entry> kept;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (atOrBelow(it.key(), from)) {
            // Keeps the tail after the old prefix: moving "/a" to "/z" turns "s\n/a/b" into
            // "s\n/z/b".
            kept.insert(target + it.key().mid(from.size()), it.value());
        } else {
            kept.insert(it.key(), it.value());
        }
    }
    _entries = std::move(kept);
}

QJsonArray UploadOutcomes::failures() const {
    QJsonArray list;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        // keyOf put the newline right after the site, so the first newline splits site from path.
        const qsizetype split = it.key().indexOf(QLatin1Char('\n'));
        QJsonObject item{{QStringLiteral("site"), it.key().left(split)},
                         {QStringLiteral("path"), it.key().mid(split + 1)},
                         {QStringLiteral("status"), it->failure.status},
                         {QStringLiteral("at"), it->failure.at},
                         {QStringLiteral("deleteHeld"), it->deleteHeld}};
        if (it->failure.cut == Cut::connection) {
            item.insert(QStringLiteral("cut"), QStringLiteral("connection"));
        } else if (it->failure.cut == Cut::unreachable) {
            item.insert(QStringLiteral("cut"), QStringLiteral("unreachable"));
        }
        list.append(item);
    }
    return list;
}
