#pragma once

#include "core/app_error.h"

// The backend reported failure. Its text is the feedback alone, with nothing added.
class ApiException : public AppError {
public:
    explicit ApiException(QString feedback) : AppError(std::move(feedback)) {}
    QString feedback() const { return AppError::message(); }
};
