/*
 * Checks three pieces of the order handover: the order JSON document built from a stored receipt
 * and its lines, the fixed-text bodies that start a payment, and the payment plan that turns a
 * total and its cash and card parts into payment starts. The helpers build one fixed receipt and
 * lines whose fields are QVariants, so rows can pass numbers, numeric text or an empty value. Head
 * holds the expected document text up to the products array and is shared by the whole-text
 * comparisons. Other tests compare single lines found by key, or parse the output with
 * QJsonDocument to check escaping and validity.
 */
#include "handover/orderdocument.h"
#include "handover/paymentbodies.h"
#include "handover/paymentplan.h"
#include "valueforms/valueforms.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace zelta::handover;
using zelta::store::StoredLine;
using zelta::store::StoredReceipt;

namespace {

// Expected texts are written with plain \n, and this turns each into \r\n, the line end that the
// compared documents use; replace works on the by-value copy, so the caller's string is untouched.
QString crlf(QString text)
{
    return text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

// Builds the one receipt that Head describes. Only the discount total and the payment method vary
// between tests, so a change to the order code or order date here must also be made in Head.
StoredReceipt receipt(const QVariant &discountTotal = 0.0, const QString &method = QStringLiteral("CASH"))
{
    StoredReceipt r;
    r.id = 7;
    r.orderCode = QStringLiteral("20241231235959");
    r.orderDate = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59));
    r.paymentMethod = method;
    r.discountTotal = discountTotal;
    return r;
}

// Stores each field as given. Price, quantity and tax rate stay QVariants, so rows can pass
// doubles, ints, numeric or non-numeric text, or an empty QVariant, and let the builder do the
// converting.
StoredLine line(const QVariant &id, const QString &sku, const QString &title, const QVariant &price,
                const QVariant &quantity, const QVariant &taxRate, const QString &unit)
{
    StoredLine l;
    l.productId = id;
    l.sku = sku;
    l.title = title;
    l.price = price;
    l.quantity = quantity;
    l.taxRate = taxRate;
    l.unit = unit;
    return l;
}

// Kept byte for byte, including its uneven blanks around colons and commas, because twoLines and
// noLines compare whole texts. serial_no holds the trimmed serial: twoLines passes it with a blank
// on each side.
const char Head[] = R"({
"order_code" :"20241231235959" ,
"special_code"  :null ,
"group_code"  :null ,
"order_date" :"2024-12-31 23:59:59" ,
"discount_amount"  :"0.00" ,
"note"  :"ZorozUVA E-Arşiv" ,
"customer"  :{
"code"  :null ,
"name" :null ,
"phone" :null ,
"email" :null ,
"address" :null ,
"city" :null ,
"district" :null ,
"identity" :null ,
"tax_office" :null  
},
"payment_type" :"POS" ,
"payment_method":"CASH", 
"installment" :0 ,
"serial_no" :"PC2024A000001" ,
"products":[
)";

// The line of a document that starts with `key`.
QString lineOf(const QString &document, const QString &key)
{
    // Splits on \r\n so each entry is one document line. The first line that starts with the key
    // wins, and an empty string comes back when none does, so QCOMPARE then shows the missing line
    // against the expected one.
    for (const QString &l : document.split(QLatin1String("\r\n"))) {
        if (l.startsWith(key))
            return l;
    }
    return {};
}

} // namespace

// Each slot builds documents or bodies through the handover functions and checks either the exact
// text or its JSON parse; the _data slots feed table rows to their matching slots.
class TestOrderDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoLines();
    void noLines();
    void values_data();
    void values();
    void insertedTextsAreEscaped();
    void paymentBodies();
    void paymentStartBodies();
    void paymentPlan_data();
    void paymentPlan();
};

