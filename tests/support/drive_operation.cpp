/*
 * Maps an operation name to one WebDAVService call and turns its outcome into error text through
 * `failure`; any name other than "list", "mkcol", "put" or "get" falls through to delete.
 */
#include "support/drive_operation.h"

#include "drive/webdav_service.h"

QString driveOperationFailure(const QString& operation, const QString& a, const QString& b) {
    WebDAVService& service = WebDAVService::instance();
    if (operation == u"list") {
        return failure(service.listItems(a));
    }
    if (operation == u"mkcol") {
        return failure(service.createFolder(a, b));
    }
    if (operation == u"put") {
        return failure(service.uploadFile(a, b, "x"));
    }
    if (operation == u"get") {
        return failure(service.downloadFile(a));
    }
    return failure(service.deleteItem(a));
}
