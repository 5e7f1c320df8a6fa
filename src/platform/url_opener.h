#pragma once

#include <QCoroTask>
#include <QUrl>

// Opens an address in the user's default browser as an outside application. Gives true when
// the handler could be started; does not wait for it to finish. Only an https address, or a
// plain http one on this computer (the stand-in platform's pages), is handed on: any other,
// an empty one, file: or javascript: included, gives false.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};
