/*
 * Tests how Page::fromJson reads loosely typed backend JSON. Each case writes the parsed page back
 * with toJson and compares the JSON text under one key. Readers fall through alias keys (id,
 * page_id, pageId, id_page, pid; title, name, page_name; snake then camel forms), and each field
 * has its own rule for which values count as absent. The file also checks that malformed staff
 * throws RecordError, that toJson writes all 23 keys in a fixed order even from an empty object,
 * and that a write-read-write cycle gives identical text and an equal Page.
 */
#include "core/json.h"
#include "core/models/page.h"
#include "core/models/record_read.h"

#include <QTest>

// The site record: its readers of loosely typed backend JSON and its round trip.
class TestPage : public QObject {
    Q_OBJECT

private slots:
    void readsField_data();
    void readsField();
    void badStaffFails_data();
    void badStaffFails();
    void writesKeysInOrder();
    void roundTrip_data();
    void roundTrip();
};

// Each row: a site object, the key written by toJson, and the JSON expected under it.
void TestPage::readsField_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // The row helper reads input and expected as UTF-8, since expected may hold any text. The key
    // is read as Latin-1.
    auto row = [](const char* name, const char* input, const char* key, const char* expected) {
        QTest::newRow(name) << QString::fromUtf8(input) << QString::fromLatin1(key)
                            << QString::fromUtf8(expected);
    };
    // For id, the values false, "false", "" and null are skipped in favour of the next alias. For
    // example, {"id":false,"page_id":42} falls to page_id and writes "42".
    row("id false then page_id number", R"({"id":false,"page_id":42})", "id", R"("42")");
    row("id text false skipped", R"({"id":"false","pageId":"p"})", "id", R"("p")");
    row("id empty skipped", R"({"id":"","id_page":"x"})", "id", R"("x")");
    row("id null skipped", R"({"id":null,"pid":7})", "id", R"("7")");
    // 0 is a real id and is written as "0". Only the values listed above fall through.
    row("id zero", R"({"id":0})", "id", R"("0")");
    // A real number keeps its fraction when turned into text, so 7.0 becomes "7.0", not "7".
    row("id real keeps fraction", R"({"pid":7.0})", "id", R"("7.0")");
    row("id untrimmed", R"({"id":" a "})", "id", R"(" a ")");
    // With no id alias present, id is written as an empty string rather than null.
    row("no id key", R"({"name":"x"})", "id", R"("")");
    // A blank-only id is kept untrimmed and stops the fall-through, unlike "".
    row("id of blanks kept", R"({"id":"  ","page_id":"9"})", "id", R"("  ")");

    // Unlike id, an empty title is kept. Only null moves on to name, then page_name, then the
    // default "No Name".
    row("empty title kept", R"({"title":"","name":"n"})", "title", R"("")");
    row("title falls to name", R"({"title":null,"name":"n"})", "title", R"("n")");
    row("title falls to page_name", R"({"page_name":"p"})", "title", R"("p")");
    row("title default", R"({"title":null,"name":null})", "title", R"("No Name")");
    row("title from number", R"({"name":5})", "title", R"("5")");
    // An object title becomes text in a brace form without quotes, as the row shows.
    row("title from object", R"({"title":{"a":[1,true]}})", "title", R"("{a: [1, true]}")");

    // photo takes the first non-null value, even if it is empty. When no alias exists, photo is
    // written as null, not "".
    row("photo first non-null even empty", R"({"photo":null,"page_logo":"","logo":"x"})", "photo",
        R"("")");
    row("photo from logo", R"({"logo":"x"})", "photo", R"("x")");
    row("photo missing", R"({})", "photo", "null");
    row("cover from cover_photo", R"({"cover_photo":"c"})", "cover", R"("c")");
    row("content from description", R"({"description":"d"})", "content", R"("d")");
    // city turns false into the text "false" instead of skipping it.
    row("city truth as word", R"({"city":false})", "city", R"("false")");
    row("domain", R"({"domain":"a.example"})", "domain", R"("a.example")");

    // rating accepts a JSON integer or integer text, with blanks trimmed and a sign allowed. Reals
    // (even 4.0), real text, words, booleans and a missing key all give 0.
    row("rating number", R"({"rating":4})", "rating", "4");
    row("rating text", R"({"rating":"4"})", "rating", "4");
    row("rating text with blanks and sign", R"({"rating":" -3 "})", "rating", "-3");
    row("rating real", R"({"rating":4.5})", "rating", "0");
    row("rating real without fraction", R"({"rating":4.0})", "rating", "0");
    row("rating text real", R"({"rating":"4.5"})", "rating", "0");
    row("rating missing", R"({})", "rating", "0");
    row("rating word", R"({"rating":"four"})", "rating", "0");
    row("rating truth", R"({"rating":true})", "rating", "0");

    // shippingCost accepts a number or point-decimal text with blanks trimmed, and is written as a
    // real (3 becomes 3.0). Comma text, words and booleans give null.
    row("shippingCost point", R"({"shippingCost":"4.5"})", "shippingCost", "4.5");
    row("shippingCost comma", R"({"shippingCost":"4,5"})", "shippingCost", "null");
    row("shippingCost whole", R"({"shippingCost":3})", "shippingCost", "3.0");
    row("shippingCost word", R"({"shippingCost":"abc"})", "shippingCost", "null");
    row("shippingCost truth", R"({"shippingCost":true})", "shippingCost", "null");
    row("shippingCost blanks", R"({"shippingCost":" 2.25 "})", "shippingCost", "2.25");

    // staff must be a list of strings or null. Other shapes throw, as checked in badStaffFails.
    row("staff list", R"({"staff":["a","b"]})", "staff", R"(["a","b"])");
    row("staff empty list", R"({"staff":[]})", "staff", "[]");
    row("staff null", R"({"staff":null})", "staff", "null");

    // shipping_tables text is parsed as JSON. Each table gets defaults: empty name, currency
    // "EUR", is_default false and an empty zones list. A numeric id 1 becomes "1".
    row("tables as JSON text", R"({"shipping_tables":"[{\"id\":1}]"})", "shipping_tables",
        R"([{"id":"1","name":"","currency":"EUR","is_default":false,"zones":[]}])");
    row("tables text []", R"({"shipping_tables":" [] "})", "shipping_tables", "[]");
    // Text "false" or "null", malformed text, object text, an object or a number all give an empty
    // list, never null.
    row("tables text false", R"({"shipping_tables":"false"})", "shipping_tables", "[]");
    row("tables text null", R"({"shipping_tables":"null"})", "shipping_tables", "[]");
    row("tables malformed text", R"({"shipping_tables":"[{"})", "shipping_tables", "[]");
    row("tables text of an object", R"({"shipping_tables":"{\"id\":1}"})", "shipping_tables", "[]");
    row("tables object", R"({"shipping_tables":{"id":"a"}})", "shipping_tables", "[]");
    row("tables number", R"({"shipping_tables":5})", "shipping_tables", "[]");
    // Non-object elements are dropped and the remaining tables keep their order.
    row("tables skip non-objects", R"({"shipping_tables":[1,{"id":"a"},"x",null]})",
        "shipping_tables",
        R"([{"id":"a","name":"","currency":"EUR","is_default":false,"zones":[]}])");
    // The camel key is read only when the snake key is null. In the next row, an empty snake list
    // counts as set.
    row("camel tables when snake null", R"({"shipping_tables":null,"shippingTables":[{"id":"b"}]})",
        "shipping_tables",
        R"([{"id":"b","name":"","currency":"EUR","is_default":false,"zones":[]}])");
    row("camel tables ignored when snake set",
        R"({"shipping_tables":[],"shippingTables":[{"id":"b"}]})", "shipping_tables", "[]");

    // This reader trims text and skips blanks, the text "null" and false, trying brand_key, then
    // brandKey, then brand_group. Here "  " and "null" are skipped, and "  Word  " becomes "Word".
    row("clean text skips blanks, null text, trims",
        R"({"brand_key":"  ","brandKey":"null","brand_group":"  Word  "})", "brand_key",
        R"("Word")");
    row("clean text skips truth false", R"({"brand_key":false,"brandKey":"x"})", "brand_key",
        R"("x")");
    // Only lower-case "false" counts as absent. "False" is kept as written.
    row("clean text keeps other case", R"({"brand_key":"False"})", "brand_key", R"("False")");
    // " null " is trimmed, then skipped. With no other alias left, the field is written as null.
    row("clean text skips null word with blanks", R"({"brand_key":" null "})", "brand_key", "null");
    row("clean text of number", R"({"default_shipping_table_id":12})", "default_shipping_table_id",
        R"("12")");
    row("clean text camel", R"({"defaultShippingTableId":" t1 "})", "default_shipping_table_id",
        R"("t1")");
    // page_type, pack, caller_role and locale fall back to type, plan, role and lang. The empty
    // pack and the "false" locale are skipped as absent.
    row("page type from type", R"({"type":"shop"})", "page_type", R"("shop")");
    row("pack from plan", R"({"pack":"","plan":"pro"})", "pack", R"("pro")");
    row("caller role from role", R"({"role":"owner"})", "caller_role", R"("owner")");
    row("locale from lang", R"({"locale":"false","lang":"it"})", "locale", R"("it")");
    // A blank-only locale gives null here, while a blank id is kept.
    row("locale none", R"({"locale":"  "})", "locale", "null");

    // For stripe_connected, "" and null move on to the camel key. "1" and "TRUE "
    // (case-insensitive, trimmed) give true.
    row("truth empty then text 1", R"({"stripe_connected":"","stripeConnected":"1"})",
        "stripe_connected", "true");
    // Any other non-blank text decides false and stops the search, so the camel key's true is
    // never read.
    row("truth text yes is false", R"({"stripe_connected":"yes","stripeConnected":true})",
        "stripe_connected", "false");
    row("truth TRUE with blank", R"({"stripe_connected":"TRUE "})", "stripe_connected", "true");
    row("truth null then false", R"({"stripe_connected":null,"stripeConnected":false})",
        "stripe_connected", "false");
    // Numbers 1 and 0 map to true and false. Blanks or a missing key leave the value undecided,
    // which is written as null.
    row("truth number 1", R"({"stripe_connected":1})", "stripe_connected", "true");
    row("truth number 0", R"({"stripe_connected":0})", "stripe_connected", "false");
    row("truth blanks undecided", R"({"stripe_connected":"  "})", "stripe_connected", "null");
    row("truth missing", R"({})", "stripe_connected", "null");
}

void TestPage::readsField() {
    QFETCH(QString, input);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QCborMap written = Page::fromJson(Json::parse(input)).toJson();
    // contains is checked first because a field written as null must still be present under its
    // key.
    QVERIFY(written.contains(key));
    QCOMPARE(Json::write(written.value(key)), expected);
}

void TestPage::badStaffFails_data() {
    QTest::addColumn<QString>("input");
    // A list element that is not a string, a string in place of the list, or an object all make
    // fromJson throw RecordError.
    QTest::newRow("number in list") << R"({"id":"1","staff":["a",1]})";
    QTest::newRow("null in list") << R"({"staff":[null]})";
    QTest::newRow("text in place of list") << R"({"staff":"a"})";
    QTest::newRow("object") << R"({"staff":{"a":"b"}})";
}

void TestPage::badStaffFails() {
    QFETCH(QString, input);
    QVERIFY_THROWS_EXCEPTION(RecordError, Page::fromJson(Json::parse(input)));
}

void TestPage::writesKeysInOrder() {
    // Reading an empty object fills every field with its default, so all keys are written. Their
    // order is compared as toJson produced it.
    const QCborMap written = Page::fromJson(Json::parse(QStringLiteral("{}"))).toJson();
    QStringList keys;
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        keys.append(it.key().toString());
    }
    QCOMPARE(keys, QStringList({"id",
                                "title",
                                "photo",
                                "cover",
                                "content",
                                "city",
                                "rating",
                                "domain",
                                "staff",
                                "address",
                                "phone",
                                "zip",
                                "country",
                                "shippingCost",
                                "shippingTime",
                                "shipping_tables",
                                "default_shipping_table_id",
                                "brand_key",
                                "page_type",
                                "pack",
                                "stripe_connected",
                                "caller_role",
                                "locale"}));
}

