#pragma once

#include "core/app_error.h"

#include <QString>

// The kind of a failure on the road from a site to its drive.
enum class CloudDriveFailure {
    needsDomain,   // the site has no domain yet, so it has no drive
    needsRotation, // a token exists on the server that the system does not hold
    error,         // anything else
};

// "CloudDriveFailure." followed by the value's name.
QString toString(CloudDriveFailure failure);

// The error of the drive access road. Its text is the message alone.
class CloudDriveException : public AppError {
public:
    CloudDriveException(CloudDriveFailure failure, QString message)
        : AppError(std::move(message)), _failure(failure) {}
    CloudDriveFailure failure() const { return _failure; }

private:
    CloudDriveFailure _failure;
};
