// The download's pure helpers and the response head.
#include "downloadhelpers.h"
#include "responsehead.h"

#include <QLocale>
#include <QTest>

namespace updater = zelta::updater;

// Each *_data slot declares columns and adds named rows. QtTest then runs the slot of the same
// name once per row, and that slot reads the row's columns with QFETCH.
class TestDownloadHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The default locale is pinned to C before any test runs, so formatByteSize prints a dot as
    // its decimal separator in the table rows. formatByteSizeInTheDefaultLocale changes the
    // default for a moment and puts C back.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void splitUrl_data();
    void splitUrl();
    void urlFileName_data();
    void urlFileName();
    void formatByteSize_data();
    void formatByteSize();
    void formatByteSizeInTheDefaultLocale();
    void formatRemaining_data();
    void formatRemaining();
    void responseHead_data();
    void responseHead();
};

// The rows pin splitUrl's defaults. The port is "80" when no colon follows the host, and "" when a
// colon is there with nothing after it ("empty port"). The path is "/" when nothing follows the
// host.
void TestDownloadHelpers::splitUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("path");

    QTest::newRow("download address") << "http://guncelleme.zelta.com.tr/bayi/zelta-pos-paycell/guncel.zip"
                                      << "guncelleme.zelta.com.tr"
                                      << "80"
                                      << "/bayi/zelta-pos-paycell/guncel.zip";
    QTest::newRow("www. dropped") << "http://www.zelta.com.tr/a.zip"
                                  << "zelta.com.tr"
                                  << "80"
                                  << "/a.zip";
    QTest::newRow("scheme and www in upper case") << "HTTP://WWW.Zelta.com.tr/a"
                                                  << "Zelta.com.tr"
                                                  << "80"
                                                  << "/a";
    QTest::newRow("www. without scheme") << "www.zelta.com.tr/a"
                                         << "zelta.com.tr"
                                         << "80"
                                         << "/a";
    QTest::newRow("only the first www. goes") << "http://www.www.x/a"
                                              << "www.x"
                                              << "80"
                                              << "/a";
    QTest::newRow("port") << "http://127.0.0.1:8080/x/y.zip"
                          << "127.0.0.1"
                          << "8080"
                          << "/x/y.zip";
    QTest::newRow("no path") << "http://zelta.com.tr"
                             << "zelta.com.tr"
                             << "80"
                             << "/";
    QTest::newRow("no path, port") << "http://zelta.com.tr:81"
                                   << "zelta.com.tr"
                                   << "81"
                                   << "/";
    QTest::newRow("empty port") << "http://zelta.com.tr:/a"
                                << "zelta.com.tr"
                                << ""
                                << "/a";
    // The scheme is not removed here. The text before the colon is taken as the host, the empty
    // text between the colon and the next slash as the port, and the rest as the path.
    QTest::newRow("https is not understood") << "https://zelta.com.tr/a"
                                             << "https"
                                             << ""
                                             << "//zelta.com.tr/a";
    // A relative address has no host, but it still gets the default port and keeps its whole path.
    QTest::newRow("relative") << "/yeni/guncel.zip"
                              << ""
                              << "80"
                              << "/yeni/guncel.zip";
    // A colon is looked for as a port only before the first slash after the host, so "a:b" stays
    // whole in the path.
    QTest::newRow("colon in the path stays there") << "http://h/a:b"
                                                   << "h"
                                                   << "80"
                                                   << "/a:b";
    // An empty address still yields port "80" and path "/", with an empty host.
    QTest::newRow("empty") << ""
                           << ""
                           << "80"
                           << "/";
}

void TestDownloadHelpers::splitUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, path);
    // The three parts are compared one by one, so a failing row shows which part differs.
    const updater::HostPortPath split = updater::splitUrl(url);
    QCOMPARE(split.host, host);
    QCOMPARE(split.port, port);
    QCOMPARE(split.path, path);
}

void TestDownloadHelpers::urlFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("download address") << "http://h/bayi/zelta-pos-paycell/guncel.zip"
                                      << "guncel.zip";
    // The name is what follows the last slash, so an address ending in a slash gives an empty
    // name.
    QTest::newRow("ends with a slash") << "http://h/bayi/"
                                       << "";
    QTest::newRow("no slash") << "guncel.zip"
                              << "guncel.zip";
}

