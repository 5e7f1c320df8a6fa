#include "platform/impl/keychain_secure_store.h"

#include "core/app_error.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
template <typename Job> QCoro::Task<void> run(Job* job) {
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

AppError failure(const QKeychain::Job& job, const char* what) {
    return AppError(
        QStringLiteral("Secure store %1 failed: %2").arg(QLatin1String(what), job.errorString()));
}
} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    QKeychain::ReadPasswordJob job(_service);
    job.setKey(key);
    co_await run(&job);
    if (job.error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        throw failure(job, "read");
    }
    co_return job.textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    QKeychain::WritePasswordJob job(_service);
    job.setKey(key);
    job.setTextData(value);
    co_await run(&job);
    if (job.error() != QKeychain::NoError) {
        throw failure(job, "write");
    }
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    QKeychain::DeletePasswordJob job(_service);
    job.setKey(key);
    co_await run(&job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        throw failure(job, "remove");
    }
}
