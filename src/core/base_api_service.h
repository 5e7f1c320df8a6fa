#pragma once

#include "core/app_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCborValue>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

// A request that could not be sent or whose response could not be read (refused connection,
// connection lost mid-body, TLS failure). Its text never carries the request's query.
class NetworkError : public AppError {
public:
    using AppError::AppError;
};

// A response of any status code, as it arrived.
struct ApiResponse {
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The body decoded by the charset that Content-Type names; UTF-8 for "application/json"
    // without a charset; ISO-8859-1 otherwise. Fails with AppError on bytes that are not valid
    // in that charset.
    QString text() const;
    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(QByteArrayView name) const;
};

// Every request to the platform's backend goes through here: the default headers, the session's
// UID and LKEY read afresh per request, the 30-second bound on the whole exchange and, for form
// posts answered with status 200, the "ko" rule. No redirect is followed. Nothing is logged.
class BaseApiService {
public:
    static QList<std::pair<QString, QString>> getDefaultHeaders(const QUrl& uri);
    static QCoro::Task<ApiResponse> getRequest(QUrl uri);
    // Raises ApiException for a status-200 reply whose JSON `result` is exactly "ko".
    static QCoro::Task<ApiResponse> postRequest(QUrl uri, QList<std::pair<QString, QString>> form,
                                                QList<std::pair<QString, QString>> headers = {});

    // Raises ApiException when `json` is an object whose `result` is exactly "ko", with its
    // `feedback` as text ("An error occurred" when it has none).
    static void raiseIfKo(const QCborValue& json);

    // The standard form encoding of one name or value: UTF-8, percent-escaped, a blank as "+".
    static QByteArray formEncode(const QString& text);
};