void TestPage::roundTrip_data() {
    QTest::addColumn<QString>("input");
    QTest::newRow("nothing") << "{}";
    QTest::newRow("empty id") << R"({"id":"","title":"","staff":[]})";
    // This row uses alias keys, untrimmed text, number ids, comma decimals and nested zones. The
    // first read normalises them, and the later reads must then be a fixed point.
    QTest::newRow("every field") << R"({
        "page_id": 42, "name": " Shop ", "page_logo": "l.png", "cover_photo": "c.png",
        "description": "About", "city": "Rome", "rating": "5", "domain": "shop.example",
        "staff": ["ann", "bob"], "address": "Via 1", "phone": "+39 1", "zip": "00100",
        "country": "IT", "shippingCost": 4.0, "shippingTime": "2 days",
        "shippingTables": [{"id": 3, "name": "Std", "currency": "eur", "isDefault": "Yes",
            "zones": [{"countries": [" it ", null, "", "fr"], "catchAll": 1, "flat": "4,5",
                       "freeOver": 50}, {"countries": "x", "flat": "word", "free_over": ""}]}],
        "defaultShippingTableId": " 3 ", "brand_group": " b ", "type": "shop",
        "plan": "pro", "stripeConnected": "true", "role": "owner", "lang": "it"})";
    // These texts look like absent values but are kept, so the round trip must not turn them into
    // nulls or defaults.
    QTest::newRow("texts that look like none") << R"({"id":"x","title":"null","photo":"null",
        "shippingCost":"1e3","stripe_connected":"0"})";
}

void TestPage::roundTrip() {
    QFETCH(QString, input);
    const Page page = Page::fromJson(Json::parse(input));
    // The first write is the reference. The second read starts from normalised output, not from
    // the raw input.
    const QString text = Json::write(page.toJson());
    const Page again = Page::fromJson(Json::parse(text));
    QCOMPARE(Json::write(again.toJson()), text);
    // Equal text alone could hide fields that toJson drops, so the two Page values are compared as
    // well.
    QVERIFY(again == page);
}

QTEST_GUILESS_MAIN(TestPage)
#include "tst_page.moc"
