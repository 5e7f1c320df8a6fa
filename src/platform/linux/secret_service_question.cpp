/*
 * Works out whether a keyring operation needs the Secret Service to ask for a password, and then
 * follows that question to its answer. pose picks the keyrings involved: the ones holding the key
 * for a read or removal, the default one for a write. It asks to unlock them, or to create the
 * default collection, and returns any prompt path the service hands back. waitForAnswer listens
 * for that prompt's Completed signal before showing it, and waits within its own bound. Every call
 * goes through send, which bounds it by the Call's callBound.
 */
#include "platform/impl/keyring_question.h"

#include "core/app_error.h"
#include "platform/linux/secret_service_prompt.h"

#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <memory>

namespace {
const QString service = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// The service uses "/" for "no object", both for an alias that names no collection and for an
// operation that needs no prompt.
const QString noObject = QStringLiteral("/");

using Attributes = QMap<QString, QString>;

// Example: a bound of 2500 ms gives "2.5".
QString seconds(std::chrono::milliseconds bound) {
    return QString::number(std::chrono::duration<double>(bound).count());
}

// The calls, made outside the coroutines: a braced list in a coroutine trips the compiler.
QDBusMessage message(const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage searchItems(const KeyringQuestion::Call& what) {
    // Matches items whose server and user attributes equal the call's service and key.
    const Attributes attributes{{QStringLiteral("server"), what.service},
                                {QStringLiteral("user"), what.key}};
    return message(servicePath, serviceInterface, QStringLiteral("SearchItems"),
                   {QVariant::fromValue(attributes)});
}

QDBusMessage readDefaultAlias() {
    return message(servicePath, serviceInterface, QStringLiteral("ReadAlias"),
                   {QStringLiteral("default")});
}

QDBusMessage createDefaultCollection() {
    const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                                  QStringLiteral("Default keyring")}};
    return message(servicePath, serviceInterface, QStringLiteral("CreateCollection"),
                   {QVariant::fromValue(properties), QStringLiteral("default")});
}

QDBusMessage readLocked(const QString& collection) {
    return message(collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("Get"),
                   {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
}

QDBusMessage unlockPaths(const QList<QDBusObjectPath>& paths) {
    return message(servicePath, serviceInterface, QStringLiteral("Unlock"),
                   {QVariant::fromValue(paths)});
}

QList<QDBusObjectPath> onePath(const QString& path) {
    return {QDBusObjectPath(path)};
}

QDBusMessage showPrompt(const QString& prompt) {
    return message(prompt, promptInterface, QStringLiteral("Prompt"), {QString()});
}

// One call of the Secret Service, bounded. An error reply is given back as it came: a keyring
// that lacks a method leaves the question to the keychain library.
QCoro::Task<QDBusMessage> send(QDBusMessage message, const KeyringQuestion::Call& what) {
    const int bound = int(what.callBound.count());
    // The bus timeout is one second longer than the wait below. With a callBound of 3000 ms the
    // bus call gives up at 4000 ms, so the coroutine's 3000 ms wait ends first and raises its own
    // message.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(
        QDBusConnection::sessionBus().asyncCall(message, bound + 1000));
    if (!watcher->isFinished() &&
        !co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished, what.callBound)) {
        throw AppError(
            QStringLiteral("Secure store %1 failed: the system keyring did not answer within %2 s")
                .arg(QLatin1String(what.what), seconds(what.callBound)));
    }
    co_return watcher->reply();
}

// The reply's arguments, when it is a reply with at least `count` of them.
std::optional<QVariantList> arguments(const QDBusMessage& reply, qsizetype count) {
    // Error replies and short replies both give nothing, so callers treat them as "no question".
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < count) {
        return std::nullopt;
    }
    return reply.arguments();
}

QString objectPath(const QVariant& value) {
    return value.value<QDBusObjectPath>().path();
}

// A prompt's path, or none for the "/" that means no question.
std::optional<QString> question(const QVariant& value) {
    const QString path = objectPath(value);
    if (path.isEmpty() || path == noObject) {
        return std::nullopt;
    }
    return path;
}

QList<QDBusObjectPath> objectPaths(const QVariant& value) {
    // A path list may still arrive marshalled as a QDBusArgument; it is demarshalled through the
    // list type registered in pose.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        return value.value<QList<QDBusObjectPath>>();
    }
    QList<QDBusObjectPath> paths;
    value.value<QDBusArgument>() >> paths;
    return paths;
}