// Pins the exact output for two lines. Traced from the inputs: id text "1" is written as the bare
// number 1, quantity 0.5 becomes 0.50, tax rate text "8" becomes the bare number 8, and unit "Kg"
// becomes KG. The final check proves the text also parses as a JSON object.
void TestOrderDocument::twoLines()
{
    const QString expected = crlf(QString::fromUtf8(Head) + QStringLiteral(R"({
"id" :1  ,
"sku" :"8690000000011" ,
"title" :"ZELTA POS MARKET" ,
"vat_include"  :true ,
"price" :1.45 ,
"quantity" : 2.00 ,
"tax_rate" : 20 ,
"unit" :"ADET" ,
"product_type":"PHYSICALLY" ,
"discount_type"  :null ,
"discount_value"  :0 ,
"description"  :null ,
"category_code"  :null ,
"category_name"  :null ,
"exemption_code"  :null  
}
,
{
"id" :2  ,
"sku" :"8690000000028" ,
"title" :"ÇAY" ,
"vat_include"  :true ,
"price" :5.95 ,
"quantity" : 0.50 ,
"tax_rate" : 8 ,
"unit" :"KG" ,
"product_type":"PHYSICALLY" ,
"discount_type"  :null ,
"discount_value"  :0 ,
"description"  :null ,
"category_code"  :null ,
"category_name"  :null ,
"exemption_code"  :null  
}
]
}
)"));
    // The serial is passed with a blank on each side; Head expects serial_no without them.
    const QString document =
        buildOrderDocument(receipt(),
                           {line("1", "8690000000011", "ZELTA POS MARKET", 1.45, 2.0, 20.0, "ADET"),
                            line("2", "8690000000028", QStringLiteral("ÇAY"), 5.95, 0.5, QStringLiteral("8"), "Kg")},
                           QStringLiteral(" PC2024A000001 "));
    QCOMPARE(document, expected);
    QVERIFY(QJsonDocument::fromJson(document.toUtf8()).isObject());
}

void TestOrderDocument::noLines()
{
    // With no lines the document is Head followed directly by the close of the array and the
    // object, and it must still parse as JSON.
    const QString document = buildOrderDocument(receipt(), {}, QStringLiteral("PC2024A000001"));
    QCOMPARE(document, crlf(QString::fromUtf8(Head) + QStringLiteral("]\n}\n")));
    QVERIFY(QJsonDocument::fromJson(document.toUtf8()).isObject());
}

