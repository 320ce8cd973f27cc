/*
 * Checks the lenient JSON reader from several sides. A table of documents goes through
 * readDocument, and each result is compared by its shape() rendering and by the exact error log.
 * Direct tests then cover lookups on objects and arrays, the nesting limit, Decimal::fromText, the
 * text and JSON forms of values, and quoted() escaping read back. Two tests run over a JSON test
 * corpus: one only requires that every file is read to its end, and the other uses sameTree to
 * compare each valid file with the tree QJsonDocument builds. Both corpus tests are skipped when
 * the corpus folder is absent.
 */
#include "json/jsonreader.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

using namespace zelta::json;

namespace {

// A compact picture of a read tree: like JSON, with the empty value as "~".
QString shape(const Value &v)
{
    // The empty value prints as "~", so a row's expected text can tell it apart from null.
    // Containers recurse into their members, and keys go through quoted(), so a key holding a
    // quote prints escaped.
    switch (v.kind()) {
    case Value::Kind::Empty:
        return QStringLiteral("~");
    case Value::Kind::Object: {
        QStringList parts;
        // Members are printed in the order members() yields them, so the table's expected objects
        // spell out that order, e.g. {"a":1,"b":2} for input with a before b.
        for (const auto &[key, member] : v.toObject().members())
            parts << quoted(key) + QLatin1Char(':') + shape(member);
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case Value::Kind::Array: {
        QStringList parts;
        for (const Value &element : v.toArray().elements())
            parts << shape(element);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    default:
        // Every other kind is printed by the value's own toJson, the same text the reader would
        // write.
        return v.toJson();
    }
}

// Whether a tree read by the reader holds what a strict reader reads.
bool sameTree(const Value &ours, const QJsonValue &strict)
{
    // The dispatch is on the strict value's type, and each case first requires that the lenient
    // value is of the matching kind.
    switch (strict.type()) {
    case QJsonValue::Null:
        return ours.isNull();
    case QJsonValue::Bool:
        return ours.isBool() && ours.toBool() == strict.toBool();
    case QJsonValue::Double: {
        if (!ours.isNumber())
            return false;
        const double a = ours.toNumber().toDouble();
        const double b = strict.toDouble();
        // Numbers match when they are equal or differ by at most 1e-15 of the larger magnitude.
        // For example, 1000 and 1000.0000000000005 differ by 5e-13, which is within 1e-12. The
        // equality test covers two zeros, where the relative bound would be 0.
        return a == b || std::abs(a - b) <= 1e-15 * std::max(std::abs(a), std::abs(b));
    }
    case QJsonValue::String:
        return ours.isString() && ours.toString() == strict.toString();
    case QJsonValue::Array: {
        const QJsonArray a = strict.toArray();
        // Comparing the sizes first keeps the index loop inside our array and catches extra
        // elements on our side.
        if (!ours.isArray() || ours.toArray().size() != a.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (!sameTree(ours.toArray().at(i), a.at(i)))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject o = strict.toObject();
        // With the sizes equal, finding every strict key is enough. A key missing on our side
        // reads as the empty value, which matches none of the strict cases.
        if (!ours.isObject() || ours.toObject().size() != o.size())
            return false;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!sameTree(ours.toObject().value(it.key()), it.value()))
                return false;
        }
        return true;
    }
    default:
        // This covers QJsonValue::Undefined, which no parsed document should contain.
        return false;
    }
}

} // namespace

// Each slot with a _data partner runs once for each row that the partner adds.
class TestJsonReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsDocuments_data();
    void readsDocuments();
    void keysAreExactAndMissingKeysAreEmpty();
    void arraysCountFromZero();
    void deepNestingEnds();
    void decimals_data();
    void decimals();
    void textForms();
    void quotedEscapesForRequestBodies();
    void corpusReadsToTheEnd();
    void corpusValidDocuments();
};

