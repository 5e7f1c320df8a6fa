/*
 * Tests how the Profile, ShippingTable, ShippingZone and CartItem readers handle loosely typed
 * JSON. Each case parses an object, writes it back with toJson and compares one key, the whole key
 * order, or a write-read cycle. The written helper picks the record by name, and any unmatched
 * name goes to CartItem. The file also covers ShippingTable::listFromRaw, CartItem's text form
 * through decodeList and encodeList, and a Profile whose unreadable balance writes null and reads
 * back as 0.0.
 */
#include "core/hosts.h"
#include "core/json.h"
#include "core/models/cart_item.h"
#include "core/models/profile.h"
#include "core/models/shipping_table.h"

#include <QTest>

// The profile, shipping and cart records: their readers, key order and round trip.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void readsField_data();
    void readsField();
    void writesKeysInOrder_data();
    void writesKeysInOrder();
    void roundTrip_data();
    void roundTrip();
    void profileWithoutBalanceReadsBackZero();
    void listFromRawTakesAList();
    void decodeList_data();
    void decodeList();
    void decodeListRejectsBadText_data();
    void decodeListRejectsBadText();
    void encodeListKeepsOrder();
};

namespace {
// "cart", and any name not matched above, is read as a CartItem.
QCborMap written(const QString& record, const QCborValue& json) {
    if (record == u"profile") {
        return Profile::fromJson(json).toJson();
    }
    if (record == u"table") {
        return ShippingTable::fromJson(json).toJson();
    }
    if (record == u"zone") {
        return ShippingZone::fromJson(json).toJson();
    }
    return CartItem::fromJson(json).toJson();
}

// QCborMap iterates in insertion order, so this list shows the order in which toJson wrote its
// keys.
QStringList keysOf(const QCborMap& map) {
    QStringList keys;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        keys.append(it.key().toString());
    }
    return keys;
}
} // namespace

