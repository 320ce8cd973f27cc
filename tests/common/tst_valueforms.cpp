/*
 * Data-driven Qt tests pin down how valueforms turns amounts into text and kuruş: plain
 * point-decimal text for storage, integer kuruş for comparing, and dotted-thousands "TL" text for
 * display. Each _data method builds a table of rows, and the slot of the same name fetches each
 * row and checks one call. amountText also checks that kurusOf and kurusText agree with amountText
 * on every finite row, so stored text and compared kuruş cannot drift apart. Other slots cover
 * parsing stored values, the fourteen-digit order code, and cutting text without splitting a
 * surrogate pair.
 */
#include "valueforms/valueforms.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestValueForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void amountText_data();
    void amountText();
    void numberOf_data();
    void numberOf();
    void kurusOf_data();
    void kurusOf();
    void kurusText();
    void displayAmount_data();
    void displayAmount();
    void displayStoredAmount();
    void orderCode();
    void leadingCharacters_data();
    void leadingCharacters();
};

void TestValueForms::amountText_data()
{
    // Column names and types must match the QFETCH lines in amountText, since QTest looks each
    // column up by both.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("one and a half") << 1.5 << "1.50";
    QTest::newRow("twelve and a half") << 12.5 << "12.50";
    QTest::newRow("no thousands separator") << 1234.5 << "1234.50";
    QTest::newRow("two decimals") << 5.95 << "5.95";
    QTest::newRow("whole number") << 2.0 << "2.00";
    // 1e15 is exact in a double, so this row checks that large values print in full, with no
    // exponent form.
    QTest::newRow("large") << 1e15 << "1000000000000000.00";
    // Half away from zero on the shortest decimal form, not on the binary value.
    QTest::newRow("1.005") << 1.005 << "1.01";
    QTest::newRow("2.675") << 2.675 << "2.68";
    QTest::newRow("0.125") << 0.125 << "0.13";
    QTest::newRow("0.005") << 0.005 << "0.01";
    QTest::newRow("below half a cent") << 0.004 << "0.00";
    // Rounding 99.995 up to 100.00 carries into the integer part and adds a digit.
    QTest::newRow("carry through the integer part") << 99.995 << "100.00";
    // 0.1 + 0.2 is not 0.3 in binary, yet its shortest decimal form is 0.3, so it prints as 0.30.
    QTest::newRow("sum with binary noise") << 0.1 + 0.2 << "0.30";
    QTest::newRow("negative") << -1.005 << "-1.01";
    // -0.001 rounds to zero kuruş and the expected text has no sign, so "-0.00" never appears.
    QTest::newRow("negative rounding to zero") << -0.001 << "0.00";
    // NaN and infinity give empty text; amountText then expects kurusOf to give no value for them.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "";
}

void TestValueForms::amountText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(zelta::valueforms::amountText(value), text);
    // The kuruş an amount is compared in are the kuruş its text shows.
    const std::optional<qint64> kurus = zelta::valueforms::kurusOf(value);
    // A value has kuruş exactly when it has text, which ties the NaN and infinity rows to an empty
    // kurusOf result.
    QCOMPARE(kurus.has_value(), !text.isEmpty());
    if (kurus)
        QCOMPARE(zelta::valueforms::kurusText(*kurus), text);
}

void TestValueForms::numberOf_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("number");

    QTest::newRow("double") << QVariant(12.5) << true << 12.5;
    QTest::newRow("integer") << QVariant(qlonglong(100)) << true << 100.0;
    QTest::newRow("numeric text") << QVariant(QStringLiteral("1.45")) << true << 1.45;
    QTest::newRow("text with blanks") << QVariant(QStringLiteral(" 3 ")) << true << 3.0;
    QTest::newRow("text with sign and exponent") << QVariant(QStringLiteral("-1e3")) << true << -1000.0;
    // The rows from here on are refused: empty text, a decimal comma, trailing letters, "inf", a
    // null variant and a boolean, though QVariant itself could turn true into 1.
    QTest::newRow("empty text") << QVariant(QString()) << false << 0.0;
    QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << false << 0.0;
    QTest::newRow("decimal comma") << QVariant(QStringLiteral("12,5")) << false << 0.0;
    QTest::newRow("trailing letters") << QVariant(QStringLiteral("12x")) << false << 0.0;
    QTest::newRow("infinity text") << QVariant(QStringLiteral("inf")) << false << 0.0;
    QTest::newRow("null") << QVariant() << false << 0.0;
    QTest::newRow("boolean") << QVariant(true) << false << 0.0;
}

void TestValueForms::numberOf()
{
    QFETCH(QVariant, value);
    QFETCH(bool, numeric);
    QFETCH(double, number);
    const std::optional<double> n = zelta::valueforms::numberOf(value);
    QCOMPARE(n.has_value(), numeric);
    if (numeric)
        QCOMPARE(*n, number);
}

void TestValueForms::kurusOf_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<qint64>("kurus");

    QTest::newRow("double") << QVariant(40.5) << true << qint64(4050);
    QTest::newRow("binary sum equals its decimal") << QVariant(0.1 + 0.2) << true << qint64(30);
    QTest::newRow("10.1 and 10.10") << QVariant(10.1) << true << qint64(1010);
    // -2.675 becomes -268, not -267: half a kuruş rounds away from zero on the negative side too.
    QTest::newRow("half a kurus rounds away from zero") << QVariant(-2.675) << true << qint64(-268);
    QTest::newRow("below half a kurus") << QVariant(0.004) << true << qint64(0);
    QTest::newRow("integer") << QVariant(qlonglong(100)) << true << qint64(10000);
    QTest::newRow("numeric text") << QVariant(QStringLiteral(" 20.30 ")) << true << qint64(2030);
    QTest::newRow("empty text") << QVariant(QString()) << false << qint64(0);
    QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << false << qint64(0);
    QTest::newRow("null") << QVariant() << false << qint64(0);
    // 1e300 lira is far beyond what qint64 kuruş can hold, so no value is expected rather than a
    // wrapped one.
    QTest::newRow("beyond qint64") << QVariant(1e300) << false << qint64(0);
}