// The columns are the input text, its expected shape() rendering and the expected error log. Each
// log entry ends in CRLF, and an empty log means the read gave no error.
void TestJsonReader::readsDocuments_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("errors");

    const QString crlf = QStringLiteral("\r\n");

    // Roots and filler.
    QTest::newRow("empty text") << ""
                                << "~"
                                << "Invalid JSON";
    QTest::newRow("only filler") << " \t\r\n ( ) "
                                 << "~"
                                 << "Invalid JSON";
    QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "{}"
                                     << "~"
                                     << "Invalid JSON";
    QTest::newRow("scalar root") << "12"
                                 << "~"
                                 << "Invalid JSON";
    // Parentheses are skipped like whitespace, so a wrapped root reads as if it were bare.
    QTest::newRow("parentheses are filler") << "({\"a\":1})"
                                            << "{\"a\":1}"
                                            << "";
    QTest::newRow("line comment") << "{\"a\":1, // note\n\"b\":2}"
                                  << "{\"a\":1,\"b\":2}"
                                  << "";
    QTest::newRow("block comment") << "/* x */ [1]"
                                   << "[1]"
                                   << "";
    QTest::newRow("odd comment not closed") << "/* a **/ [1]"
                                            << "~"
                                            << "Invalid JSON";
    // Only the first root is read, and text after it is ignored without an error.
    QTest::newRow("text after the root") << "{} trailing {"
                                         << "{}"
                                         << "";

    // Keys.
    QTest::newRow("single quotes") << "{'a':'x'}"
                                   << "{\"a\":\"x\"}"
                                   << "";
    QTest::newRow("unquoted key") << "{a:\"x\"}"
                                  << "{\"a\":\"x\"}"
                                  << "";
    // Blanks are removed from keys even inside quotes, so lookups must use the joined form.
    QTest::newRow("blanks dropped from keys") << "{\"first name\":1}"
                                              << "{\"firstname\":1}"
                                              << "";
    QTest::newRow("colon inside quoted key") << "{\"a:b\":1}"
                                             << "{\"a:b\":1}"
                                             << "";
    QTest::newRow("comma before first member") << "{,\"a\":1}"
                                               << "{\"a\":1}"
                                               << "";
    QTest::newRow("members without commas") << "{\"a\":1 \"b\":2}"
                                            << "{\"a\":1,\"b\":2}"
                                            << "";
    // The later value of a repeated key is dropped and the key is named in the log.
    QTest::newRow("repeated key keeps the first") << "{\"a\":1,\"a\":2}"
                                                  << "{\"a\":1}"
                                                  << "Duplicate key: a" + crlf;
    // A key without a colon still gets its value, and the log gives a position and the key.
    QTest::newRow("no colon after key") << "{\"a\" 1}"
                                        << "{\"a\":1}"
                                        << "Invalid Key at position 6 : a" + crlf;

    // Arrays.
    QTest::newRow("missing commas") << "[1 2 3]"
                                    << "[1,2,3]"
                                    << "";
    QTest::newRow("leading comma") << "[,1]"
                                   << "[1]"
                                   << "";
    QTest::newRow("nested") << "[[1,[2]],{\"a\":[]}]"
                            << "[[1,[2]],{\"a\":[]}]"
                            << "";

    // Scalars.
    QTest::newRow("exact decimal") << "{\"p\":12.5}"
                                   << "{\"p\":12.5}"
                                   << "";
    QTest::newRow("exponent") << "[1e3, 2.50E-1, -0]"
                              << "[1000,0.25,0]"
                              << "";
    QTest::newRow("null is not empty") << "{\"a\":null}"
                                       << "{\"a\":null}"
                                       << "";
    QTest::newRow("booleans") << "[true,false]"
                              << "[true,false]"
                              << "";
    QTest::newRow("escapes") << "[\"\\u0130\",\"\\u00e7\",\"a\\qb\",\"\\\"\\\\\\/\\'\\n\"]"
                             << "[\"İ\",\"ç\",\"aqb\",\"\\\"\\\\/'\\n\"]"
                             << "";
    QTest::newRow("surrogate pair") << "[\"\\ud83d\\ude00\"]"
                                    << "[\"\U0001F600\"]"
                                    << "";
    QTest::newRow("other quote inside") << "['it\"s']"
                                        << "[\"it\\\"s\"]"
                                        << "";
    // The short escape still yields "A", yet the log reports the array as unclosed and quotes the
    // whole input.
    QTest::newRow("short unicode escape") << "[\"\\u41\"]"
                                          << "[\"A\"]"
                                          << "Missing ']': [\"\\u41\"]" + crlf;

    // What cannot be read.
    QTest::newRow("unclosed object, string") << "{\"a\":\"x\""
                                             << "{\"a\":\"x\"}"
                                             << "Missing '}': {\"a\":\"x\"" + crlf;
    QTest::newRow("unclosed object, number") << "{\"a\":1"
                                             << "{\"a\":~}"
                                             << "Missing '}': {\"a\":1" + crlf;
    QTest::newRow("unclosed array") << "[1"
                                    << "[~]"
                                    << "Missing ']': [1" + crlf;
    // The input has 32 characters. The log quotes only its last 20, which start at the key's
    // closing quote: ":"klmnopqrstuvwxyz".
    QTest::newRow("missing tail is the last 20 characters") << "{\"abcdefghij\":\"klmnopqrstuvwxyz\""
                                                            << "{\"abcdefghij\":\"klmnopqrstuvwxyz\"}"
                                                            << "Missing '}': \":\"klmnopqrstuvwxyz\"" + crlf;
    // The broken literal reads as false. Reading then resumes at "tru}", which becomes an unquoted
    // key with an empty value, and the object is reported unclosed.
    QTest::newRow("malformed true in object")
        << "{\"a\":tru}"
        << "{\"a\":false,\"tru}\":~}"
        << "Invalid Boolean at position 6 : tru}" + crlf + "Missing '}': {\"a\":tru}" + crlf;
    // A value that cannot be read drops the whole object, and its entry names the key. In an
    // array, the elements read before the failure are kept, and the entry quotes the text from the
    // position onward.
    QTest::newRow("failed value in object") << "{\"a\":x}"
                                            << "{}"
                                            << "Invalid number at position 6: a" + crlf;
    QTest::newRow("failed value in array") << "[1,x,3]"
                                           << "[1]"
                                           << "Invalid number at position 4: x,3]" + crlf;
    // The entry quotes what follows the position the value left (after the number).
    QTest::newRow("number out of range") << "[1e29]"
                                         << "[]"
                                         << "Invalid number at position 2: ]" + crlf;
    // A broken literal ends its array, and both a literal entry and the array entry are logged. In
    // the nested case each of the two arrays logs that pair, which makes four entries.
    QTest::newRow("malformed literal in array ends it")
        << "[tru, 1]"
        << "[]"
        << "Invalid Boolean at position 2 : tru, 1]" + crlf + "Invalid literal at position 2: tru, 1]" + crlf;
    QTest::newRow("malformed null in array ends it")
        << "[[nul]]"
        << "[[]]"
        << "Invalid null value at position 3 : nul]]" + crlf + "Invalid literal at position 3: nul]]" + crlf
               + "Invalid null value at position 3 : nul]]" + crlf + "Invalid literal at position 3: nul]]" + crlf;
    // In an object, the broken null leaves its member empty. The text after it is read as the next
    // key with its quotes gone, giving "nul,b".
    QTest::newRow("malformed null in object") << "{\"a\":nul,\"b\":1}"
                                              << "{\"a\":~,\"nul,b\":1}"
                                              << "Invalid null value at position 6 : nul,\"b\":1}" + crlf;
}