// Each row gives the receipt's discount and method, one line's price, quantity, tax rate and unit,
// and the lines that must appear in the output. values() finds each expected line by its text
// before the first colon.
void TestOrderDocument::values_data()
{
    QTest::addColumn<QVariant>("indirim");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("price");
    QTest::addColumn<QVariant>("quantity");
    QTest::addColumn<QVariant>("taxRate");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("lines"); // expected lines

    const QVariant none;
    // Traced: discount 12.5 is written as the quoted text "12.50", price 1234.5 as the bare
    // 1234.50, int quantity 2 as 2.00, and tax rate 18 with no decimals.
    QTest::newRow("discount 12.5, price 1234.5")
        << QVariant(12.5) << "CASH" << QVariant(1234.5) << QVariant(2) << QVariant(18) << "ADET"
        << QStringList{"\"discount_amount\"  :\"12.50\" ,", "\"price\" :1234.50 ,", "\"quantity\" : 2.00 ,",
                       "\"tax_rate\" : 18 ,"};
    // An empty QVariant discount is written as "0.00", and price and quantity given as text
    // ("1.12", "3") are read as numbers.
    QTest::newRow("empty discount written as 0.00")
        << none << "CASH" << QVariant(QStringLiteral("1.12")) << QVariant(QStringLiteral("3")) << QVariant(1) << "ADET"
        << QStringList{"\"discount_amount\"  :\"0.00\" ,", "\"price\" :1.12 ,", "\"quantity\" : 3.00 ,"};
    // Empty price, quantity and tax rate give 0.00, 0.00 and 0, so the document stays valid JSON
    // with no blank values.
    QTest::newRow("empty price and quantity written as 0.00")
        << QVariant(0) << "CASH" << none << none << none << "ADET"
        << QStringList{"\"price\" :0.00 ,", "\"quantity\" : 0.00 ,", "\"tax_rate\" : 0 ,"};
    // Neither 2.675 nor 1.005 is exact as a double; both sit just below the written value. The
    // expected 2.68 and 1.01 require rounding of the written decimal half away from zero, where
    // plain two-place double formatting would give 2.67 and 1.00.
    QTest::newRow("rounding half away from zero")
        << QVariant(2.675) << "CASH" << QVariant(1.005) << QVariant(1) << QVariant(10) << "ADET"
        << QStringList{"\"discount_amount\"  :\"2.68\" ,", "\"price\" :1.01 ,"};
    // The method is matched by exact text: only "CASH" gives CASH, so lower-case "cash" is written
    // as CC, like any other method.
    QTest::newRow("cash in lower case gives CC") << QVariant(0) << "cash" << QVariant(1) << QVariant(1) << QVariant(1)
                                                 << "ADET" << QStringList{"\"payment_method\":\"CC\", "};
    QTest::newRow("CC") << QVariant(0) << "CC" << QVariant(1) << QVariant(1) << QVariant(1) << "ADET"
                        << QStringList{"\"payment_method\":\"CC\", "};
    // Lower-case "kg" is expected to fall back to ADET. Together with the next rows and the "Kg"
    // of twoLines, these pin which spellings of the unit give KG.
    QTest::newRow("unit kg in lower case") << QVariant(0) << "CASH" << QVariant(1) << QVariant(1) << QVariant(1) << "kg"
                                           << QStringList{"\"unit\" :\"ADET\" ,"};
    QTest::newRow("unit KİLOGRAM") << QVariant(0) << "CASH" << QVariant(1) << QVariant(1) << QVariant(1)
                                   << QStringLiteral("KİLOGRAM") << QStringList{"\"unit\" :\"KG\" ,"};
    QTest::newRow("unit KG") << QVariant(0) << "CASH" << QVariant(1) << QVariant(1) << QVariant(1) << "KG"
                             << QStringList{"\"unit\" :\"KG\" ,"};
    QTest::newRow("unit empty") << QVariant(0) << "CASH" << QVariant(1) << QVariant(1) << QVariant(1) << ""
                                << QStringList{"\"unit\" :\"ADET\" ,"};
    // A fractional tax rate keeps its fraction, while whole rates are written without decimals.
    QTest::newRow("tax rate with a fraction") << QVariant(0) << "CASH" << QVariant(1) << QVariant(1) << QVariant(8.5)
                                              << "ADET" << QStringList{"\"tax_rate\" : 8.5 ,"};
    // Traced: the text "18 %" gives 18 from its leading number, while "KDV" has no number and
    // gives 0.
    QTest::newRow("tax rate text with letters after the number")
        << QVariant(0) << "CASH" << QVariant(1) << QVariant(1) << QVariant(QStringLiteral("18 %")) << "ADET"
        << QStringList{"\"tax_rate\" : 18 ,"};
    QTest::newRow("tax rate text without a number")
        << QVariant(0) << "CASH" << QVariant(1) << QVariant(1) << QVariant(QStringLiteral("KDV")) << "ADET"
        << QStringList{"\"tax_rate\" : 0 ,"};
}

// Builds a one-line document from the row and checks each expected line by key, so other fields
// may change without breaking these rows.
void TestOrderDocument::values()
{
    QFETCH(QVariant, indirim);
    QFETCH(QString, method);
    QFETCH(QVariant, price);
    QFETCH(QVariant, quantity);
    QFETCH(QVariant, taxRate);
    QFETCH(QString, unit);
    QFETCH(QStringList, lines);
    const QString document =
        buildOrderDocument(receipt(indirim, method), {line("5", "sku", "title", price, quantity, taxRate, unit)}, "S");
    for (const QString &expected : lines) {
        // The key keeps everything before the first colon, blanks included. For
        // "\"discount_amount\"  :\"12.50\" ," that is "\"discount_amount\"  ", which lineOf
        // matches as a line prefix.
        const QString key = expected.left(expected.indexOf(QLatin1Char(':')));
        QCOMPARE(lineOf(document, key), expected);
    }
    QVERIFY(QJsonDocument::fromJson(document.toUtf8()).isObject());
}

