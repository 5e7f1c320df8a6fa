/*
 * Drops the first argument, the program path, and gives the rest as UTF-8 bytes, in order.
 */
#include "platform/process_setup.h"

#include <QStringList>

QByteArrayList ProcessSetup::collectEngineArguments(const QStringList& arguments) {
    QByteArrayList result;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        result.append(arguments.at(i).toUtf8());
    }
    return result;
}
