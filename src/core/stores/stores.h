#pragma once

#include "core/app_error.h"

// A stored setting that holds a value outside what its store accepts.
class StoredValueError : public AppError {
public:
    using AppError::AppError;
};

namespace Stores {
// Drops every store instance, so the next use makes a fresh one (tests, between cases).
void resetAll();
} // namespace Stores