// The whole log is compared, so both the wording and the order of the entries matter.
void TestJsonReader::readsDocuments()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(QString, errors);

    const ReadResult read = readDocument(input);
    QCOMPARE(shape(read.value), expected);
    QCOMPARE(read.errors, errors);
}

// Lookups are case-sensitive. A missing key gives the empty value, which differs from a stored
// null, and a number's text() is its digits.
void TestJsonReader::keysAreExactAndMissingKeysAreEmpty()
{
    const Value root = readDocument(u"{\"A\":1, \"id\":null}").value;
    QVERIFY(root.isObject());
    const Object &obj = root.toObject();
    QCOMPARE(obj.size(), 2);
    QVERIFY(obj.value(u"a").isEmpty());
    QCOMPARE(obj.value(u"A").text(), QStringLiteral("1"));
    QVERIFY(obj.value(u"id").isNull());
    QVERIFY(obj.value(u"ID").isEmpty());

    // Large objects find their keys through an index; the first of a
    // repeated key still wins.
    QString big = QStringLiteral("{");
    // The loop writes 100 distinct keys and then repeats k7. The size stays 100, k7 keeps its
    // first value "7", and exactly one duplicate entry is logged.
    for (int i = 0; i < 100; ++i)
        big += QStringLiteral("\"k%1\":%1,").arg(i);
    big += QStringLiteral("\"k7\":\"second\"}");
    const ReadResult read = readDocument(big);
    const Object &large = read.value.toObject();
    QCOMPARE(large.size(), 100);
    QCOMPARE(large.value(u"k7").text(), QStringLiteral("7"));
    QCOMPARE(large.value(u"k99").text(), QStringLiteral("99"));
    QVERIFY(large.value(u"K1").isEmpty());
    QCOMPARE(read.errors, QStringLiteral("Duplicate key: k7\r\n"));
}

