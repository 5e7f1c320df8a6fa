/*
 * Parses HTTP dates by trying the three allowed forms in turn, first match wins. Each form walks a
 * Cursor that consumes exactly the expected text and rejects anything left over. Day and month
 * names are checked only for shape; the weekday is discarded. timeOfDay reads the shared
 * "HH:MM:SS" part, and build turns the 0-based month index from oneOf into a UTC QDateTime,
 * rejecting dates that do not exist.
 */
#include "drive/http_date.h"

#include <array>

namespace {
// Matched only to consume the name; the index found is not compared with the date.
constexpr std::array<const char*, 7> shortDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<const char*, 7> longDays{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the text; every read either consumes exactly what it names or fails.
class Cursor {
public:
    explicit Cursor(QStringView text) : _text(text) {}

    // _pos never passes the end, so mid(_pos) is at worst empty and the match fails.
    template <typename Text> bool literal(Text expected) {
        if (!_text.mid(_pos).startsWith(expected)) {
            return false;
        }
        _pos += expected.size();
        return true;
    }
    // Compared as Latin-1 in place: no text is made per attempt.
    bool literal(const char* expected) { return literal(QLatin1StringView(expected)); }

    // Returns the index of the first name that matches. Example: "Nov" gives 10.
    template <std::size_t N> int oneOf(const std::array<const char*, N>& names) {
        for (std::size_t i = 0; i < N; ++i) {
            if (literal(names[i])) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Exactly `count` decimal digits.
    int digits(int count) {
        // Too few characters left: fails without moving.
        if (_pos + count > _text.size()) {
            return -1;
        }
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = _text[_pos + i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return -1;
            }
            // Example: "08" gives 0 * 10 + 0 = 0, then 0 * 10 + 8 = 8.
            value = value * 10 + (c.unicode() - '0');
        }
        _pos += count;
        return value;
    }

    bool atEnd() const { return _pos == _text.size(); }

private:
    QStringView _text;
    qsizetype _pos = 0;
};

// "HH:MM:SS"; a leap second 60 is read as 59, since QTime has no room for it.
std::optional<QTime> timeOfDay(Cursor& in) {
    // Hours and minutes are not range-checked here; QTime rejects them, so "25:00:00" yields none.
    const int h = in.digits(2);
    if (h < 0 || !in.literal(":")) {
        return std::nullopt;
    }
    const int m = in.digits(2);
    if (m < 0 || !in.literal(":")) {
        return std::nullopt;
    }
    const int s = in.digits(2);
    if (s < 0 || s > 60) {
        return std::nullopt;
    }
    const QTime time(h, m, s == 60 ? 59 : s);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}

std::optional<QDateTime> build(int year, int month, int day, std::optional<QTime> time) {
    // oneOf gives 0 for "Jan", so 1 is added. An impossible day such as 31 Feb makes the date
    // invalid.
    const QDate date(year, month + 1, day);
    if (!date.isValid() || !time) {
        return std::nullopt;
    }
    return QDateTime(date, *time, Qt::UTC);
}

std::optional<QDateTime> imfFixdate(QStringView text) {
    Cursor in(text);
    if (in.oneOf(shortDays) < 0 || !in.literal(", ")) {
        return std::nullopt;
    }
    const int day = in.digits(2);
    if (day < 0 || !in.literal(" ")) {
        return std::nullopt;
    }
    const int month = in.oneOf(months);
    if (month < 0 || !in.literal(" ")) {
        return std::nullopt;
    }
    const int year = in.digits(4);
    if (year < 0 || !in.literal(" ")) {
        return std::nullopt;
    }
    // A failed time is not checked here; the rest is still parsed, and build rejects it.
    const auto time = timeOfDay(in);
    if (!in.literal(" GMT") || !in.atEnd()) {
        return std::nullopt;
    }
    return build(year, month, day, time);
}

std::optional<QDateTime> rfc850(QStringView text, std::optional<int> thisYear) {
    Cursor in(text);
    if (in.oneOf(longDays) < 0 || !in.literal(", ")) {
        return std::nullopt;
    }
    const int day = in.digits(2);
    if (day < 0 || !in.literal("-")) {
        return std::nullopt;
    }
    const int month = in.oneOf(months);
    if (month < 0 || !in.literal("-")) {
        return std::nullopt;
    }
    const int shortYear = in.digits(2);
    if (shortYear < 0 || !in.literal(" ")) {
        return std::nullopt;
    }
    const auto time = timeOfDay(in);
    if (!in.literal(" GMT") || !in.atEnd()) {
        return std::nullopt;
    }
    // The clock costs a time-zone lookup: read it only for this form.
    const int currentYear = thisYear ? *thisYear : QDate::currentDate().year();
    // Example with currentYear 2025: shortYear 94 gives 2094, which is past 2075, so 1994;
    // shortYear 30 gives 2030, which is kept.
    int year = currentYear - currentYear % 100 + shortYear;
    if (year > currentYear + 50) {
        year -= 100;
    }
    return build(year, month, day, time);
}

std::optional<QDateTime> asctime(QStringView text) {
    Cursor in(text);
    if (in.oneOf(shortDays) < 0 || !in.literal(" ")) {
        return std::nullopt;
    }
    const int month = in.oneOf(months);
    if (month < 0 || !in.literal(" ")) {
        return std::nullopt;
    }
    int day = -1;
    // A one-digit day is padded with a space, as in "Nov  6": that space is consumed and one digit
    // is read.
    if (in.literal(" ")) {
        day = in.digits(1);
    } else {
        day = in.digits(2);
    }
    if (day < 0 || !in.literal(" ")) {
        return std::nullopt;
    }
    const auto time = timeOfDay(in);
    if (!in.literal(" ")) {
        return std::nullopt;
    }
    const int year = in.digits(4);
    if (year < 0 || !in.atEnd()) {
        return std::nullopt;
    }
    return build(year, month, day, time);
}
} // namespace

// The IMF form is tried first, then RFC 850, then asctime; only the RFC 850 form reads the clock.
std::optional<QDateTime> parseHttpDate(QStringView text, std::optional<int> currentYear) {
    if (auto date = imfFixdate(text)) {
        return date;
    }
    if (auto date = rfc850(text, currentYear)) {
        return date;
    }
    return asctime(text);
}
