#pragma once

#include "core/app_error.h"

// The error of every WebDAV operation; its text is the message alone.
class WebDAVException : public AppError {
public:
    using AppError::AppError;
};

// The drive refused the credentials of a connect (401 or 403); its text is that of the refusal.
class WebDAVRejectedException : public WebDAVException {
public:
    using WebDAVException::WebDAVException;
};

// A save that would replace a version of the file other than the one it was opened from.
class WebDAVChangedException : public WebDAVException {
public:
    WebDAVChangedException()
        : WebDAVException(QStringLiteral("The file changed on the drive since you opened it.")) {}
};

// A download given a limit stopped because the file is larger.
class WebDAVTooLargeException : public WebDAVException {
public:
    using WebDAVException::WebDAVException;
};
