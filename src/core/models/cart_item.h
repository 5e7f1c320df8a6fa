#pragma once

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>
#include <optional>

// One line of the local cart. Each field bears the name of its JSON key.
struct CartItem {
    QString id;
    QString type = QStringLiteral("products");
    QString title;
    QString price = QStringLiteral("0.00");
    QString currency = QStringLiteral("$");
    std::optional<QString> photo;
    std::optional<QString> pageName;
    qint64 quantity = 1;
    QString pageLogo;
    std::optional<QString> pageId;

    static CartItem fromJson(const QCborValue& json);
    QCborMap toJson() const;

    // The JSON text of the lines, in order.
    static QString encodeList(const QList<CartItem>& items);
    // The lines of such a text; none or an empty text gives none. Fails with a JsonError on text
    // that is not JSON. Lines without an id are dropped.
    static QList<CartItem> decodeList(const std::optional<QString>& text);

    bool operator==(const CartItem&) const = default;
};
