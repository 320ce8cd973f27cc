// How the exporter finds and maps the restaurant database's connection.
#include "restaurantdb.h"

#include <QTest>

using zelta::exporter::Mode;

// Registers Mode with Qt's meta-type system so that QTest::addColumn<Mode> and QFETCH can carry it
// through the data rows below.
Q_DECLARE_METATYPE(zelta::exporter::Mode)

class TestRestaurantDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectionSearch_data();
    void connectionSearch();
    void missingSettingsFile();
    void connectionPlan_data();
    void connectionPlan();
    void passwordNotShown();
};

// Each row holds the settings file's bytes, the connection text the search must return, and the
// mode that text leads to. Together the rows set the search rules. Only the document's node at
// index 1 is searched. The last matching element in document order wins. The name must match
// exactly. Elements with attributes and self-closing elements are passed over.
void TestRestaurantDb::connectionSearch_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("found");
    QTest::addColumn<Mode>("mode");

    // With the declaration, the root element is the document's second node, which is where the
    // search looks; the rows without it show what sits at that place instead.
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    QTest::newRow("declaration, element below the root")
        << declaration
               + "<Settings>\n  <Db>\n    <ConnectionString>Data Source=h;Initial Catalog=R</ConnectionString>\n"
                 "  </Db>\n</Settings>\n"
        << "Data Source=h;Initial Catalog=R" << Mode::FromSettings;
    // Without a declaration the root is node 0 and nothing follows it, so no element is searched
    // and the text is empty even though the element exists.
    QTest::newRow("no declaration: the root is the first node, nothing at index 1")
        << QByteArray("<Settings><ConnectionString>Data Source=h</ConnectionString></Settings>") << "" << Mode::Local;
    // A comment before the root moves the root to index 1, so the root is searched again.
    QTest::newRow("no declaration, a comment before the root")
        << QByteArray("<!-- till --><Settings><ConnectionString>Data Source=h</ConnectionString></Settings>")
        << "Data Source=h" << Mode::FromSettings;
    // Here index 1 is the trailing comment, which holds no element, so the root's element is never
    // reached.
    QTest::newRow("no declaration, a comment after the root: only the comment is searched")
        << QByteArray("<Settings><ConnectionString>Data Source=h</ConnectionString></Settings><!-- end -->") << ""
        << Mode::Local;
    // Both elements match; the one inside B/C comes later in document order and replaces the first
    // one's text.
    QTest::newRow("two elements: the later one in document order")
        << declaration
               + "<S><A><ConnectionString>Data Source=first</ConnectionString></A>"
                 "<B><C><ConnectionString>Data Source=second</ConnectionString></C></B></S>"
        << "Data Source=second" << Mode::FromSettings;
    // The element may be the root itself, not only one of its descendants.
    QTest::newRow("the root element itself") << declaration + "<ConnectionString>Data Source=h</ConnectionString>"
                                             << "Data Source=h" << Mode::FromSettings;
    // The self-closing element comes last but is passed over, so the earlier element's text stays.
    QTest::newRow("self-closing element is not taken")
        << declaration + "<S><ConnectionString>Data Source=h</ConnectionString><ConnectionString/></S>"
        << "Data Source=h" << Mode::FromSettings;
    // An empty element gives empty text, and empty text means Mode::Local.
    QTest::newRow("only an empty element") << declaration + "<S><ConnectionString></ConnectionString></S>"
                                           << "" << Mode::Local;
    // Only the element without attributes counts, even though the one with an attribute comes
    // later.
    QTest::newRow("element with attributes is not taken")
        << declaration
               + "<S><ConnectionString>Data Source=a</ConnectionString>"
                 "<ConnectionString name=\"x\">Data Source=b</ConnectionString></S>"
        << "Data Source=a" << Mode::FromSettings;
    // The element name is matched case-sensitively.
    QTest::newRow("name in another letter case is not taken")
        << declaration + "<S><connectionstring>Data Source=h</connectionstring></S>"
        << "" << Mode::Local;
    // The text comes back as found, but modeOf needs at least three characters before it chooses
    // FromSettings; "ab" has length 2, so Local.
    QTest::newRow("two characters count as none") << declaration + "<S><ConnectionString>ab</ConnectionString></S>"
                                                  << "ab" << Mode::Local;
    QTest::newRow("one character counts as none") << declaration + "<S><ConnectionString>a</ConnectionString></S>"
                                                  << "a" << Mode::Local;
    // Length 3 is the shortest text that gives FromSettings.
    QTest::newRow("three characters are taken") << declaration + "<S><ConnectionString>abc</ConnectionString></S>"
                                                << "abc" << Mode::FromSettings;
    // The content as the XML means it, as the restaurant program reads it.
    QTest::newRow("entities decoded")
        << declaration + "<S><ConnectionString>Password=a&amp;b&lt;c&gt;d&quot;e&apos;f&#231;</ConnectionString></S>"
        << "Password=a&b<c>d\"e'f\u00e7" << Mode::FromSettings;
    // The CDATA content is taken literally, so the & inside needs no escaping and the wrapper does
    // not appear in the result.
    QTest::newRow("CDATA without its wrapper")
        << declaration + "<S><ConnectionString><![CDATA[Data Source=h;Password=a&b]]></ConnectionString></S>"
        << "Data Source=h;Password=a&b" << Mode::FromSettings;
    // Plain text and a following CDATA section are joined into one value.
    QTest::newRow("text and CDATA joined")
        << declaration + "<S><ConnectionString>Data Source=h;<![CDATA[Password=<x>]]></ConnectionString></S>"
        << "Data Source=h;Password=<x>" << Mode::FromSettings;
    // Leading and trailing blanks inside the element are not trimmed.
    QTest::newRow("blanks kept") << declaration + "<S><ConnectionString> Data Source=h </ConnectionString></S>"
                                 << " Data Source=h " << Mode::FromSettings;
    // Content of only blanks comes back empty rather than as the blanks, so it counts as no
    // setting.
    QTest::newRow("only blanks count as none") << declaration + "<S><ConnectionString>   </ConnectionString></S>"
                                               << "" << Mode::Local;
    // Text that is not XML, and an empty file, both give empty text and Mode::Local rather than an
    // error.
    QTest::newRow("not XML") << QByteArray("Data Source=h;Initial Catalog=R") << "" << Mode::Local;
    QTest::newRow("empty file") << QByteArray() << "" << Mode::Local;
}

