#pragma once

#include "core/app_error.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

// JSON text to values and back, keeping the order of object keys and telling a whole number
// (4) from a real one (4.0): QCborValue holds the result, with maps in insertion order.
class JsonError : public AppError {
public:
    using AppError::AppError;
};

namespace Json {
// Strict RFC 8259 reading of a whole text; fails with JsonError (message with the offset).
// A key given twice keeps its first place and its last value.
QCborValue parse(const QString& text);
QCborValue parse(const QByteArray& utf8);

// Compact JSON text: keys in map order, texts escaped, reals always with a fraction or
// exponent ("4.0"), whole numbers as digits, undefined written as null.
QString write(const QCborValue& value);

// The value for `key` in a map; undefined for a missing key or a value that is no map.
QCborValue field(const QCborValue& object, const QString& key);

// The plain text form of a value: a text unchanged, a number in decimal digits (a real with
// its fraction), true and false as those words, null as "null", a list as "[a, b]" and an
// object as "{k: v, k2: v2}", texts inside without quotes.
QString plainText(const QCborValue& value);
} // namespace Json
