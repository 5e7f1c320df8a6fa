/*
 * Carries each call to the DavProxy over to a thread of its own and blocks the caller until it has
 * run there, so a test whose thread is held up by a file operation can still steer the proxy. The
 * constructor moves a plain context object to that thread, starts it, and creates the proxy inside
 * a blocking call on the context, so the proxy and the sockets it makes belong to that thread; the
 * destructor deletes the proxy there before stopping the thread.
 */
#include "support/dav_proxy_thread.h"

DavProxyThread::DavProxyThread(const QString& backend, DavProxy::Form form) {
    _context.moveToThread(&_thread);
    _thread.start();
    // The blocking call returns only after the lambda has run, which keeps the captured references
    // to `backend` and `form` alive while they are read.
    QMetaObject::invokeMethod(
        &_context, [&] { _proxy = new DavProxy(backend, form); }, Qt::BlockingQueuedConnection);
}

DavProxyThread::~DavProxyThread() {
    // The proxy is deleted on its own thread, where its sockets live, before the thread is told to
    // quit.
    QMetaObject::invokeMethod(
        &_context, [this] { delete _proxy; }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
}

void DavProxyThread::run(const std::function<void(DavProxy&)>& f) const {
    // Invoked on the proxy itself so that `f` runs on its thread; the caller waits there, which
    // keeps `f` and whatever it captures by reference alive.
    QMetaObject::invokeMethod(
        _proxy, [&] { f(*_proxy); }, Qt::BlockingQueuedConnection);
}

bool DavProxyThread::listen() {
    return get([](DavProxy& proxy) { return proxy.listen(); });
}

QString DavProxyThread::url() const {
    return get([](DavProxy& proxy) { return proxy.url(); });
}

QList<DavProxy::Request> DavProxyThread::requests() const {
    return get([](DavProxy& proxy) { return proxy.requests; });
}

QList<DavProxy::Request> DavProxyThread::forwarded() const {
    return get([](DavProxy& proxy) { return proxy.forwarded; });
}

void DavProxyThread::refuse(const QByteArray& method, int status, const QByteArray& target) {
    run([&](DavProxy& proxy) { proxy.refuse(method, status, target); });
}

void DavProxyThread::cutBodies(const QByteArray& method, bool cut, const QByteArray& target) {
    run([&](DavProxy& proxy) { proxy.cutBodies(method, cut, target); });
}

void DavProxyThread::holdRequests(const QByteArray& method) {
    run([&](DavProxy& proxy) { proxy.holdRequests(method); });
}

void DavProxyThread::releaseHeld() {
    run([](DavProxy& proxy) { proxy.releaseHeld(); });
}