// Checks the two steps separately. connectionTextOf extracts the text from the bytes, and modeOf
// is judged on that extracted text. A wrong mode alongside the right text therefore points at
// modeOf.
void TestRestaurantDb::connectionSearch()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, found);
    QFETCH(Mode, mode);

    const QString text = zelta::exporter::connectionTextOf(xml);
    QCOMPARE(text, found);
    QCOMPARE(zelta::exporter::modeOf(text), mode);
}

// A settings file that cannot be opened gives empty text, which then falls back to Mode::Local,
// the same result as an empty element.
void TestRestaurantDb::missingSettingsFile()
{
    const QString text = zelta::exporter::findConnectionText(QStringLiteral("/nonexistent/ZeltaSettings.txt"));
    QCOMPARE(text, QString());
    QCOMPARE(zelta::exporter::modeOf(text), Mode::Local);
}

// Each row maps a found connection text and an ODBC driver name to the Qt driver and the database
// name of the plan; for ODBC that name is the whole connection string. Known keys become ODBC
// pairs in a fixed order: SERVER, PORT, DATABASE or AttachDbFilename, UID and PWD or
// Trusted_Connection, then encryption, certificate and MARS. Every other key is dropped.
void TestRestaurantDb::connectionPlan_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("odbcDriver");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("databaseName");

    // Local data files; connectionPlan() passes the first when the ODBC driver is "FreeTDS" and
    // the second otherwise, so each mode-0 row must expect the path matching its driver.
    const QString linuxFile = QStringLiteral("/var/lib/zorozuva-restaurant/ZeltaData/Zelta POS.mdf");
    const QString windowsFile = QStringLiteral("C:\\ZorozUVA-Restaurant\\ZeltaData\\Zelta POS.mdf");
    // What every connection through FreeTDS ends with, and what one through
    // a Microsoft driver says of encryption when the text says nothing.
    const auto freeTds = [](const QString &pairs) {
        // Every FreeTDS row ends with the protocol version and the client charset after its pairs,
        // including the row with no pairs at all.
        return "DRIVER={FreeTDS};" + pairs + ";TDS_Version=7.4;ClientCharset=UTF-8";
    };
    const auto microsoft = [](const QString &driver, const QString &pairs) {
        // The other drivers get the pairs unchanged after the driver; the rows append Encrypt=no
        // themselves where the text names no encryption.
        return "DRIVER={" + driver + "};" + pairs;
    };

    // The local server.
    QTest::newRow("mode 0, FreeTDS") << ""
                                     << "FreeTDS"
                                     << "QODBC"
                                     << freeTds("SERVER=localhost;AttachDbFilename=" + linuxFile
                                                + ";Trusted_Connection=Yes");
    // "ab" has fewer than three characters, so, like "", it gives Mode::Local; the plan then
    // attaches the local data file over a trusted connection instead of reading the text.
    QTest::newRow("mode 0, Windows") << "ab"
                                     << "SQL Server"
                                     << "QODBC"
                                     << microsoft("SQL Server", "SERVER=localhost;AttachDbFilename=" + windowsFile
                                                                    + ";Trusted_Connection=Yes;Encrypt=no");
    // Even ODBC Driver 18 gets Encrypt=no when nothing is said about encryption.
    QTest::newRow("mode 0, ODBC Driver 18: no encryption, as the OLE DB provider")
        << ""
        << "ODBC Driver 18 for SQL Server"
        << "QODBC"
        << microsoft("ODBC Driver 18 for SQL Server",
                     "SERVER=localhost;AttachDbFilename=" + windowsFile + ";Trusted_Connection=Yes;Encrypt=no");

    // Server, database, login.
    QTest::newRow("SQL Server login") << "Data Source=dbhost;Initial Catalog=Restoran;User ID=sa;Password=gizli"
                                      << "FreeTDS"
                                      << "QODBC" << freeTds("SERVER=dbhost;DATABASE=Restoran;UID=sa;PWD=gizli");
    // For FreeTDS the "." host becomes localhost, and the instance name after the backslash is
    // kept.
    QTest::newRow("integrated security, named instance on this machine, FreeTDS")
        << "Data Source=.\\SQLEXPRESS;Initial Catalog=Restoran;Integrated Security=SSPI"
        << "FreeTDS"
        << "QODBC" << freeTds("SERVER=localhost\\SQLEXPRESS;DATABASE=Restoran;Trusted_Connection=Yes");
    // For the non-FreeTDS driver the "." host is passed through unchanged.
    QTest::newRow("integrated security, named instance on this machine, Windows")
        << "Data Source=.\\SQLEXPRESS;Initial Catalog=Restoran;Integrated Security=SSPI"
        << "SQL Server"
        << "QODBC"
        << microsoft("SQL Server", "SERVER=.\\SQLEXPRESS;DATABASE=Restoran;Trusted_Connection=Yes;Encrypt=no");
    // With integrated security, the given User ID and Password are dropped; "(local)" also becomes
    // localhost for FreeTDS.
    QTest::newRow("integrated security leaves the user out")
        << "Data Source=(local);Integrated Security=True;User ID=sa;Password=gizli"
        << "FreeTDS"
        << "QODBC" << freeTds("SERVER=localhost;Trusted_Connection=Yes");
    // Integrated Security=False is not a trusted connection, so the login pairs stay.
    QTest::newRow("integrated security off") << "Data Source=h;Integrated Security=False;User ID=sa;Password=gizli"
                                             << "FreeTDS"
                                             << "QODBC" << freeTds("SERVER=h;UID=sa;PWD=gizli");
    // For FreeTDS the "tcp:" prefix is stripped and ",1433" becomes its own PORT pair; the value
    // "yes" is written as "Yes".
    QTest::newRow("ADO.NET names, port, FreeTDS")
        << "Server=tcp:db.example,1433;Database=Restoran;Trusted_Connection=yes"
        << "FreeTDS"
        << "QODBC" << freeTds("SERVER=db.example;PORT=1433;DATABASE=Restoran;Trusted_Connection=Yes");
    // The non-FreeTDS driver gets the server value exactly as written, prefix and port included.
    QTest::newRow("ADO.NET names, port, Windows")
        << "Server=tcp:db.example,1433;Database=Restoran;Trusted_Connection=yes"
        << "SQL Server"
        << "QODBC"
        << microsoft("SQL Server", "SERVER=tcp:db.example,1433;DATABASE=Restoran;Trusted_Connection=Yes;Encrypt=no");
    // Keys match in any letter case, blanks around keys and values are trimmed, a trailing
    // semicolon is harmless, and the short forms uid and pwd are accepted.
    QTest::newRow("keys in any letter case, blanks around") << " data source = h ; INITIAL CATALOG = R ;uid=u;pwd=p;"
                                                            << "FreeTDS"
                                                            << "QODBC" << freeTds("SERVER=h;DATABASE=R;UID=u;PWD=p");
    // The quotes are removed and the value is wrapped in braces with its inner "}" doubled, so
    // "a;b}c" becomes {a;b}}c} and the semicolon stays part of the password.
    QTest::newRow("quoted password with a semicolon and a brace") << "Data Source=h;User ID=sa;Password=\"a;b}c\""
                                                                  << "FreeTDS"
                                                                  << "QODBC" << freeTds("SERVER=h;UID=sa;PWD={a;b}}c}");
    // Initial File Name becomes AttachDbFilename, and a Provider other than SQLite is ignored.
    QTest::newRow("attached data file")
        << "Provider=SQLNCLI10.1;Data Source=localhost;Initial File Name=C:\\D\\R.mdf;Integrated Security=SSPI"
        << "SQL Server"
        << "QODBC"
        << microsoft("SQL Server", "SERVER=localhost;AttachDbFilename=C:\\D\\R.mdf;Trusted_Connection=Yes;Encrypt=no");
    // Keys outside the mapping, such as timeouts or an application name, leave no trace in the
    // result.
    QTest::newRow("other keys left out")
        << "Persist Security Info=False;Data Source=h;Connect Timeout=5;Application Name=Kasa;User ID=u"
        << "FreeTDS"
        << "QODBC" << freeTds("SERVER=h;UID=u");
    // "abc" has three characters, so it counts as a setting and is parsed. It holds no known key,
    // so the string is only the driver plus the FreeTDS tail, with no fallback to the local
    // server.
    QTest::newRow("no settings in the text") << "abc"
                                             << "FreeTDS"
                                             << "QODBC"
                                             << "DRIVER={FreeTDS};TDS_Version=7.4;ClientCharset=UTF-8";

    // Encryption, certificate and several result sets, carried over.
    const QString server = QStringLiteral("Data Source=db;Initial Catalog=R;User ID=u;Password=p;");
    // The pairs every row below expects from server, so that only the suffix after them differs
    // between rows.
    const QString login = QStringLiteral("SERVER=db;DATABASE=R;UID=u;PWD=p");
    // True becomes yes for all three options, and MultipleActiveResultSets is written as
    // MARS_Connection.
    QTest::newRow("ODBC Driver 18: encrypted, certificate trusted, MARS")
        << server + "Encrypt=True;TrustServerCertificate=True;MultipleActiveResultSets=True"
        << "ODBC Driver 18 for SQL Server"
        << "QODBC"
        << microsoft("ODBC Driver 18 for SQL Server",
                     login + ";Encrypt=yes;TrustServerCertificate=yes;MARS_Connection=yes");
    // False gives an explicit "no" for encryption and certificate, but MARS switched off is left
    // out rather than written.
    QTest::newRow("ODBC Driver 18: encryption off, certificate checked")
        << server + "Encrypt=False;TrustServerCertificate=False;MultipleActiveResultSets=False"
        << "ODBC Driver 18 for SQL Server"
        << "QODBC" << microsoft("ODBC Driver 18 for SQL Server", login + ";Encrypt=no;TrustServerCertificate=no");
    // Strict passes through in lower case, and the words yes and no are read as well as True and
    // False.
    QTest::newRow("ODBC Driver 18: strict, newer words, yes/no")
        << server + "Encrypt=Strict;TrustServerCertificate=no;MultipleActiveResultSets=yes"
        << "ODBC Driver 18 for SQL Server"
        << "QODBC"
        << microsoft("ODBC Driver 18 for SQL Server",
                     login + ";Encrypt=strict;TrustServerCertificate=no;MARS_Connection=yes");
    // Mandatory means yes; the lone Encrypt pair shows that the options not given stay absent.
    QTest::newRow("ODBC Driver 17: mandatory and optional")
        << server + "Encrypt=Mandatory"
        << "ODBC Driver 17 for SQL Server"
        << "QODBC" << microsoft("ODBC Driver 17 for SQL Server", login + ";Encrypt=yes");
    // The OLE DB spellings of the three keys map to the same ODBC pairs.
    QTest::newRow("SQL Server: OLE DB names")
        << server + "Use Encryption for Data=True;Trust Server Certificate=True;MARS Connection=True"
        << "SQL Server"
        << "QODBC" << microsoft("SQL Server", login + ";Encrypt=yes;TrustServerCertificate=yes;MARS_Connection=yes");
    // Values that cannot be read are dropped. "perhaps" falls back to Encrypt=no, and "maybe"
    // leaves the certificate pair out.
    QTest::newRow("SQL Server Native Client: a value it cannot read is left out")
        << server + "Encrypt=perhaps;TrustServerCertificate=maybe"
        << "SQL Server Native Client 11.0"
        << "QODBC" << microsoft("SQL Server Native Client 11.0", login + ";Encrypt=no");
    // FreeTDS writes encryption as Encryption=require and receives no certificate pair, so
    // TrustServerCertificate=True leaves no trace.
    QTest::newRow("FreeTDS: encrypted, certificate trusted, MARS")
        << server + "Encrypt=True;TrustServerCertificate=True;MultipleActiveResultSets=True"
        << "FreeTDS"
        << "QODBC" << freeTds(login + ";Encryption=require;MARS_Connection=yes");
    // Strict keeps its word under FreeTDS as well.
    QTest::newRow("FreeTDS: strict") << server + "Encrypt=strict"
                                     << "FreeTDS"
                                     << "QODBC" << freeTds(login + ";Encryption=strict");
    // With encryption and MARS both off, nothing is added to the FreeTDS string.
    QTest::newRow("FreeTDS: encryption off is its own default")
        << server + "Encrypt=false;MultipleActiveResultSets=false"
        << "FreeTDS"
        << "QODBC" << freeTds(login);
    // A library path is written into DRIVER={...} as given and still gets the FreeTDS tail.
    QTest::newRow("FreeTDS by its path") << server << "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"
                                         << "QODBC"
                                         << "DRIVER={/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so};" + login
                                                + ";TDS_Version=7.4;ClientCharset=UTF-8";

    // The development stand-in.
    QTest::newRow("SQLite stand-in") << "Provider=SQLite;Data Source=/r/restaurant.db"
                                     << "FreeTDS"
                                     << "QSQLITE"
                                     << "/r/restaurant.db";
    // Provider=SQLite matches in any case, with blanks trimmed. It picks QSQLITE whatever ODBC
    // driver is passed, and the database name is the Data Source value trimmed at its ends, with
    // the inner blank kept.
    QTest::newRow("SQLite stand-in, provider in other case, blanks")
        << "provider = sqlite ; data source = /r/my restaurant.db "
        << "SQL Server"
        << "QSQLITE"
        << "/r/my restaurant.db";
    // Without a Data Source the database name is empty.
    QTest::newRow("SQLite stand-in without a file") << "Provider=SQLite"
                                                    << "FreeTDS"
                                                    << "QSQLITE"
                                                    << "";
}

