/*
 * Builds a Page from a loosely shaped JSON object in which most fields may appear under several
 * keys, and writes it back with one key per field. fromJson reads plain texts through firstOf and
 * textOf. It uses _readString where empty, "false" and "null" texts must be skipped, _readId for
 * the id and _readBool for the payment flag. Staff must be a list of texts, or RecordError is
 * thrown. holdsOwnKey tells whether a map carries any key fromJson reads, and toJson writes absent
 * optionals as null.
 */
#include "core/models/page.h"

#include "core/json.h"
#include "core/models/record_read.h"

#include <QCborArray>

using namespace RecordRead;

namespace {
std::optional<QString> textField(const QCborValue& json, const char* key) {
    return textOf(Json::field(json, QLatin1String(key)));
}

std::optional<QStringList> readStaff(const QCborValue& json) {
    const QCborValue staff = Json::field(json, QStringLiteral("staff"));
    // Null and missing both mean no staff, which stays distinct from an empty list.
    if (staff.isNull() || staff.isUndefined()) {
        return std::nullopt;
    }
    // Any other shape, such as an object or a single text, fails the whole page with RecordError.
    if (!staff.isArray()) {
        throw RecordError(QStringLiteral("The site's staff is not a list of texts"));
    }
    QStringList names;
    for (const QCborValue& item : staff.toArray()) {
        // One element that is not a text, as in ["a", 3], fails the whole list.
        if (!item.isString()) {
            throw RecordError(QStringLiteral("The site's staff is not a list of texts"));
        }
        names.append(item.toString());
    }
    return names;
}
} // namespace

QString Page::_readId(const QCborValue& json) {
    // Keys are tried in this order, and a text that is empty or exactly "false" is skipped, so
    // {"id": "", "page_id": "7"} gives "7".
    for (const char* key : {"id", "page_id", "pageId", "id_page", "pid"}) {
        const std::optional<QString> text = textField(json, key);
        if (text && !text->isEmpty() && *text != u"false") {
            return *text;
        }
    }
    // When no key gives a usable text, the id is empty; this does not fail.
    return QString();
}

std::optional<QString> Page::_readString(const QCborValue& json, const QStringList& keys) {
    for (const QString& key : keys) {
        const std::optional<QString> text = textOf(Json::field(json, key));
        if (!text) {
            continue;
        }
        // Unlike _readId, this trims the text and also skips "null", and it returns the trimmed
        // text, so " EU " gives "EU".
        const QString trimmed = text->trimmed();
        if (trimmed.isEmpty() || trimmed == u"false" || trimmed == u"null") {
            continue;
        }
        return trimmed;
    }
    return std::nullopt;
}

std::optional<bool> Page::_readBool(const QCborValue& json) {
    for (const char* key : {"stripe_connected", "stripeConnected"}) {
        const QCborValue value = Json::field(json, QLatin1String(key));
        // A JSON boolean is taken at once; otherwise the value's text form decides.
        if (value.isBool()) {
            return value.toBool();
        }
        const std::optional<QString> text = textOf(value);
        if (!text) {
            continue;
        }
        const QString word = text->trimmed().toLower();
        // An empty text moves on to the next key. Any other text is true only if it reads "true"
        // or "1" after lowercasing, so "TRUE" is true and "yes" is false.
        if (word.isEmpty()) {
            continue;
        }
        return word == u"true" || word == u"1";
    }
    // None when neither key gives a boolean or a non-empty text, so the state stays unknown rather
    // than false.
    return std::nullopt;
}