void TestValueForms::kurusOf()
{
    QFETCH(QVariant, value);
    QFETCH(bool, numeric);
    QFETCH(qint64, kurus);
    const std::optional<qint64> k = zelta::valueforms::kurusOf(value);
    QCOMPARE(k.has_value(), numeric);
    if (numeric)
        QCOMPARE(*k, kurus);
}

void TestValueForms::kurusText()
{
    QCOMPARE(zelta::valueforms::kurusText(4050), QStringLiteral("40.50"));
    QCOMPARE(zelta::valueforms::kurusText(7), QStringLiteral("0.07"));
    QCOMPARE(zelta::valueforms::kurusText(-5), QStringLiteral("-0.05"));
    // The smallest qint64 has no positive counterpart in qint64; the row still expects all its
    // digits, -9223372036854775808 kuruş as -92233720368547758.08.
    QCOMPARE(zelta::valueforms::kurusText(std::numeric_limits<qint64>::min()), QStringLiteral("-92233720368547758.08"));
}

void TestValueForms::displayAmount_data()
{
    QTest::addColumn<qint64>("kurus");
    QTest::addColumn<QString>("text");

    // Display text uses a decimal comma, a point between thousands and a trailing " TL".
    QTest::newRow("zero") << qint64(0) << "0,00 TL";
    QTest::newRow("under one lira") << qint64(7) << "0,07 TL";
    // 99999 kuruş has three integer digits, 999, so no thousands point is added.
    QTest::newRow("three digits, no point") << qint64(99999) << "999,99 TL";
    QTest::newRow("four digits") << qint64(123450) << "1.234,50 TL";
    QTest::newRow("seven digits") << qint64(123456789) << "1.234.567,89 TL";
    QTest::newRow("negative") << qint64(-123450) << "-1.234,50 TL";
    QTest::newRow("negative under one lira") << qint64(-5) << "-0,05 TL";
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "-92.233.720.368.547.758,08 TL";
}

void TestValueForms::displayAmount()
{
    QFETCH(qint64, kurus);
    QFETCH(QString, text);
    QCOMPARE(zelta::valueforms::displayAmount(kurus), text);
}

void TestValueForms::displayStoredAmount()
{
    // As stored: numeric text with a point, a number, or nothing.
    QCOMPARE(zelta::valueforms::displayAmount(QVariant(QStringLiteral("1234.5"))), QStringLiteral("1.234,50 TL"));
    QCOMPARE(zelta::valueforms::displayAmount(QVariant(90.0)), QStringLiteral("90,00 TL"));
    // A null variant and text with a decimal comma both show "-" rather than an amount.
    QCOMPARE(zelta::valueforms::displayAmount(QVariant()), QStringLiteral("-"));
    QCOMPARE(zelta::valueforms::displayAmount(QVariant(QStringLiteral("1,5"))), QStringLiteral("-"));
}

void TestValueForms::orderCode()
{
    // The code is the date and time as yyyyMMddHHmmss: 2024-12-31 23:59:59 gives 20241231235959.
    QCOMPARE(zelta::valueforms::orderCode(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))),
             QStringLiteral("20241231235959"));
    // Single-digit month, day, hour, minute and second are padded with a zero.
    QCOMPARE(zelta::valueforms::orderCode(QDateTime(QDate(2025, 3, 5), QTime(7, 8, 9))),
             QStringLiteral("20250305070809"));
    // The current time changes, so only the length of fourteen digits is checked.
    QCOMPARE(zelta::valueforms::orderCode(QDateTime::currentDateTime()).size(), 14);
}

void TestValueForms::leadingCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("leading");

    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    // count is in UTF-16 units; a character outside the basic plane takes two.
    QTest::newRow("shorter") << "kasa" << qsizetype(10) << "kasa";
    QTest::newRow("exact length") << "kasa" << qsizetype(4) << "kasa";
    QTest::newRow("longer") << "kasada" << qsizetype(4) << "kasa";
    QTest::newRow("Turkish letters are one unit each") << "ŞİŞLİ" << qsizetype(3) << "ŞİŞ";
    // Cutting "ab" + smile + "c" at 3 would end between the two units of the pair, so the whole
    // pair is left out and only "ab" remains.
    QTest::newRow("pair across the cut: left out whole") << "ab" + smile + "c" << qsizetype(3) << "ab";
    QTest::newRow("pair just inside") << "ab" + smile + "c" << qsizetype(4) << "ab" + smile;
    QTest::newRow("pair at the exact length") << "ab" + smile << qsizetype(4) << "ab" + smile;
    // A cut of 1 falls inside the leading pair, so nothing is kept.
    QTest::newRow("pair first, cut after its first unit") << smile + "x" << qsizetype(1) << "";
    QTest::newRow("nothing asked") << "kasa" << qsizetype(0) << "";
    QTest::newRow("empty text") << "" << qsizetype(5) << "";
}

void TestValueForms::leadingCharacters()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(QString, leading);
    QCOMPARE(zelta::valueforms::leadingCharacters(text, count), leading);
}

// QTEST_GUILESS_MAIN builds main around a QCoreApplication; the moc include supplies the Q_OBJECT
// code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestValueForms)
#include "tst_valueforms.moc"
