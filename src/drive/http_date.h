#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

// Reads an HTTP date in any of the three forms HTTP allows: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994". The result is in UTC; none
// when the text is not such a date. A two-digit year that would lie more than 50 years after
// `currentYear` (by default this year, read only for that form) means the most recent past
// year with those digits.
std::optional<QDateTime> parseHttpDate(QStringView text,
                                       std::optional<int> currentYear = std::nullopt);
