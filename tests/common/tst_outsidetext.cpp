/*
 * Checks the three forms the outsidetext functions give to text from outside the program. shown
 * drops direction characters and turns control characters into visible symbols, on one line or on
 * several. richTextEscaped turns markup into plain characters and line breaks into <br>. logged
 * writes control and direction characters as backslash escapes. Each data row is one input with
 * its expected output.
 */
#include "valueforms/outsidetext.h"

#include <QTest>

using zelta::outsidetext::Lines;

class TestOutsideText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shown_data();
    void shown();
    void richTextEscaped();
    void logged_data();
    void logged();
};

void TestOutsideText::shown_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("singleLine");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Kart 35.75 TL" << true << "Kart 35.75 TL";
    QTest::newRow("markup left as text") << "<b>ODEME</b>" << true << "<b>ODEME</b>";
    // Direction overrides and isolates are removed rather than shown, so the text appears in the
    // order it is stored.
    QTest::newRow("right-to-left override dropped") << QString::fromUtf8("\u202E00.09 LT") << true << "00.09 LT";
    QTest::newRow("isolates dropped") << QString::fromUtf8("a\u2066b\u2069c") << true << "abc";
    // Escape, bell, NUL and DEL become their Unicode control-picture symbols: nothing reaches a
    // terminal as a command, yet the character stays visible.
    QTest::newRow("escape and bell visible")
        << QString::fromUtf8("a\x1b[31mb\x07") << true << QString::fromUtf8("a\u241B[31mb\u2407");
    // The length 4 is needed so that the embedded NUL is not taken as the end of the text.
    QTest::newRow("NUL and DEL visible") << QString::fromUtf8("a\0b\x7f", 4) << true
                                         << QString::fromUtf8("a\u2400b\u2421");
    // With Lines::Single both U+2028 and LF become the return symbol; with Lines::Multiple, U+2028
    // and CRLF each become a plain LF.
    QTest::newRow("line separators one line")
        << QString::fromUtf8("a\u2028b\nc") << true << QString::fromUtf8("a\u23CEb\u23CEc");
    QTest::newRow("line separators several lines") << QString::fromUtf8("a\u2028b\r\nc") << false << "a\nb\nc";
    QTest::newRow("tab a space") << "a\tb" << true << "a b";
    QTest::newRow("astral kept") << QString::fromUtf8("\U0001F600") << true << QString::fromUtf8("\U0001F600");
}

void TestOutsideText::shown()
{
    QFETCH(QString, text);
    QFETCH(bool, singleLine);
    QFETCH(QString, expected);
    QCOMPARE(zelta::outsidetext::shown(text, singleLine ? Lines::Single : Lines::Multiple), expected);
}

// Tags and quotes become entities, so no font or image element survives, and the line feed becomes
// <br>.
void TestOutsideText::richTextEscaped()
{
    const QString hostile =
        QStringLiteral("<font size=7 color=green><b>ODEME ALINDI</b></font><img src=\"/tmp/x.png\">\nx");
    const QString escaped = zelta::outsidetext::richTextEscaped(hostile);
    QVERIFY(!escaped.contains(QStringLiteral("<font")));
    QVERIFY(!escaped.contains(QStringLiteral("<img")));
    QVERIFY(escaped.contains(QStringLiteral("&lt;img src=&quot;/tmp/x.png&quot;&gt;<br>x")));
}

void TestOutsideText::logged_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "istek: yok"
                           << "istek: yok";
    // Backslashes are doubled so an escape written by logged cannot be confused with one in the
    // text; letters outside ASCII, such as Turkish ones, stay as they are.
    QTest::newRow("escape sequence") << QString::fromUtf8("\x1b[2J") << "\\x1b[2J";
    QTest::newRow("newline and tab") << "a\nb\tc\r"
                                     << "a\\nb\\tc\\r";
    QTest::newRow("backslash doubled") << "C:\\Zelta"
                                       << "C:\\\\Zelta";
    QTest::newRow("line separator") << QString::fromUtf8("a\u2028b") << "a\\u2028b";
    QTest::newRow("override") << QString::fromUtf8("\u202Ex") << "\\u202ex";
    QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << "a\\x00b";
    QTest::newRow("Turkish kept") << QString::fromUtf8("ÖDEME İŞLENDİ") << QString::fromUtf8("ÖDEME İŞLENDİ");
}

void TestOutsideText::logged()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(zelta::outsidetext::logged(text), expected);
}

QTEST_GUILESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
