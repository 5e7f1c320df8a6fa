#pragma once

#include "core/app_error.h"

#include <QCborValue>
#include <QString>
#include <QStringList>
#include <optional>

// A stored or delivered record that cannot be read.
class RecordError : public AppError {
public:
    using AppError::AppError;
};

// The shared rules by which the records read loosely typed backend JSON.
namespace RecordRead {
// Null (or missing) is none; a text unchanged; a number in digits (a real with its fraction);
// true and false as words; a list or object in its plain text form.
std::optional<QString> textOf(const QCborValue& value);

// The value of the first key whose value is neither missing nor null; undefined when none is.
QCborValue firstOf(const QCborValue& object, const QStringList& keys);

// A JSON whole number unchanged; anything else by its text as a decimal whole number
// (optional sign, blanks around ignored); none when that does not parse.
std::optional<qint64> wholeFrom(const QCborValue& value);

// The value's text as a real number; none when it does not parse or is not finite.
std::optional<double> realFrom(const QCborValue& value);
std::optional<double> parseReal(const QString& text);

// Flag: true or false unchanged, none false, otherwise true for "1", "true" or "yes" (any case,
// blanks around ignored).
bool _asBool(const QCborValue& value);

// Amount: none stays none, a number as a real, otherwise its trimmed text with "," read as ".";
// empty or unparsable gives none.
std::optional<double> _asDouble(const QCborValue& value);

// An optional field as JSON: none becomes null.
template <typename T> QCborValue orNull(const std::optional<T>& value) {
    return value ? QCborValue(*value) : QCborValue(nullptr);
}
} // namespace RecordRead
