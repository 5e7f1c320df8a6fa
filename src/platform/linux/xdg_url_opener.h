#pragma once

#include "platform/url_opener.h"

// The desktop's URL handler, reached through xdg-open.
class XdgUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override;
};