void TestDownloadHelpers::urlFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(updater::urlFileName(url), name);
}

// Units step by 1024, with at most two decimals and trailing zeros dropped. For example, 1500000 /
// 1048576 = 1.4305 gives "1.43 MB", and 1536 / 1024 = 1.5 gives "1.5 KB".
void TestDownloadHelpers::formatByteSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 B") << qint64(1) << "1 B";
    QTest::newRow("1023 B") << qint64(1023) << "1023 B";
    QTest::newRow("1024 is 1 KB") << qint64(1024) << "1 KB";
    QTest::newRow("1536 is 1.5 KB") << qint64(1536) << "1.5 KB";
    QTest::newRow("two decimals") << qint64(1500000) << "1.43 MB";
    // 1048575 / 1024 = 1023.999, which rounds to 1024.00 and shows as "1024 KB", not "1 MB". The
    // unit is chosen before the rounding.
    QTest::newRow("rounds up to the next whole") << qint64(1048575) << "1024 KB";
    QTest::newRow("exact MB") << qint64(1048576) << "1 MB";
    QTest::newRow("exact GB") << qint64(1073741824) << "1 GB";
    // 2147483647 / 1073741824 = 1.9999999991, which rounds to "2 GB".
    QTest::newRow("largest 32-bit") << qint64(2147483647) << "2 GB";
    // 1099511627776 is 1024 GB. No larger unit exists, so the number keeps growing in GB.
    QTest::newRow("GB is the largest unit") << qint64(1099511627776) << "1024 GB";
    QTest::newRow("zero") << qint64(0) << "0 B";
    // A negative size, such as -1 for a length that is not known, is shown as "?".
    QTest::newRow("unknown") << qint64(-1) << "?";
}

void TestDownloadHelpers::formatByteSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(updater::formatByteSize(bytes), text);
}

// The default locale is set back to C before the QCOMPARE calls. A failing QCOMPARE returns from
// the slot at once, and would otherwise leave the Turkish locale in force for the tests that
// follow.
void TestDownloadHelpers::formatByteSizeInTheDefaultLocale()
{
    // The decimal separator is the locale's; no group separator ever.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QString kb = updater::formatByteSize(1536);
    const QString b = updater::formatByteSize(1023);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(kb, QStringLiteral("1,5 KB"));
    // Even at 1023, no thousands separator is put in.
    QCOMPARE(b, QStringLiteral("1023 B"));
}

// The text is hours:minutes:seconds with two digits each; for example, 3661 is 1 h 1 min 1 s.
// Whole days are dropped, so 86405 becomes 5 seconds, and negative values show as zero.
void TestDownloadHelpers::formatRemaining_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("h m s") << qint64(3661) << "01:01:01";
    QTest::newRow("last second of a day") << qint64(86399) << "23:59:59";
    QTest::newRow("wraps after a day") << qint64(86405) << "00:00:05";
    QTest::newRow("negative") << qint64(-5) << "00:00:00";
}

void TestDownloadHelpers::formatRemaining()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(updater::formatRemaining(seconds), text);
}

