#pragma once

#include "platform/url_opener.h"

// The system URL handler, reached through rundll32's FileProtocolHandler.
class Rundll32UrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override;
};