// The question that unlocking `paths` puts, if any.
QCoro::Task<std::optional<QString>> unlock(QList<QDBusObjectPath> paths,
                                           const KeyringQuestion::Call& what) {
    // Unlock replies with the paths it unlocked at once and a prompt path; only the prompt is
    // used.
    const auto reply = arguments(co_await send(unlockPaths(paths), what), 2);
    co_return reply ? question(reply->at(1)) : std::nullopt;
}
} // namespace

bool SecretServicePrompt::listen(const QString& path) {
    return QDBusConnection::sessionBus().connect(service, path, promptInterface,
                                                 QStringLiteral("Completed"), this,
                                                 SLOT(onCompleted(bool, QDBusVariant)));
}

void SecretServicePrompt::onCompleted(bool wasDismissed, const QDBusVariant&) {
    dismissed = wasDismissed;
    emit completed();
}

QCoro::Task<std::optional<QString>> KeyringQuestion::pose(Call what) {
    // The map and path-list types must be registered before any message carries them.
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    if (!QDBusConnection::sessionBus().isConnected()) {
        co_return std::nullopt; // the keychain library says why
    }
    if (!what.writing) {
        // A read or removal asks only to unlock the keyrings that hold this key.
        const auto found = arguments(co_await send(searchItems(what), what), 2);
        // SearchItems replies with unlocked and locked item lists. Only the locked ones need a
        // question, and none locked means no prompt.
        const QList<QDBusObjectPath> locked =
            found ? objectPaths(found->at(1)) : QList<QDBusObjectPath>();
        if (locked.isEmpty()) {
            co_return std::nullopt;
        }
        co_return co_await unlock(locked, what);
    }
    // A write goes to the default keyring: made first when there is none, unlocked when locked.
    const auto alias = arguments(co_await send(readDefaultAlias(), what), 1);
    if (!alias) {
        co_return std::nullopt;
    }
    const QString collection = objectPath(alias->constFirst());
    // With no default collection, creating one may itself need a prompt, which CreateCollection
    // returns as its second argument.
    if (collection.isEmpty() || collection == noObject) {
        const auto made = arguments(co_await send(createDefaultCollection(), what), 2);
        co_return made ? question(made->at(1)) : std::nullopt;
    }
    const auto locked = arguments(co_await send(readLocked(collection), what), 1);
    // Properties.Get wraps the value in a variant. An unlocked collection or an unreadable
    // property leads to no question.
    if (!locked || !locked->constFirst().value<QDBusVariant>().variant().toBool()) {
        co_return std::nullopt;
    }
    co_return co_await unlock(onePath(collection), what);
}

QCoro::Task<void> KeyringQuestion::waitForAnswer(QString question, Call what,
                                                 std::chrono::milliseconds answerBound) {
    // Listening before the question shows, so that a quick answer is not missed.
    SecretServicePrompt prompt;
    if (!prompt.listen(question)) {
        throw AppError(QStringLiteral("Secure store %1 failed: the system keyring's question "
                                      "could not be followed")
                           .arg(QLatin1String(what.what)));
    }
    // The Prompt method takes a window id; an empty string is passed.
    const QDBusMessage shown = co_await send(showPrompt(question), what);
    if (shown.type() != QDBusMessage::ReplyMessage) {
        throw AppError(QStringLiteral("Secure store %1 failed: the system keyring could not ask "
                                      "for its password: %2")
                           .arg(QLatin1String(what.what), shown.errorMessage()));
    }
    // qCoro yields false when answerBound passes without Completed.
    if (!co_await qCoro(&prompt, &SecretServicePrompt::completed, answerBound)) {
        // Withdrawn, so that no question is left on screen for a call that gave up.
        QDBusConnection::sessionBus().send(
            message(question, promptInterface, QStringLiteral("Dismiss")));
        throw AppError(QStringLiteral("Secure store %1 failed: the system keyring's question was "
                                      "not answered within %2 s")
                           .arg(QLatin1String(what.what), seconds(answerBound)));
    }
    // onCompleted stores the flag before it emits completed, so it is already set when this wait
    // resumes.
    if (prompt.dismissed) {
        throw AppError(QStringLiteral("Secure store %1 failed: the system keyring's question was "
                                      "dismissed")
                           .arg(QLatin1String(what.what)));
    }
}