// parseResponseHead takes a received chunk. It reports whether the head is whole up to the first
// CR LF CR LF, the status code, Content-Length (-1 when there is none), any Location, and the
// offset where the body begins.
void TestDownloadHelpers::responseHead_data()
{
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<qint64>("length");
    // A null array means no Location header is expected, which is distinct from an empty value.
    QTest::addColumn<QByteArray>("location"); // null: none
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("200 with length and body") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello") << true
                                              << QByteArray("200") << qint64(5) << QByteArray() << QByteArray("hello");
    QTest::newRow("lower-case length") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 42\r\n\r\n") << true
                                       << QByteArray("200") << qint64(42) << QByteArray() << QByteArray();
    QTest::newRow("upper-case length") << QByteArray("HTTP/1.0 200 OK\r\nCONTENT-LENGTH: 7\r\n\r\n") << true
                                       << QByteArray("200") << qint64(7) << QByteArray() << QByteArray();
    // The header name matches in any letter case, but it must be followed by a colon and a blank.
    // Without the blank the header is not found, and the length stays -1.
    QTest::newRow("length without blank is not found")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length:42\r\n\r\n") << true << QByteArray("200") << qint64(-1)
        << QByteArray() << QByteArray();
    QTest::newRow("no length") << QByteArray("HTTP/1.0 200 OK\r\nServer: x\r\n\r\nab") << true << QByteArray("200")
                               << qint64(-1) << QByteArray() << QByteArray("ab");
    QTest::newRow("length in the last line") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 12\r\n\r\n") << true
                                             << QByteArray("200") << qint64(12) << QByteArray() << QByteArray();
    // Digits are read up to the first non-digit, so "12abc" gives 12.
    QTest::newRow("length with trailing text") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n") << true
                                               << QByteArray("200") << qint64(12) << QByteArray() << QByteArray();
    // No digits at all gives 0, not -1: the header was found but held no number.
    QTest::newRow("length not a number") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n") << true
                                         << QByteArray("200") << qint64(0) << QByteArray() << QByteArray();
    // A length too big for qint64 is capped at its largest value.
    QTest::newRow("length too large") << QByteArray(
        "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n")
                                      << true << QByteArray("200") << std::numeric_limits<qint64>::max() << QByteArray()
                                      << QByteArray();
    // Only the first CR LF CR LF ends the head; any later ones belong to the body.
    QTest::newRow("body keeps its CR LF CR LF")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nPK\r\n\r\nx") << true << QByteArray("200") << qint64(-1) << QByteArray()
        << QByteArray("PK\r\n\r\nx");
    QTest::newRow("302 with Location") << QByteArray(
        "HTTP/1.0 302 Found\r\nLocation: http://h:81/a.zip\r\nContent-Length: 0\r\n\r\n")
                                       << true << QByteArray("302") << qint64(0) << QByteArray("http://h:81/a.zip")
                                       << QByteArray();
    QTest::newRow("lower-case location") << QByteArray("HTTP/1.0 302 Found\r\nlocation: /x\r\n\r\n") << true
                                         << QByteArray("302") << qint64(-1) << QByteArray("/x") << QByteArray();
    QTest::newRow("404") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\n") << true << QByteArray("404") << qint64(-1)
                         << QByteArray() << QByteArray();
    QTest::newRow("status line only") << QByteArray("HTTP/1.0 500\r\n\r\n") << true << QByteArray("500") << qint64(-1)
                                      << QByteArray() << QByteArray();
    // The status is the text between the first and second blank of the status line. A second blank
    // straight after the first leaves it empty.
    QTest::newRow("two blanks before the status") << QByteArray("HTTP/1.0  200 OK\r\n\r\n") << true << QByteArray("")
                                                  << qint64(-1) << QByteArray() << QByteArray();
    QTest::newRow("no blank in the status line")
        << QByteArray("HTTP/1.0\r\n\r\n") << true << QByteArray() << qint64(-1) << QByteArray() << QByteArray();
    // Without the blank line the head is not complete, and every field keeps its default: no
    // status and a length of -1.
    QTest::newRow("head not whole") << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n") << false << QByteArray()
                                    << qint64(-1) << QByteArray() << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << qint64(-1) << QByteArray() << QByteArray();
}

void TestDownloadHelpers::responseHead()
{
    QFETCH(QByteArray, chunk);
    QFETCH(bool, complete);
    QFETCH(QByteArray, status);
    QFETCH(qint64, length);
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, body);

    const updater::ResponseHead head = updater::parseResponseHead(chunk);
    QCOMPARE(head.complete, complete);
    QCOMPARE(head.status, status);
    QCOMPARE(head.contentLength, length);
    // hasLocation is checked against whether the column is null. The value itself is compared only
    // when a Location is expected.
    QCOMPARE(head.hasLocation, !location.isNull());
    if (!location.isNull())
        QCOMPARE(head.location, location);
    // bodyOffset is checked only for a complete head: the body is the chunk from that offset on.
    if (complete)
        QCOMPARE(chunk.mid(head.bodyOffset), body);
}

// QTEST_GUILESS_MAIN makes a main that runs the tests with a QCoreApplication. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDownloadHelpers)
#include "tst_updaterhelpers.moc"