// Quotes and backslashes in the order code, serial, line id, sku and title must reach the output
// escaped, so checks run on the parsed values. The last two lines pin id typing: an empty QVariant
// id gives an empty JSON string, and a double id stays a JSON number.
void TestOrderDocument::insertedTextsAreEscaped()
{
    StoredReceipt r = receipt();
    r.orderCode = QStringLiteral("2024\"x");
    const QString document = buildOrderDocument(
        r,
        {line(QStringLiteral("A-1\""), QStringLiteral("12\\34"), QStringLiteral("12\" PIZZA"), 10, 1, 8, "ADET"),
         line(QVariant(), "", "", 1, 1, 8, "ADET"), line(QVariant(42.0), "", "", 1, 1, 8, "ADET")},
        QStringLiteral("PC\"1"));
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document.toUtf8(), &error);
    // The parser's error string is shown on failure, which points to the offset where escaping
    // broke.
    QVERIFY2(json.isObject(), qPrintable(error.errorString()));
    const QJsonObject order = json.object();
    QCOMPARE(order.value("order_code").toString(), QStringLiteral("2024\"x"));
    QCOMPARE(order.value("serial_no").toString(), QStringLiteral("PC\"1"));
    const QJsonArray products = order.value("products").toArray();
    QCOMPARE(products.size(), 3);
    QCOMPARE(products.at(0).toObject().value("title").toString(), QStringLiteral("12\" PIZZA"));
    QCOMPARE(products.at(0).toObject().value("sku").toString(), QStringLiteral("12\\34"));
    QCOMPARE(products.at(0).toObject().value("id").toString(), QStringLiteral("A-1\""));
    QCOMPARE(products.at(1).toObject().value("id").toString(), QString()); // empty id: an empty string
    QCOMPARE(products.at(2).toObject().value("id").toInt(), 42);           // a number stays a number
}

// The bodies are fixed texts compared byte for byte, sharing one billing block. singlePaymentBody
// keeps the serial's trailing blank and a fixed total_amount of 1.1. The part bodies insert the
// amount text after a blank, set is_partial, and set invoice_status only for the cash part.
// paymentScreenBody differs by partial_type PRODUCT.
void TestOrderDocument::paymentBodies()
{
    const QString billing = QStringLiteral("\"billing_information\":{\"name\":null,\"phone\":null,\"email\":null,"
                                           "\"address\":null,\"identity\":\"\",\"tax_office\":\"\"}");
    QCOMPARE(singlePaymentBody("PC2024A000001 ", "CASH"),
             "{\"serial_no\":\"PC2024A000001 \",\"payment_type\":\"POS\",\"payment_method\":\"CASH\","
             "\"total_amount\":1.1,\"installment\":0,\"callback_url\":\"\",\"invoice_status\":false,"
                 + billing
                 + ",\"is_partial\":false,\"partial_type\":\"AMOUNT\",\"products\":[{\"id\":0,\"title\":\"\"}]}");
    QCOMPARE(cashPartBody("S", "40.00"),
             "{\"serial_no\":\"S\",\"payment_type\":\"POS\",\"payment_method\":\"CASH\",\"total_amount\": 40.00,"
             "\"installment\":0,\"callback_url\":\"\",\"invoice_status\":true,"
                 + billing
                 + ",\"is_partial\":true,\"partial_type\":\"AMOUNT\",\"products\":[{\"id\":0,\"title\":\"\"}]}");
    QCOMPARE(cardPartBody("S", "60.00"),
             "{\"serial_no\":\"S\",\"payment_type\":\"POS\",\"payment_method\":\"CC\",\"total_amount\": 60.00,"
             "\"installment\":0,\"callback_url\":\"\",\"invoice_status\":false,"
                 + billing
                 + ",\"is_partial\":true,\"partial_type\":\"AMOUNT\",\"products\":[{\"id\":0,\"title\":\"\"}]}");
    QCOMPARE(paymentScreenBody("S"),
             "{\"serial_no\":\"S\",\"payment_type\":\"POS\",\"payment_method\":\"CASH\",\"total_amount\":1.1,"
             "\"installment\":0,\"callback_url\":\"\",\"invoice_status\":false,"
                 + billing
                 + ",\"is_partial\":false,\"partial_type\":\"PRODUCT\",\"products\":[{\"id\":0,\"title\":\"\"}]}");
    // A quote in the serial must still give a body that parses as JSON.
    for (const QString &body : {singlePaymentBody("a\"b", "CC"), cashPartBody("a\"b", "1.00")})
        QVERIFY(QJsonDocument::fromJson(body.toUtf8()).isObject());
}