// Each row: the record, its JSON object, the key written by toJson and the JSON expected under
// it ("-" when the key is not written at all). HOST stands for the profile host's name.
void TestRecords::readsField_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // The row helper reads input and expected as UTF-8, because expected may hold the HOST marker
    // or other text. record and key are read as Latin-1.
    auto row = [](const char* name, const char* record, const char* input, const char* key,
                  const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(record) << QString::fromUtf8(input)
                            << QString::fromLatin1(key) << QString::fromUtf8(expected);
    };
    row("profile text", "profile", R"({"email":"a@b.example"})", "email", R"("a@b.example")");
    // Profile text fields turn a number into text (100 becomes "100", 4.0 becomes "4.0") and a
    // list into a bracket form. A null is written as null.
    row("profile text of number", "profile", R"({"zip":100})", "zip", R"("100")");
    row("profile text of real", "profile", R"({"zip":4.0})", "zip", R"("4.0")");
    row("profile text of list", "profile", R"({"city":["a",1]})", "city", R"("[a, 1]")");
    row("profile null", "profile", R"({"name":null})", "name", "null");
    // A relative photo path gets the profile host prefix. A leading slash is not doubled, http and
    // https addresses are kept, an empty value gives null, and a number is treated as a path.
    row("photo relative", "profile", R"({"photo":"img/a.png"})", "photo",
        R"("https://HOST/img/a.png")");
    row("photo leading slash", "profile", R"({"photo":"/img/a.png"})", "photo",
        R"("https://HOST/img/a.png")");
    row("photo http kept", "profile", R"({"photo":"http://x.example/a.png"})", "photo",
        R"("http://x.example/a.png")");
    row("photo https kept", "profile", R"({"photo":"https://x.example/a"})", "photo",
        R"("https://x.example/a")");
    row("photo empty", "profile", R"({"photo":""})", "photo", "null");
    row("photo number", "profile", R"({"photo":7})", "photo", R"("https://HOST/7")");
    // age accepts a trimmed integer text (" 30 " becomes 30). A real or a word gives null.
    row("age text", "profile", R"({"age":" 30 "})", "age", "30");
    row("age real", "profile", R"({"age":30.5})", "age", "null");
    row("age word", "profile", R"({"age":"old"})", "age", "null");
    // uid accepts only a number. true gives null.
    row("uid number", "profile", R"({"uid":77})", "uid", "77");
    row("uid truth", "profile", R"({"uid":true})", "uid", "null");
    // The reward flags accept only JSON true. The text "true" and the number 1 both give false.
    row("flag true", "profile", R"({"isQueltaVudActivated":true})", "isQueltaVudActivated", "true");
    row("flag text true", "profile", R"({"isProfileRewardsClaimed":"true"})",
        "isProfileRewardsClaimed", "false");
    row("flag number 1", "profile", R"({"isFollowingRewardsClaimed":1})",
        "isFollowingRewardsClaimed", "false");
    // followedPages accepts only a JSON integer. Text and 12.0 give 0, not null.
    row("followedPages number", "profile", R"({"followedPages":12})", "followedPages", "12");
    row("followedPages text", "profile", R"({"followedPages":"12"})", "followedPages", "0");
    row("followedPages real", "profile", R"({"followedPages":12.0})", "followedPages", "0");
    // A missing or null balance gives 0.0. Point-decimal text is read, while comma text and words
    // give null.
    row("balance missing", "profile", R"({})", "balance", "0.0");
    row("balance null", "profile", R"({"balance":null})", "balance", "0.0");
    row("balance point", "profile", R"({"balance":"12.5"})", "balance", "12.5");
    row("balance comma", "profile", R"({"balance":"12,5"})", "balance", "null");
    row("balance number", "profile", R"({"balance":3})", "balance", "3.0");
    row("balance word", "profile", R"({"balance":"lots"})", "balance", "null");

    // A numeric table id becomes text, and a missing id gives "".
    row("table id of number", "table", R"({"id":3})", "id", R"("3")");
    row("table id missing", "table", R"({})", "id", R"("")");
    // currency is upper-cased but not trimmed, so "eur " becomes "EUR ". Only a missing key gets
    // "EUR", and an empty string is kept.
    row("currency upper-cased", "table", R"({"currency":"eur "})", "currency", R"("EUR ")");
    row("currency missing", "table", R"({})", "currency", R"("EUR")");
    row("currency empty", "table", R"({"currency":""})", "currency", R"("")");
    // is_default accepts "Yes", 1 or "true" as true, and 2 as false. Null moves on to isDefault,
    // while "no" decides false without reading the camel key.
    row("is_default Yes", "table", R"({"is_default":"Yes"})", "is_default", "true");
    row("is_default 2", "table", R"({"is_default":2})", "is_default", "false");
    row("is_default 1", "table", R"({"is_default":1})", "is_default", "true");
    row("is_default null then camel", "table", R"({"is_default":null,"isDefault":"true"})",
        "is_default", "true");
    row("is_default word", "table", R"({"is_default":"no","isDefault":true})", "is_default",
        "false");
    // Non-object zones are dropped. A zone with only flat gets empty countries and catch_all
    // false, and writes no free_over.
    row("zones skip non-objects", "table", R"({"zones":[1,{"flat":2},null]})", "zones",
        R"([{"countries":[],"catch_all":false,"flat":2.0}])");
    row("zones not a list", "table", R"({"zones":{"flat":2}})", "zones", "[]");

    // Country codes are trimmed and upper-cased, and null, empty or blank entries are dropped. ["
    // it ",null,"","fr","  "] becomes ["IT","FR"].
    row("countries cleaned", "zone", R"({"countries":[" it ",null,"","fr","  "]})", "countries",
        R"(["IT","FR"])");
    row("countries not a list", "zone", R"({"countries":"IT"})", "countries", "[]");
    // catch_all text is trimmed and read without regard to case. catchAll is the camel alias.
    row("catch_all yes", "zone", R"({"catch_all":" YES "})", "catch_all", "true");
    row("catchAll camel", "zone", R"({"catchAll":true})", "catch_all", "true");
    // flat accepts a comma as the decimal mark ("4,5" becomes 4.5). Words, booleans and "1.234,5"
    // give 0.0 rather than null.
    row("flat word", "zone", R"({"flat":"word"})", "flat", "0.0");
    row("flat comma", "zone", R"({"flat":"4,5"})", "flat", "4.5");
    row("flat thousands and comma", "zone", R"({"flat":"1.234,5"})", "flat", "0.0");
    row("flat whole", "zone", R"({"flat":4})", "flat", "4.0");
    row("flat truth", "zone", R"({"flat":true})", "flat", "0.0");
    // An empty or missing free_over is left out of the output altogether. Trimmed text and comma
    // decimals are read, with freeOver tried when free_over is null.
    row("free_over empty not written", "zone", R"({"free_over":""})", "free_over", "-");
    row("free_over missing not written", "zone", R"({})", "free_over", "-");
    row("free_over text", "zone", R"({"free_over":" 50 "})", "free_over", "50.0");
    row("freeOver camel", "zone", R"({"free_over":null,"freeOver":"9,99"})", "free_over", "9.99");

    // Cart defaults are type "products", price "0.00", currency "$", an empty pageLogo and
    // quantity 1.
    row("cart defaults type", "cart", R"({})", "type", R"("products")");
    row("cart defaults price", "cart", R"({"price":null})", "price", R"("0.00")");
    // price stays text, so 4.5 becomes "4.5" and is not formatted.
    row("cart price stays text", "cart", R"({"price":4.5})", "price", R"("4.5")");
    row("cart currency default", "cart", R"({})", "currency", R"("$")");
    // quantity accepts a JSON integer or integer text, and "0" stays 0. "2.0", 2.0 and a missing
    // key all give 1.
    row("cart quantity text 0", "cart", R"({"quantity":"0"})", "quantity", "0");
    row("cart quantity text 2.0", "cart", R"({"quantity":"2.0"})", "quantity", "1");
    row("cart quantity real", "cart", R"({"quantity":2.0})", "quantity", "1");
    row("cart quantity number", "cart", R"({"quantity":3})", "quantity", "3");
    row("cart quantity missing", "cart", R"({})", "quantity", "1");
    row("cart pageLogo default", "cart", R"({})", "pageLogo", R"("")");
    // A numeric pageId becomes text.
    row("cart pageId of number", "cart", R"({"pageId":42})", "pageId", R"("42")");
}

void TestRecords::readsField() {
    QFETCH(QString, record);
    QFETCH(QString, input);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // HOST is replaced with the real host name so the rows need not spell it out.
    expected.replace(QStringLiteral("HOST"), Hosts::profileHostName());
    const QCborMap map = written(record, Json::parse(input));
    // "-" marks a key that toJson must not write at all.
    if (expected == u"-") {
        QVERIFY(!map.contains(key));
    } else {
        QVERIFY(map.contains(key));
        QCOMPARE(Json::write(map.value(key)), expected);
    }
}

void TestRecords::writesKeysInOrder_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("keys");
    // Profile writes 27 keys in its own order, with wallet last, whatever order the input uses.
    QTest::newRow("profile") << "profile"
                             << "{}"
                             << QStringList{"username",
                                            "name",
                                            "surname",
                                            "address",
                                            "telephone",
                                            "zip",
                                            "locale",
                                            "currency",
                                            "email",
                                            "city",
                                            "photo",
                                            "gender",
                                            "twitter",
                                            "skype",
                                            "age",
                                            "currency_code",
                                            "affiliation_link",
                                            "uid",
                                            "result",
                                            "redirect",
                                            "isQueltaVudActivated",
                                            "isQueltaVudRewardsClaimed",
                                            "isFollowingRewardsClaimed",
                                            "isProfileRewardsClaimed",
                                            "followedPages",
                                            "balance",
                                            "wallet"};
    QTest::newRow("table") << "table"
                           << "{}" << QStringList{"id", "name", "currency", "is_default", "zones"};
    // freeOver is given so that free_over is written and its last position can be checked.
    QTest::newRow("zone with free_over")
        << "zone"
        << R"({"freeOver":1})" << QStringList{"countries", "catch_all", "flat", "free_over"};
    QTest::newRow("cart") << "cart"
                          << "{}"
                          << QStringList{"id",    "type",     "title",    "price",    "currency",
                                         "photo", "pageName", "quantity", "pageLogo", "pageId"};
}

void TestRecords::writesKeysInOrder() {
    QFETCH(QString, record);
    QFETCH(QString, input);
    QFETCH(QStringList, keys);
    QCOMPARE(keysOf(written(record, Json::parse(input))), keys);
}

void TestRecords::roundTrip_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("input");
    QTest::newRow("empty profile") << "profile"
                                   << "{}";
    QTest::newRow("full profile") << "profile"
                                  << R"({"username":"u","name":"N","surname":"S",
        "address":"A","telephone":"1","zip":"2","locale":"it","currency":"EUR",
        "email":"e@x.example","city":"C","photo":"me.png","gender":"f","twitter":"t",
        "skype":"s","wallet":"w","age":"40","currency_code":"EUR","affiliation_link":"l",
        "uid":9,"result":"ok","redirect":"r","isQueltaVudActivated":true,
        "isQueltaVudRewardsClaimed":true,"isFollowingRewardsClaimed":false,
        "isProfileRewardsClaimed":true,"followedPages":3,"balance":"2.50"})";
    QTest::newRow("empty table") << "table"
                                 << "{}";
    QTest::newRow("full table") << "table"
                                << R"({"id":"t","name":"n","currency":"usd",
        "isDefault":"1","zones":[{"countries":["it"],"catch_all":"yes","flat":"1,5",
        "freeOver":20},{"flat":0}]})";
    QTest::newRow("zone") << "zone"
                          << R"({"countries":["de"],"flat":3.25})";
    QTest::newRow("empty cart line") << "cart"
                                     << "{}";
    QTest::newRow("full cart line") << "cart"
                                    << R"({"id":"c1","type":"services","title":"T",
        "price":"9.90","currency":"EUR","photo":"p.png","pageName":"Shop","quantity":"2",
        "pageLogo":"l.png","pageId":"p7"})";
}

