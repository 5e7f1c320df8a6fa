#pragma once

#include "core/app_error.h"

// The error of every WebDAV operation; its text is the message alone.
class WebDAVException : public AppError {
public:
    using AppError::AppError;
};
