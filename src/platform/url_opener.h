#pragma once

#include <QCoroTask>
#include <QUrl>

// Opens an address in the user's default browser as an outside application. Gives true when
// the handler could be started; does not wait for it to finish.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};