void TestRecords::roundTrip() {
    QFETCH(QString, record);
    QFETCH(QString, input);
    const QCborValue json = Json::parse(input);
    // The text is compared first, then ==, so a field lost from both the text and the equality
    // check would still pass.
    auto check = [](const auto& first, const auto& again) {
        QCOMPARE(Json::write(again.toJson()), Json::write(first.toJson()));
        QVERIFY(again == first);
    };
    // The value is written to text and parsed again, so the second read sees JSON text as a reader
    // from storage would.
    auto back = [](const auto& r) {
        return Json::parse(Json::write(r.toJson()));
    };
    if (record == u"profile") {
        const Profile p = Profile::fromJson(json);
        check(p, Profile::fromJson(back(p)));
    } else if (record == u"table") {
        const ShippingTable t = ShippingTable::fromJson(json);
        check(t, ShippingTable::fromJson(back(t)));
    } else if (record == u"zone") {
        const ShippingZone z = ShippingZone::fromJson(json);
        check(z, ShippingZone::fromJson(back(z)));
    } else {
        const CartItem c = CartItem::fromJson(json);
        check(c, CartItem::fromJson(back(c)));
    }
}

// Comma text leaves balance empty. toJson then writes null, which reads back as 0.0, so this case
// is checked apart from roundTrip.
void TestRecords::profileWithoutBalanceReadsBackZero() {
    const Profile p = Profile::fromJson(Json::parse(QStringLiteral(R"({"balance":"1,5"})")));
    QCOMPARE(p.balance, std::nullopt);
    // The written map is passed straight in, without going through text.
    const Profile again = Profile::fromJson(p.toJson());
    QCOMPARE(again.balance, 0.0);
}