// at() with a negative index, with an index past the end, or on a default-constructed Array
// returns the empty value.
void TestJsonReader::arraysCountFromZero()
{
    const Array &arr = readDocument(u"[\"a\",\"b\",\"c\"]").value.toArray();
    QCOMPARE(arr.size(), 3);
    QCOMPARE(arr.at(0).toString(), QStringLiteral("a"));
    QCOMPARE(arr.at(2).toString(), QStringLiteral("c"));
    QVERIFY(arr.at(-1).isEmpty());
    QVERIFY(arr.at(3).isEmpty());
    QVERIFY(Array().at(0).isEmpty());
}

void TestJsonReader::deepNestingEnds()
{
    // 100,000 opening brackets: the read stops at the nesting limit and every
    // container closes, without exhausting the stack.
    const QString deep(100000, QLatin1Char('['));
    const ReadResult read = readDocument(deep);
    QVERIFY(read.value.isArray());
    // The log is only checked for its start, since later entries follow the nesting error. The
    // position it names is one past MaxNestingDepth.
    QVERIFY(read.errors.startsWith(QStringLiteral("Nesting too deep at position %1\r\n").arg(MaxNestingDepth + 1)));

    // Mixed objects and arrays, closed properly, within the limit.
    QString ok;
    // MaxNestingDepth / 2 repetitions each open an object and an array, which reaches a depth of
    // MaxNestingDepth when the limit is even. An empty log shows that the limit itself is allowed.
    for (int i = 0; i < MaxNestingDepth / 2; ++i)
        ok += QStringLiteral("{\"a\":[");
    for (int i = 0; i < MaxNestingDepth / 2; ++i)
        ok += QStringLiteral("]}");
    QCOMPARE(readDocument(ok).errors, QString());
}

