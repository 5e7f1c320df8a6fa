/*
 * Turns a caught error into text: an AppError gives its message(), so a StateError keeps its
 * prefix, and any other std::exception gives its what() read as UTF-8.
 */
#include "core/app_error.h"

QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const AppError*>(&error)) {
        return own->message();
    }
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