// listFromRaw keeps only object elements and upper-cases currency. A null or undefined value gives
// an empty list, and JSON text is parsed even with surrounding blanks.
void TestRecords::listFromRawTakesAList() {
    const auto tables = ShippingTable::listFromRaw(
        Json::parse(QStringLiteral(R"([{"id":"a"},"skip",{"id":"b","currency":"chf"}])")));
    QCOMPARE(tables.size(), 2);
    QCOMPARE(tables.at(0).id, QString("a"));
    QCOMPARE(tables.at(1).currency, QString("CHF"));
    QVERIFY(ShippingTable::listFromRaw(QCborValue(nullptr)).isEmpty());
    QVERIFY(ShippingTable::listFromRaw(QCborValue()).isEmpty());
    QCOMPARE(ShippingTable::listFromRaw(QCborValue(QStringLiteral(" [{\"id\":\"x\"}] "))).size(),
             1);
}

void TestRecords::decodeList_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("empty list") << "[]" << QStringList{};
    // Empty text and a non-list give an empty list rather than an error.
    QTest::newRow("empty text") << "" << QStringList{};
    QTest::newRow("not a list") << R"({"id":"a"})" << QStringList{};
    // Elements that are not objects, or whose id is missing, empty or null, are dropped. A numeric
    // id 7 becomes "7".
    QTest::newRow("element without id dropped")
        << R"([{"id":"a"},{"title":"x"},{"id":""},{"id":null},5,{"id":7}])"
        << QStringList{"a", "7"};
}

void TestRecords::decodeList() {
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    QStringList got;
    for (const CartItem& item : CartItem::decodeList(text)) {
        got.append(item.id);
    }
    QCOMPARE(got, ids);
}

void TestRecords::decodeListRejectsBadText_data() {
    QTest::addColumn<QString>("text");
    // Unlike empty text, blank or malformed text throws JsonError. A missing text (std::nullopt)
    // gives an empty list.
    QTest::newRow("cut short") << R"([{"id":"a")";
    QTest::newRow("blank") << " ";
    QTest::newRow("html") << "<html>";
}

void TestRecords::decodeListRejectsBadText() {
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(JsonError, CartItem::decodeList(text));
    QVERIFY(CartItem::decodeList(std::nullopt).isEmpty());
}

void TestRecords::encodeListKeepsOrder() {
    const QList<CartItem> items =
        CartItem::decodeList(QStringLiteral(R"([{"id":"b","quantity":2},{"id":"a"}])"));
    const QString text = CartItem::encodeList(items);
    // encodeList keeps the items' order and writes each with its full key set. This is why "type"
    // follows "id" for the first item, "b".
    QVERIFY(text.startsWith(QStringLiteral(R"([{"id":"b","type":"products")")));
    // Decoding the encoded text gives back equal items.
    QCOMPARE(CartItem::decodeList(text), items);
    // An empty list encodes as "[]", which decodeList reads back as empty.
    QCOMPARE(CartItem::encodeList({}), QStringLiteral("[]"));
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
