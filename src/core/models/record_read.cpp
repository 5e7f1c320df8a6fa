/*
 * Carries the conversions that the record types share for reading backend JSON whose values may
 * arrive as text, numbers, booleans or null. textOf underlies the others. wholeFrom, _asBool and
 * _asDouble first take a value of their own CBOR type as it is and otherwise fall back on its
 * text, so a number sent as "42" reads like 42.
 */
#include "core/models/record_read.h"

#include "core/json.h"

#include <QRegularExpression>
#include <cmath>

namespace {
bool isNone(const QCborValue& value) {
    return value.isNull() || value.isUndefined();
}
} // namespace

std::optional<QString> RecordRead::textOf(const QCborValue& value) {
    if (isNone(value)) {
        return std::nullopt;
    }
    return Json::plainText(value);
}

QCborValue RecordRead::firstOf(const QCborValue& object, const QStringList& keys) {
    for (const QString& key : keys) {
        const QCborValue value = Json::field(object, key);
        if (!isNone(value)) {
            return value;
        }
    }
    return QCborValue(QCborValue::Undefined);
}

std::optional<qint64> RecordRead::wholeFrom(const QCborValue& value) {
    if (value.isInteger()) {
        return value.toInteger();
    }
    const std::optional<QString> text = textOf(value);
    if (!text) {
        return std::nullopt;
    }
    // The pattern rejects "4.2" and "1e3" before conversion; digits beyond the qint64 range pass
    // it, but toLongLong then fails and the result is none.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text->trimmed();
    if (!whole.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = trimmed.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return n;
}

std::optional<double> RecordRead::parseReal(const QString& text) {
    // Accepts "5.", ".5" and "-1.2e3" but not "inf", "nan" or a bare "."; "1e999" matches the
    // pattern and is then refused by the ok and finiteness check below.
    static const QRegularExpression real(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString trimmed = text.trimmed();
    if (!real.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double d = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(d)) {
        return std::nullopt;
    }
    return d;
}

std::optional<double> RecordRead::realFrom(const QCborValue& value) {
    const std::optional<QString> text = textOf(value);
    if (!text) {
        return std::nullopt;
    }
    return parseReal(*text);
}

bool RecordRead::_asBool(const QCborValue& value) {
    if (value.isBool()) {
        return value.toBool();
    }
    const std::optional<QString> text = textOf(value);
    if (!text) {
        return false;
    }
    // Example: " Yes " reads as true, while "on", "2" or an empty text read as false.
    const QString word = text->trimmed().toLower();
    return word == u"1" || word == u"true" || word == u"yes";
}

std::optional<double> RecordRead::_asDouble(const QCborValue& value) {
    if (isNone(value)) {
        return std::nullopt;
    }
    if (value.isInteger()) {
        return static_cast<double>(value.toInteger());
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    // textOf cannot give none here because none was ruled out above. Example: "3,50" becomes 3.5,
    // but "1,234.50" becomes "1.234.50" and gives none.
    const QString text = textOf(value)->trimmed().replace(u',', u'.');
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return parseReal(text);
}
