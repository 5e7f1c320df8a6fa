/*
 * Implements the secure store over QtKeychain jobs. Each of read, write and remove first runs
 * askFirst, which lets the keyring pose any question it needs answered and waits for the answer.
 * The call then builds a job for the store's service name and hands it to run, which starts it and
 * waits for it with a bound. A job is owned by a JobPtr, so it is deleted from the event loop. A
 * job that never answers is released to delete itself if it ever finishes, and the call throws an
 * AppError.
 */
#include "platform/impl/keychain_secure_store.h"

#include "core/app_error.h"
#include "core/registry.h"
#include "platform/impl/keyring_question.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace {
// A job is deleted from the event loop: the caller may resume inside its finished signal.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename Job> using JobPtr = std::unique_ptr<Job, DeleteLater>;

template <typename Job> JobPtr<Job> make(const QString& service) {
    return JobPtr<Job>(new Job(service));
}

// Runs the job, bounded by KeychainSecureStore::callBound. A job that the store never answers
// is left to finish (or not) on its own: the keyring may still call back into it.
template <typename Job> QCoro::Task<JobPtr<Job>> run(JobPtr<Job> job, const char* what) {
    // Without auto-delete the job outlives its finished signal, so the caller can still read its
    // error and data afterwards.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto bound = Registry::instance().scaled(KeychainSecureStore::callBound);
    // An empty result here means the scaled bound ran out before the job signalled finished.
    if (!co_await qCoro(job.get(), &QKeychain::Job::finished, bound)) {
        // Ownership is given up so that the JobPtr does not delete a job the keyring may still
        // call back into. The job deletes itself only if it ever finishes.
        Job* late = job.release();
        QObject::connect(late, &QKeychain::Job::finished, late, &QObject::deleteLater);
        throw AppError(
            QStringLiteral("Secure store %1 failed: the system keyring did not answer within %2 s")
                .arg(QLatin1String(what))
                .arg(std::chrono::duration<double>(bound).count()));
    }
    co_return job;
}

AppError failure(const QKeychain::Job& job, const char* what) {
    return AppError(
        QStringLiteral("Secure store %1 failed: %2").arg(QLatin1String(what), job.errorString()));
}
} // namespace

KeychainSecureStore::KeychainSecureStore(QString service, std::chrono::milliseconds answerWithin)
    : _service(std::move(service)), _answerBound(answerWithin) {}

QCoro::Task<void> KeychainSecureStore::askFirst(QString key, bool writing, const char* what) {
    const auto& registry = Registry::instance();
    // The question step is bounded by the same scaled callBound as the keychain call that follows
    // it.
    const KeyringQuestion::Call call{_service, key, writing, what, registry.scaled(callBound)};
    const std::optional<QString> question = co_await KeyringQuestion::pose(call);
    if (question) {
        // The Asking object lives only across the wait for the answer, so it ends once the answer
        // comes or the wait fails.
        Asking asking(this);
        co_await KeyringQuestion::waitForAnswer(*question, call, registry.scaled(_answerBound));
    }
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    co_await askFirst(key, false, "read");
    auto job = make<QKeychain::ReadPasswordJob>(_service);
    job->setKey(key);
    job = co_await run(std::move(job), "read");
    // A missing entry is an ordinary outcome for read and gives none rather than an error.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw failure(*job, "read");
    }
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    co_await askFirst(key, true, "write");
    auto job = make<QKeychain::WritePasswordJob>(_service);
    job->setKey(key);
    job->setTextData(value);
    job = co_await run(std::move(job), "write");
    if (job->error() != QKeychain::NoError) {
        throw failure(*job, "write");
    }
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    co_await askFirst(key, false, "remove");
    auto job = make<QKeychain::DeletePasswordJob>(_service);
    job->setKey(key);
    job = co_await run(std::move(job), "remove");
    // Removing a key that is not stored counts as done.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw failure(*job, "remove");
    }
}
