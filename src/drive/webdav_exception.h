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
