#pragma once

#include "support/dav_proxy.h"

#include <QThread>
#include <functional>

// A DavProxy on a thread of its own, for a client that the test's own thread waits on: a file
// operation in the mounted folder holds the thread until rclone has its answer, which comes
// through the proxy. Every call is carried out on the proxy's thread.
class DavProxyThread {
public:
    explicit DavProxyThread(const QString& backend, DavProxy::Form form = {});
    ~DavProxyThread();
    DavProxyThread(const DavProxyThread&) = delete;
    DavProxyThread& operator=(const DavProxyThread&) = delete;

    bool listen();
    QString url() const;
    QList<DavProxy::Request> requests() const;
    QList<DavProxy::Request> forwarded() const;
    void refuse(const QByteArray& method, int status, const QByteArray& target = {});
    void cutBodies(const QByteArray& method, bool cut, const QByteArray& target = {});
    void holdRequests(const QByteArray& method);
    void releaseHeld();

private:
    template <typename F> auto get(F f) const {
        std::invoke_result_t<F, DavProxy&> result{};
        QMetaObject::invokeMethod(
            _proxy, [&] { result = f(*_proxy); }, Qt::BlockingQueuedConnection);
        return result;
    }
    void run(const std::function<void(DavProxy&)>& f) const;

    QThread _thread;
    // Lives on the thread; the proxy is made there, so that its sockets are the thread's.
    QObject _context;
    DavProxy* _proxy = nullptr;
};