// The columns are the text passed to Decimal::fromText, whether it parses, and the expected
// toString() when it does.
void TestJsonReader::decimals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("plain");

    QTest::newRow("integer") << "1000" << true << "1000";
    QTest::newRow("trailing zeros") << "12.50" << true << "12.5";
    QTest::newRow("exponent") << "1e3" << true << "1000";
    QTest::newRow("negative exponent") << "1.5E-3" << true << "0.0015";
    QTest::newRow("plus sign") << "+5" << true << "5";
    QTest::newRow("leading point") << ".5" << true << "0.5";
    QTest::newRow("trailing point") << "5." << true << "5";
    // Negative zero prints as plain 0, and trailing fraction zeros are dropped, as "12.50" gives
    // "12.5".
    QTest::newRow("negative zero") << "-0.000" << true << "0";
    QTest::newRow("negative") << "-0.25" << true << "-0.25";
    // This is the largest mantissa accepted; the next row, one more, is refused.
    QTest::newRow("largest mantissa") << "79228162514264337593543950335" << true << "79228162514264337593543950335";
    QTest::newRow("beyond the mantissa") << "79228162514264337593543950336" << false << "";
    QTest::newRow("too large by exponent") << "1e29" << false << "";
    QTest::newRow("huge exponent") << "1e999999999999" << false << "";
    // Zero stays valid whatever its exponent, while a nonzero value with that exponent is refused.
    QTest::newRow("zero with huge exponent") << "0e999999999999" << true << "0";
    // Twenty-eight decimal places is the finest step. 1e-29 rounds to 0, while 5e-29, exactly half
    // a step, rounds up to 1e-28.
    QTest::newRow("smallest step") << "1e-28" << true << "0.0000000000000000000000000001";
    QTest::newRow("below the smallest step") << "1e-29" << true << "0";
    QTest::newRow("rounded up to the smallest step") << "5e-29" << true << "0.0000000000000000000000000001";
    // The 29 fraction digits are cut to 28, and ...6789 rounds to ...679.
    QTest::newRow("more digits than fit, rounded")
        << "0.12345678901234567890123456789" << true << "0.1234567890123456789012345679";
    // With 28 integer digits, only one fraction digit fits, so .94 becomes .9.
    QTest::newRow("long integer part with fraction")
        << "1234567890123456789012345678.94" << true << "1234567890123456789012345678.9";
    // Keeping one decimal would need the mantissa 79228162514264337593543950336, which is one
    // above the largest. The decimal is therefore dropped and .56 rounds the integer up to ...034.
    QTest::newRow("rounding past the mantissa drops a decimal")
        << "7922816251426433759354395033.56" << true << "7922816251426433759354395034";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("sign only") << "-" << false << "";
    QTest::newRow("exponent without digits") << "1e" << false << "";
    QTest::newRow("two signs") << "--1" << false << "";
    QTest::newRow("sign inside") << "1-2" << false << "";
    QTest::newRow("two points") << "1.2.3" << false << "";
}

void TestJsonReader::decimals()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, plain);

    // An empty optional marks text that is not a number or is out of range, so toString is reached
    // only for valid rows.
    const std::optional<Decimal> d = Decimal::fromText(text);
    QCOMPARE(d.has_value(), valid);
    if (valid)
        QCOMPARE(d->toString(), plain);
}

// text() gives a number's digits, "true" for a boolean and a string's raw content. Null and a
// missing key both give an empty QString. toJson writes a container compactly with no spaces.
void TestJsonReader::textForms()
{
    const Object &obj =
        readDocument(u"{\"n\":80,\"f\":12.5,\"b\":true,\"s\":\"x\",\"z\":null,\"l\":[1,\"a\",{\"k\":false}]}")
            .value.toObject();
    QCOMPARE(obj.value(u"n").text(), QStringLiteral("80"));
    QCOMPARE(obj.value(u"f").toNumber().toDouble(), 12.5);
    QCOMPARE(obj.value(u"b").text(), QStringLiteral("true"));
    QCOMPARE(obj.value(u"s").text(), QStringLiteral("x"));
    QCOMPARE(obj.value(u"z").text(), QString());
    QCOMPARE(obj.value(u"missing").text(), QString());
    QCOMPARE(obj.value(u"l").toJson(), QStringLiteral("[1,\"a\",{\"k\":false}]"));
}

void TestJsonReader::quotedEscapesForRequestBodies()
{
    QCOMPARE(quoted(u"plain"), QStringLiteral("\"plain\""));
    QCOMPARE(quoted(u"12\" PIZZA"), QStringLiteral("\"12\\\" PIZZA\""));
    QCOMPARE(quoted(u"a\\b\r\n\t\x01"), QStringLiteral("\"a\\\\b\\r\\n\\t\\u0001\""));
    // What is quoted reads back as the same text.
    const QString tricky = QStringLiteral("x\", \"injected\": \"1\\");
    const Value back = readDocument(QStringLiteral("[") + quoted(tricky) + QStringLiteral("]")).value;
    QCOMPARE(back.toArray().at(0).toString(), tricky);
    QCOMPARE(back.toArray().size(), 1);
}

