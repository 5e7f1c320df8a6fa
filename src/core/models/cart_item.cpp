/*
 * Maps one cart line to and from a JSON object, and a list of lines to and from JSON text.
 * fromJson reads each key through textOf and uses the struct's defaults where textOf gives none.
 * toJson writes every key and passes the optional ones through orNull. decodeList parses the text,
 * skips elements that are not objects and drops lines whose id is empty.
 */
#include "core/models/cart_item.h"

#include "core/json.h"
#include "core/models/record_read.h"

#include <QCborArray>

using namespace RecordRead;

CartItem CartItem::fromJson(const QCborValue& json) {
    auto text = [&](const char* key) {
        return textOf(Json::field(json, QLatin1String(key)));
    };
    CartItem item;
    item.id = text("id").value_or(QString());
    item.type = text("type").value_or(QStringLiteral("products"));
    item.title = text("title").value_or(QString());
    item.price = text("price").value_or(QStringLiteral("0.00"));
    item.currency = text("currency").value_or(QStringLiteral("$"));
    item.photo = text("photo");
    item.pageName = text("pageName");
    // When wholeFrom gives none, the quantity is 1.
    item.quantity = wholeFrom(Json::field(json, QStringLiteral("quantity"))).value_or(1);
    item.pageLogo = text("pageLogo").value_or(QString());
    item.pageId = text("pageId");
    return item;
}

QCborMap CartItem::toJson() const {
    QCborMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("type"), type);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("price"), price);
    map.insert(QStringLiteral("currency"), currency);
    map.insert(QStringLiteral("photo"), orNull(photo));
    map.insert(QStringLiteral("pageName"), orNull(pageName));
    map.insert(QStringLiteral("quantity"), quantity);
    map.insert(QStringLiteral("pageLogo"), pageLogo);
    map.insert(QStringLiteral("pageId"), orNull(pageId));
    return map;
}

QString CartItem::encodeList(const QList<CartItem>& items) {
    QCborArray list;
    for (const CartItem& item : items) {
        list.append(item.toJson());
    }
    return Json::write(list);
}

QList<CartItem> CartItem::decodeList(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) {
        return {};
    }
    // A parse error propagates as JsonError; a valid document that is not an array gives an empty
    // list.
    const QCborValue json = Json::parse(*text);
    QList<CartItem> items;
    if (!json.isArray()) {
        return items;
    }
    for (const QCborValue& element : json.toArray()) {
        if (!element.isMap()) {
            continue;
        }
        CartItem item = fromJson(element);
        // fromJson leaves the id empty when the key gives no text, so such lines are dropped here.
        if (!item.id.isEmpty()) {
            items.append(std::move(item));
        }
    }
    return items;
}