// Besides the driver and the database name, checks the connect options, which here depend only on
// the Qt driver that was chosen.
void TestRestaurantDb::connectionPlan()
{
    QFETCH(QString, found);
    QFETCH(QString, odbcDriver);
    QFETCH(QString, driver);
    QFETCH(QString, databaseName);

    const QString dataFile = odbcDriver == QLatin1String("FreeTDS")
                                 ? QStringLiteral("/var/lib/zorozuva-restaurant/ZeltaData/Zelta POS.mdf")
                                 : QStringLiteral("C:\\ZorozUVA-Restaurant\\ZeltaData\\Zelta POS.mdf");
    // connectionPlan receives the local data file from its caller rather than choosing one itself.
    const zelta::exporter::ConnectionPlan plan = zelta::exporter::connectionPlan(found, odbcDriver, dataFile);
    QCOMPARE(plan.driver, driver);
    QCOMPARE(plan.databaseName, databaseName);
    // A stand-in file is only read; a login to SQL Server cannot hang the till.
    QCOMPARE(plan.connectOptions, driver == QLatin1String("QSQLITE") ? QStringLiteral("QSQLITE_OPEN_READONLY")
                                                                     : QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
}

// The plan keeps two texts: databaseName, handed to the driver, holds the password, while
// shownText, meant for display, must not, yet still shows the other pairs such as UID.
void TestRestaurantDb::passwordNotShown()
{
    // Called with the text alone, leaving the ODBC driver and the data file to the function's
    // defaults.
    const zelta::exporter::ConnectionPlan plan =
        zelta::exporter::connectionPlan(QStringLiteral("Data Source=h;User ID=sa;Password=Gizli-123"));
    QVERIFY(plan.databaseName.contains(QLatin1String("Gizli-123")));
    QVERIFY2(!plan.shownText.contains(QLatin1String("Gizli-123")), qPrintable(plan.shownText));
    QVERIFY(plan.shownText.contains(QLatin1String("UID=sa")));
}

QTEST_GUILESS_MAIN(TestRestaurantDb)
#include "tst_restaurantdb.moc"