// The read results are discarded; only returning from each readDocument call matters. The bytes
// are decoded as UTF-8 first, so malformed sequences reach the reader already decoded.
void TestJsonReader::corpusReadsToTheEnd()
{
    // Every document of a public JSON test corpus, valid or not, is read to
    // its end without a crash or hang.
    const QString folder = QStringLiteral(ZELTA_TESTDATA_DIR "/JSONTestSuite/test_parsing");
    if (!QDir(folder).exists())
        QSKIP("JSON test corpus not found");
    int files = 0;
    QDirIterator it(folder, {QStringLiteral("*.json")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        readDocument(QString::fromUtf8(f.readAll()));
        ++files;
    }
    // Requiring at least one file keeps the test from passing on a folder with no .json files.
    QVERIFY(files > 0);
}

void TestJsonReader::corpusValidDocuments()
{
    // The valid documents of the corpus read into the tree a strict reader
    // builds, apart from those the lenient reader reads otherwise by design:
    // a root that is not an object or an array, numbers beyond the exact
    // decimal's range or precision, a repeated key (the first is kept), and
    // escapes in keys (keys are taken literally).
    const QString folder = QStringLiteral(ZELTA_TESTDATA_DIR "/JSONTestSuite/test_parsing");
    if (!QDir(folder).exists())
        QSKIP("JSON test corpus not found");
    // Only the keys are used, to accept a difference; the texts document each reason.
    const QMap<QString, QString> byDesign{
        {"y_number.json", "123e65 is beyond the decimal's range"},
        {"y_number_real_exponent.json", "123e45 is beyond the decimal's range"},
        {"y_number_real_fraction_exponent.json", "123.456e78 is beyond the decimal's range"},
        {"y_number_double_close_to_zero.json", "-1e-78 is below the decimal's precision: 0"},
        {"y_object_duplicated_key.json", "a repeated key keeps its first value"},
        {"y_object_escaped_null_in_key.json", "keys are taken literally, escapes included"},
    };
    int valid = 0, same = 0;
    QStringList unexpected, scalarRoots, differing;
    // Only files named y_*.json are taken, the ones the corpus marks as valid.
    QDirIterator it(folder, {QStringLiteral("y_*.json")}, QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ++valid;
        QJsonParseError error;
        const QJsonDocument strict = QJsonDocument::fromJson(bytes, &error);
        const Value ours = readDocument(QString::fromUtf8(bytes)).value;
        // A strict refusal is expected only for a scalar root, and then only if the lenient read
        // is empty too; anything else counts as unexpected.
        if (error.error != QJsonParseError::NoError) {
            // The strict reader refuses a scalar root; so does this reader.
            if (ours.isEmpty())
                scalarRoots << name;
            else
                unexpected << name + " (strict reader refused it)";
            continue;
        }
        // Once the strict parse has succeeded, the document is an array or an object, so the root
        // is wrapped as one of them.
        const QJsonValue root = strict.isArray() ? QJsonValue(strict.array()) : QJsonValue(strict.object());
        if (sameTree(ours, root)) {
            ++same;
        } else {
            differing << name;
            // Every difference is listed for the log, but only files outside byDesign fail the
            // test.
            if (!byDesign.contains(name))
                unexpected << name;
        }
    }
    // The counts are for information only; the single verdict is that nothing unexpected turned
    // up.
    qInfo("valid documents: %d; read into the strict shape: %d; scalar roots: %d; differing by design: %d", valid, same,
          int(scalarRoots.size()), int(differing.size()));
    qInfo("differing: %s", qPrintable(differing.join(", ")));
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(", ")));
}

QTEST_GUILESS_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"
