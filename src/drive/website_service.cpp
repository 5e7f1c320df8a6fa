/*
 * Calls the site server's website plugin: each method posts a form to api.php naming a plugin
 * method and parses the reply as JSON. Replies are read leniently: only a `result` of "ko" marks a
 * refusal, whose non-empty `feedback` text becomes the ApiException message. fetchTouchpoints
 * lists the user's pages, fetchWebdavAccess returns the drive credentials of a page after vetting
 * them, and updateFreeSubdomain returns the domain the server assigned.
 */
#include "drive/website_service.h"

#include "core/api_exception.h"
#include "core/base_api_service.h"
#include "core/hosts.h"
#include "core/json.h"
#include "core/localization/s.h"
#include "core/models/record_read.h"
#include "core/safe_address.h"

#include <QCborArray>
#include <QCborMap>

namespace {
const QString unexpectedReply = QStringLiteral("Risposta inattesa dal server");
const QString domainUpdateFailed = QStringLiteral("Domain update failed");

// Only the exact text "ko" counts as a refusal; a missing or non-text `result` does not.
bool isKo(const QCborValue& reply) {
    const QCborValue result = Json::field(reply, QStringLiteral("result"));
    return result.isString() && result.toString() == u"ko";
}

// The reply's feedback when it is a non-empty text, else `fallback`.
QString feedbackOr(const QCborValue& reply, const QString& fallback) {
    const QCborValue feedback = Json::field(reply, QStringLiteral("feedback"));
    return feedback.isString() && !feedback.toString().isEmpty() ? feedback.toString() : fallback;
}

using Form = QList<std::pair<QString, QString>>;

// The forms are built outside the coroutines: GCC 12 miscompiles string literals in braced
// initialisers inside a coroutine body.
Form myPagesForm() {
    return {{QStringLiteral("page"), QStringLiteral("1")},
            {QStringLiteral("per_page"), QStringLiteral("50")}};
}

Form webdavAccessForm(const QString& pageId, bool rotate) {
    Form form{{QStringLiteral("pageId"), pageId}};
    if (rotate) {
        form.append({QStringLiteral("rotate"), QStringLiteral("1")});
    }
    return form;
}

Form updateDomainForm(const QString& domainExt, const QString& pageId) {
    return {{QStringLiteral("pageId"), pageId},
            {QStringLiteral("domain"), QString()},
            {QStringLiteral("is_custom"), QStringLiteral("0")},
            {QStringLiteral("domain_ext"), domainExt}};
}

// Errors raised by postRequest propagate unchanged; whatever text comes back is handed to the JSON
// parser.
QCoro::Task<QCborValue> post(QString method, Form form) {
    const ApiResponse response =
        co_await BaseApiService::postRequest(WebsiteService::_uri(method), std::move(form));
    co_return Json::parse(response.text());
}
} // namespace

// For "mypages" the query becomes "_plugin=website&_method=mypages&_output=json"; the method name
// is spliced in as given.
QUrl WebsiteService::_uri(const QString& method) {
    QUrl url = Hosts::apiUrl(QStringLiteral("/api.php"));
    url.setQuery(QStringLiteral("_plugin=website&_method=") + method +
                 QStringLiteral("&_output=json"));
    return url;
}

// A `pages` entry wins even over a "ko" result; without it a refusal throws, else `feedback` is
// returned (undefined when absent). A non-object body yields an undefined value.
QCborValue WebsiteService::_payload(const QCborValue& body) {
    if (!body.isMap()) {
        return QCborValue();
    }
    const QCborValue pages = Json::field(body, QStringLiteral("pages"));
    if (!pages.isUndefined() && !pages.isNull()) {
        return pages;
    }
    if (isKo(body)) {
        throw ApiException(feedbackOr(body, QStringLiteral("Request failed")));
    }
    return Json::field(body, QStringLiteral("feedback"));
}

QCoro::Task<QList<Page>> WebsiteService::fetchTouchpoints() {
    const QCborValue reply = co_await post(QStringLiteral("mypages"), myPagesForm());
    QCborValue payload = _payload(reply);
    // The pages list may arrive wrapped one level deeper, as an object with its own `pages`.
    if (payload.isMap()) {
        payload = Json::field(payload, QStringLiteral("pages"));
    }
    QList<Page> pages;
    // A reply with no list, such as a bare feedback text, gives an empty result rather than an
    // error.
    if (!payload.isArray()) {
        co_return pages;
    }
    for (const QCborValue& entry : payload.toArray()) {
        if (!entry.isMap()) {
            continue;
        }
        try {
            Page page = Page::fromJson(entry);
            // Pages that parse but carry no id are dropped as well.
            if (!page.id.isEmpty()) {
                pages.append(std::move(page));
            }
        } catch (const std::exception&) {
            // An entry that cannot be read is left out.
        }
    }
    co_return pages;
}

QCoro::Task<WebdavAccess> WebsiteService::fetchWebdavAccess(QString pageId, bool rotate) {
    const QCborValue reply =
        co_await post(QStringLiteral("webdav_access"), webdavAccessForm(pageId, rotate));
    if (!reply.isMap()) {
        throw ApiException(unexpectedReply);
    }
    // The entries of an object `feedback` win over the top-level ones.
    QCborMap merged = reply.toMap();
    const QCborValue feedback = Json::field(reply, QStringLiteral("feedback"));
    if (feedback.isMap()) {
        const QCborMap inner = feedback.toMap();
        for (auto it = inner.constBegin(); it != inner.constEnd(); ++it) {
            merged.insert(it.key(), it.value());
        }
    }
    const QCborValue host = Json::field(QCborValue(merged), QStringLiteral("host"));
    // A "ko" result refuses the access even when a host is present.
    if (!isKo(reply) && !host.isUndefined() && !host.isNull()) {
        const WebdavAccess access = WebdavAccess::fromJson(QCborValue(merged));
        // It goes into rclone's configuration, where a line break would add lines of its own.
        if (const std::optional<QString> field = access.unsafeField()) {
            throw ApiException(QStringLiteral("The server's drive access was refused: its ") +
                               *field +
                               QStringLiteral(" holds a line break or another control character"));
        }
        // The token goes with every request to this address, the mount's included.
        if (!SafeAddress::isSafe(QUrl(access.host))) {
            throw ApiException(S::current()
                                   .get(QStringLiteral("droviInsecureDrive"))
                                   .replace(QStringLiteral("{url}"), access.host));
        }
        co_return access;
    }
    // Reached on refusal or when no host came back, with the server's feedback when it sent any.
    throw ApiException(feedbackOr(reply, QStringLiteral("webdav_unavailable")));
}

QCoro::Task<QString> WebsiteService::updateFreeSubdomain(QString domainExt, QString pageId) {
    const QCborValue reply =
        co_await post(QStringLiteral("update_domain"), updateDomainForm(domainExt, pageId));
    if (!reply.isMap()) {
        throw ApiException(unexpectedReply);
    }
    if (isKo(reply)) {
        throw ApiException(feedbackOr(reply, domainUpdateFailed));
    }
    // The assigned domain must come back as non-empty text; anything else counts as a failed
    // update.
    const QString text =
        RecordRead::textOf(Json::field(reply, QStringLiteral("domain"))).value_or(QString());
    if (text.isEmpty()) {
        throw ApiException(domainUpdateFailed);
    }
    co_return text;
}