Page Page::fromJson(const QCborValue& json) {
    auto first = [&](const QStringList& keys) {
        return textOf(firstOf(json, keys));
    };
    Page page;
    page.id = _readId(json);
    // If none of the three keys gives a text, the title is "No Name".
    page.title =
        first({QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("page_name")})
            .value_or(QStringLiteral("No Name"));
    page.photo =
        first({QStringLiteral("photo"), QStringLiteral("page_logo"), QStringLiteral("logo")});
    page.cover = first({QStringLiteral("cover"), QStringLiteral("cover_photo")});
    page.content = first({QStringLiteral("content"), QStringLiteral("description")});
    page.city = textField(json, "city");
    // When wholeFrom gives none, the rating is 0.
    page.rating = wholeFrom(Json::field(json, QStringLiteral("rating"))).value_or(0);
    page.domain = textField(json, "domain");
    page.staff = readStaff(json);
    page.address = textField(json, "address");
    page.phone = textField(json, "phone");
    page.zip = textField(json, "zip");
    page.country = textField(json, "country");
    // When realFrom gives none, shippingCost stays absent rather than becoming zero.
    page.shippingCost = realFrom(Json::field(json, QStringLiteral("shippingCost")));
    page.shippingTime = textField(json, "shippingTime");
    // toJson writes shipping_tables, which is among these keys, so the tables it writes are found
    // here again.
    page.shippingTables = ShippingTable::listFromRaw(
        firstOf(json, {QStringLiteral("shipping_tables"), QStringLiteral("shippingTables")}));
    page.defaultShippingTableId = _readString(json, {QStringLiteral("default_shipping_table_id"),
                                                     QStringLiteral("defaultShippingTableId")});
    page.brandKey = _readString(json, {QStringLiteral("brand_key"), QStringLiteral("brandKey"),
                                       QStringLiteral("brand_group")});
    page.pageType = _readString(
        json, {QStringLiteral("page_type"), QStringLiteral("pageType"), QStringLiteral("type")});
    page.pack = _readString(json, {QStringLiteral("pack"), QStringLiteral("plan")});
    page.stripeConnected = _readBool(json);
    page.callerRole = _readString(json, {QStringLiteral("caller_role"), QStringLiteral("role")});
    page.locale = _readString(json, {QStringLiteral("locale"), QStringLiteral("lang")});
    return page;
}

// Returns true as soon as one listed key is present, whatever its value, even null.
bool Page::holdsOwnKey(const QCborMap& json) {
    // Every key that fromJson reads, alternatives included.
    static const QStringList keys =
        QStringLiteral(
            "id page_id pageId id_page pid title name page_name photo page_logo logo cover "
            "cover_photo content description city rating domain staff address phone zip country "
            "shippingCost shippingTime shipping_tables shippingTables default_shipping_table_id "
            "defaultShippingTableId brand_key brandKey brand_group page_type pageType type pack "
            "plan stripe_connected stripeConnected caller_role role locale lang")
            .split(u' ');
    // This list must follow fromJson: a key read there but missing here would make a map that
    // holds only that key return false.
    for (const QString& key : keys) {
        if (json.contains(key)) {
            return true;
        }
    }
    return false;
}

QCborMap Page::toJson() const {
    QCborArray tables;
    for (const ShippingTable& table : shippingTables) {
        tables.append(table.toJson());
    }
    QCborMap map;
    // Each field goes under one of the keys fromJson tries for it.
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("photo"), orNull(photo));
    map.insert(QStringLiteral("cover"), orNull(cover));
    map.insert(QStringLiteral("content"), orNull(content));
    map.insert(QStringLiteral("city"), orNull(city));
    map.insert(QStringLiteral("rating"), rating);
    map.insert(QStringLiteral("domain"), orNull(domain));
    // Absent staff becomes null and an empty list stays [], matching the distinction that
    // readStaff makes.
    map.insert(QStringLiteral("staff"),
               staff ? QCborValue(QCborArray::fromStringList(*staff)) : QCborValue(nullptr));
    map.insert(QStringLiteral("address"), orNull(address));
    map.insert(QStringLiteral("phone"), orNull(phone));
    map.insert(QStringLiteral("zip"), orNull(zip));
    map.insert(QStringLiteral("country"), orNull(country));
    map.insert(QStringLiteral("shippingCost"), orNull(shippingCost));
    map.insert(QStringLiteral("shippingTime"), orNull(shippingTime));
    map.insert(QStringLiteral("shipping_tables"), tables);
    map.insert(QStringLiteral("default_shipping_table_id"), orNull(defaultShippingTableId));
    map.insert(QStringLiteral("brand_key"), orNull(brandKey));
    map.insert(QStringLiteral("page_type"), orNull(pageType));
    map.insert(QStringLiteral("pack"), orNull(pack));
    map.insert(QStringLiteral("stripe_connected"), orNull(stripeConnected));
    map.insert(QStringLiteral("caller_role"), orNull(callerRole));
    map.insert(QStringLiteral("locale"), orNull(locale));
    return map;
}