// paymentStartBody picks the body from a PaymentStart. A whole payment ignores its kurus and gives
// the single body. A part gives its amount text from kurus, e.g. 4005 becomes "40.05".
void TestOrderDocument::paymentStartBodies()
{
    QCOMPARE(paymentStartBody({PaymentMethod::Cash, false, 10000}, "S"), singlePaymentBody("S", "CASH"));
    QCOMPARE(paymentStartBody({PaymentMethod::Card, false, 10000}, "S"), singlePaymentBody("S", "CC"));
    QCOMPARE(paymentStartBody({PaymentMethod::Cash, true, 4005}, "S"), cashPartBody("S", "40.05"));
    QCOMPARE(paymentStartBody({PaymentMethod::Card, true, 6000}, "S"), cardPartBody("S", "60.00"));
}

// A row's starts lists the expected starts in order, cash before card. A whole start is checked
// against the total, and a part's amount is shown with two decimals.
void TestOrderDocument::paymentPlan_data()
{
    QTest::addColumn<QVariant>("total");
    QTest::addColumn<QVariant>("cash");
    QTest::addColumn<QVariant>("card");
    QTest::addColumn<QStringList>("starts"); // "CASH": a single payment; "CC 60.00": a part

    // A part equal to the total gives one whole payment with that method.
    QTest::newRow("cash") << QVariant(100.0) << QVariant(100.0) << QVariant(0.0) << QStringList{"CASH"};
    QTest::newRow("card") << QVariant(100.0) << QVariant(0.0) << QVariant(100.0) << QStringList{"CC"};
    QTest::newRow("split") << QVariant(100.0) << QVariant(40.0) << QVariant(60.0)
                           << QStringList{"CASH 40.00", "CC 60.00"};
    // When both parts equal the total, only a whole cash payment is started.
    QTest::newRow("equal cash and card: cash wins")
        << QVariant(100.0) << QVariant(100.0) << QVariant(100.0) << QStringList{"CASH"};
    QTest::newRow("cash part is the total, card part not 0")
        << QVariant(100.0) << QVariant(100.0) << QVariant(30.0) << QStringList{"CASH"};
    QTest::newRow("card part is the total, cash part not 0")
        << QVariant(100.0) << QVariant(30.0) << QVariant(100.0) << QStringList{"CC"};
    // Parts are not required to add up to the total: each non-zero part is started with its own
    // amount.
    QTest::newRow("parts not added up") << QVariant(100.0) << QVariant(30.0) << QVariant(30.0)
                                        << QStringList{"CASH 30.00", "CC 30.00"};

    // A part of 0 is never started.
    QTest::newRow("both parts 0: paid by another means")
        << QVariant(100.0) << QVariant(0.0) << QVariant(0.0) << QStringList{};
    QTest::newRow("card part alone below the total")
        << QVariant(100.0) << QVariant(0.0) << QVariant(50.0) << QStringList{"CC 50.00"};
    QTest::newRow("cash part alone below the total")
        << QVariant(100.0) << QVariant(50.0) << QVariant(0.0) << QStringList{"CASH 50.00"};
    // A part above the total also gives a whole payment: here 100 against a total of 90, and 25.20
    // against 20.30.
    QTest::newRow("discounted cash ticket")
        << QVariant(90.0) << QVariant(100.0) << QVariant(0.0) << QStringList{"CASH"};
    QTest::newRow("discounted card ticket (4.90 off)")
        << QVariant(20.30) << QVariant(0.0) << QVariant(25.20) << QStringList{"CC"};
    // Parts are rounded to kuruş first: 0.004 gives 0 and is not started, while 99.995 gives
    // 10000, equal to the total of 10000, and so becomes a whole cash payment.
    QTest::newRow("part below half a kurus is 0")
        << QVariant(100.0) << QVariant(0.004) << QVariant(60.0) << QStringList{"CC 60.00"};
    QTest::newRow("part rounding up to the total")
        << QVariant(100.0) << QVariant(99.995) << QVariant(0.0) << QStringList{"CASH"};

    // Amounts compared in kuruş, not as doubles.
    QTest::newRow("0.1 and 0.2 of 0.3") << QVariant(0.3) << QVariant(0.1) << QVariant(0.2)
                                        << QStringList{"CASH 0.10", "CC 0.20"};
    QTest::newRow("cash part 0.1 + 0.2 is the total 0.3")
        << QVariant(0.3) << QVariant(0.1 + 0.2) << QVariant(5.0) << QStringList{"CASH"};
    QTest::newRow("card part 0.1 + 0.2 alone is the total 0.3")
        << QVariant(0.3) << QVariant(0.0) << QVariant(0.1 + 0.2) << QStringList{"CC"};
    // The total as the text "10.10" and the double 10.1 both give 1010 kuruş and so compare equal.
    QTest::newRow("total 10.10 as text, cash part 10.1")
        << QVariant("10.10") << QVariant(10.1) << QVariant(2.0) << QStringList{"CASH"};

    // Parts that cannot be started count as 0.
    QTest::newRow("negative cash part") << QVariant(100.0) << QVariant(-10.0) << QVariant(110.0) << QStringList{"CC"};
    QTest::newRow("negative part alone") << QVariant(100.0) << QVariant(-10.0) << QVariant(0.0) << QStringList{};
    QTest::newRow("numeric text") << QVariant(100.0) << QVariant("40") << QVariant("60")
                                  << QStringList{"CASH 40.00", "CC 60.00"};
    // Non-numeric text counts as 0, while numeric text ("40", "60") is read as an amount.
    QTest::newRow("cash part not a number")
        << QVariant(100.0) << QVariant("abc") << QVariant(60.0) << QStringList{"CC 60.00"};
    QTest::newRow("parts missing") << QVariant(100.0) << QVariant() << QVariant() << QStringList{};

    // No total, no payment.
    QTest::newRow("total missing") << QVariant() << QVariant(100.0) << QVariant(0.0) << QStringList{};
    QTest::newRow("total empty") << QVariant(QString()) << QVariant(40.0) << QVariant(60.0) << QStringList{};
}

// Turns each start into "CASH" or "CC", adding the kuruş amount for a part. A whole start must
// carry the total in kuruş; rows with whole starts all have a readable total, so dereferencing
// kurusOf's result is sound there.
void TestOrderDocument::paymentPlan()
{
    QFETCH(QVariant, total);
    QFETCH(QVariant, cash);
    QFETCH(QVariant, card);
    QFETCH(QStringList, starts);
    QStringList actual;
    for (const PaymentStart &start : zelta::handover::paymentPlan(total, cash, card)) {
        QString text = start.method == PaymentMethod::Cash ? QStringLiteral("CASH") : QStringLiteral("CC");
        if (start.partial)
            text += QLatin1Char(' ') + zelta::valueforms::kurusText(start.kurus);
        else // the service takes the whole order
            QCOMPARE(start.kurus, *zelta::valueforms::kurusOf(total));
        actual << text;
    }
    QCOMPARE(actual, starts);
}

// Runs the tests with QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestOrderDocument)
#include "tst_orderdocument.moc"
