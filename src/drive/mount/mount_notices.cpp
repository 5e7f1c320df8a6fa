/*
 * Gathers what the user should learn after a mount operation into one pending text, and prints
 * each notice to the console as it is made. tellStranded replaces whatever is pending, while
 * tellKeptAside appends to it on a new line. take hands the text over once and leaves nothing
 * behind.
 */
#include "drive/mount/mount_notices.h"

#include "core/console.h"

void MountNotices::tellStranded(const QStringList& stranded, const QString& dataDir) {
    if (stranded.isEmpty() || stranded == _strandedTold) {
        return;
    }
    _strandedTold = stranded;
    // Only the first ten paths are named. For example, 13 stranded files give ten names followed
    // by " e altri 3".
    constexpr qsizetype named = 10;
    QString files = QStringList(stranded.mid(0, named)).join(QStringLiteral(", "));
    if (stranded.size() > named) {
        files += QStringLiteral(" e altri %1").arg(stranded.size() - named);
    }
    const QString text = QStringLiteral("Queste modifiche non sono arrivate al server e nessun "
                                        "sito montato puo` inviarle: %1. Restano in %2")
                             .arg(files, dataDir);
    Console::line(text);
    _notice = text;
}

void MountNotices::tellKeptAside(const QStringList& moved, const QString& keptDir) {
    const QString text = QStringLiteral("Questi file della cache non dicevano piu` se erano "
                                        "arrivati al server e sono stati messi da parte: %1. "
                                        "Sono in %2")
                             .arg(moved.join(QStringLiteral(", ")), keptDir);
    Console::line(text);
    _notice = _notice ? *_notice + QLatin1Char('\n') + text : text;
}

std::optional<QString> MountNotices::take() {
    return std::exchange(_notice, std::nullopt);
}
