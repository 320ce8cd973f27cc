#include "restaurantdb.h"

#include <QDomDocument>
#include <QDomNode>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <atomic>
#include <optional>

namespace zelta::exporter {
namespace {

const QString OpeningTag = QStringLiteral("<ConnectionString>");

QString serialized(const QDomNode &node)
{
    QString text;
    QTextStream stream(&text);
    node.save(stream, -1);
    return text;
}

// Depth first: the node, then each child with its subtree. Only an element
// named ConnectionString can serialize to a text that begins with the opening
// tag (other elements begin with their own name, text is escaped, comments and
// processing instructions begin with "<!" and "<?"), so only those are
// serialized to decide whether they count; the text taken is the element's
// content as the XML means it.
void visit(const QDomNode &node, QString &found)
{
    if (node.isElement() && node.nodeName() == QLatin1String("ConnectionString")) {
        if (serialized(node).startsWith(OpeningTag))
            found = node.toElement().text();
    }
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        visit(child, found);
}

// One key=value pair of an OLE DB / ADO connection text.
struct Setting
{
    QString key; // lower case, blanks removed at both ends
    QString value;
};

// Where the pair that follows the ";" at or after `from` begins: just past
// that ";", or the end of the text when there is none.
qsizetype nextPairAt(const QString &text, qsizetype from)
{
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), from);
    return semicolon < 0 ? text.size() : semicolon + 1;
}

// A value read from a connection text, and where the next pair begins.
struct ValueRead
{
    QString value;
    qsizetype next = 0;
};

// A value in quotes, its opening quote at `quoteAt`: up to the closing quote
// (or the end of the text), a doubled quote read as one. Anything between the
// closing quote and the next ";" is left out.
ValueRead quotedValue(const QString &text, qsizetype quoteAt)
{
    const QChar quote = text.at(quoteAt);
    const qsizetype n = text.size();
    ValueRead read;
    qsizetype j = quoteAt + 1;
    while (j < n) {
        if (text.at(j) != quote) {
            read.value += text.at(j++);
        } else if (j + 1 < n && text.at(j + 1) == quote) {
            read.value += quote;
            j += 2;
        } else {
            ++j; // the closing quote
            break;
        }
    }
    read.next = nextPairAt(text, j);
    return read;
}

// The value of the pair whose "=" stands at `equalsAt`: in quotes, or up to
// the next ";" with blanks removed at both ends.
ValueRead valueAfter(const QString &text, qsizetype equalsAt)
{
    const qsizetype n = text.size();
    qsizetype j = equalsAt + 1;
    while (j < n && text.at(j).isSpace())
        ++j;
    if (j < n && (text.at(j) == QLatin1Char('"') || text.at(j) == QLatin1Char('\'')))
        return quotedValue(text, j);
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), j);
    const qsizetype end = semicolon < 0 ? n : semicolon;
    return {text.mid(j, end - j).trimmed(), nextPairAt(text, j)};
}

// Splits a connection text into its pairs. A value may stand in single or
// double quotes (a doubled quote inside is one quote); then a ";" inside it
// does not end it. A piece without "=" gives nothing, nor does a pair without
// a key.
QList<Setting> settingsOf(const QString &text)
{
    QList<Setting> settings;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            if (semicolon < 0)
                break;
            i = semicolon + 1;
            continue;
        }
        const QString key = text.mid(i, equals - i).trimmed().toLower();
        ValueRead read = valueAfter(text, equals);
        i = read.next;
        if (!key.isEmpty())
            settings << Setting{key, std::move(read.value)};
    }
    return settings;
}

// The value of the last pair whose key is one of `keys`; null when none.
QString valueOf(const QList<Setting> &settings, std::initializer_list<const char *> keys)
{
    QString value;
    for (const Setting &setting : settings) {
        for (const char *key : keys) {
            if (setting.key == QLatin1String(key))
                value = setting.value.isNull() ? QStringLiteral("") : setting.value;
        }
    }
    return value;
}

bool isYes(const QString &value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("sspi") || v == QLatin1String("true") || v == QLatin1String("yes");
}

// A yes/no setting of a connection text: nothing when it is not there or says
// neither.
std::optional<bool> switchOf(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("no"))
        return false;
    return std::nullopt;
}

// What the connection text asks of encryption.
enum class Encryption { Unsaid, Off, On, Strict };

Encryption encryptionOf(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("strict"))
        return Encryption::Strict;
    if (v == QLatin1String("mandatory"))
        return Encryption::On;
    if (v == QLatin1String("optional"))
        return Encryption::Off;
    if (const std::optional<bool> on = switchOf(v))
        return *on ? Encryption::On : Encryption::Off;
    return Encryption::Unsaid;
}

// A value as an ODBC connection string takes it: in braces when it holds a
// character that would end it or blanks at its ends.
QString odbcValue(const QString &value)
{
    const bool braces = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{'))
                        || value.contains(QLatin1Char('}')) || value != value.trimmed();
    if (!braces)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

class OdbcText
{
public:
    void addDriver(const QString &driver)
    {
        const QString pair = QLatin1String("DRIVER={") + driver + QLatin1Char('}');
        m_pairs << pair;
        m_shown << pair;
    }
    void add(const char *key, const QString &value, bool secret = false)
    {
        const QString pair = QLatin1String(key) + QLatin1Char('=') + odbcValue(value);
        m_pairs << pair;
        m_shown << (secret ? QLatin1String(key) + QLatin1String("=***") : pair);
    }
    QString text() const { return m_pairs.join(QLatin1Char(';')); }
    QString shown() const { return m_shown.join(QLatin1Char(';')); }

private:
    QStringList m_pairs;
    QStringList m_shown;
};

// FreeTDS by its name or by the path of its library.
bool isFreeTds(const QString &driver)
{
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive)
           || driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

// FreeTDS knows no shared memory and no "host,port": the server as it can
// reach it, and the port when one was given.
void addServer(OdbcText &odbc, const QString &dataSource, const QString &driver)
{
    if (!isFreeTds(driver)) {
        odbc.add("SERVER", dataSource);
        return;
    }
    QString server = dataSource.trimmed();
    if (server.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        server.remove(0, 4);
    QString port;
    const qsizetype comma = server.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    }
    const qsizetype backslash = server.indexOf(QLatin1Char('\\'));
    const QString host = backslash < 0 ? server : server.left(backslash);
    if (host == QLatin1String(".") || host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        server = QLatin1String("localhost") + server.mid(host.size());
    odbc.add("SERVER", server);
    if (!port.isEmpty())
        odbc.add("PORT", port);
}

// The development stand-in's SQLite file, read-only.
bool isSqlite(const QList<Setting> &settings)
{
    return valueOf(settings, {"provider"}).trimmed().compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
}

ConnectionPlan sqlitePlan(const QList<Setting> &settings)
{
    ConnectionPlan plan;
    plan.driver = QStringLiteral("QSQLITE");
    plan.databaseName = valueOf(settings, {"data source"});
    plan.connectOptions = QStringLiteral("QSQLITE_OPEN_READONLY");
    plan.shownText = plan.databaseName;
    return plan;
}

// Mode 0: the local server, the restaurant's data file attached, the
// logged-on account.
void addLocalServer(OdbcText &odbc, const QString &localDataFile)
{
    odbc.add("SERVER", QStringLiteral("localhost"));
    odbc.add("AttachDbFilename", localDataFile);
    odbc.add("Trusted_Connection", QStringLiteral("Yes"));
}

// Where the connection text's data are: the server, the database, the
// attached data file.
void addDataPlace(OdbcText &odbc, const QList<Setting> &settings, const QString &driver)
{
    const QString server = valueOf(settings, {"data source", "server", "address", "addr", "network address"});
    if (!server.isEmpty())
        addServer(odbc, server, driver);
    const QString database = valueOf(settings, {"initial catalog", "database"});
    if (!database.isEmpty())
        odbc.add("DATABASE", database);
    const QString dataFile = valueOf(settings, {"attachdbfilename", "initial file name"});
    if (!dataFile.isEmpty())
        odbc.add("AttachDbFilename", dataFile);
}

// Who logs on: the logged-on account, or the user and password of a SQL
// Server login (the password only with a user).
void addLogin(OdbcText &odbc, const QList<Setting> &settings)
{
    if (isYes(valueOf(settings, {"integrated security", "trusted_connection"}))) {
        odbc.add("Trusted_Connection", QStringLiteral("Yes"));
        return;
    }
    const QString user = valueOf(settings, {"user id", "uid", "user"});
    if (user.isEmpty())
        return;
    odbc.add("UID", user);
    const QString password = valueOf(settings, {"password", "pwd"});
    if (!password.isNull())
        odbc.add("PWD", password, true);
}

// How the connection is to be carried: encryption, the server's certificate,
// several result sets at once. Mode 0 asks for none of them.
struct Carriage
{
    Encryption encryption = Encryption::Unsaid;
    std::optional<bool> trustServerCertificate;
    bool multipleResultSets = false;
};

Carriage carriageOf(const QList<Setting> &settings)
{
    Carriage carriage;
    carriage.encryption = encryptionOf(valueOf(settings, {"encrypt", "use encryption for data"}));
    carriage.trustServerCertificate =
        switchOf(valueOf(settings, {"trustservercertificate", "trust server certificate"}));
    carriage.multipleResultSets =
        switchOf(valueOf(settings, {"multipleactiveresultsets", "mars connection"})).value_or(false);
    return carriage;
}

void addCarriage(OdbcText &odbc, const Carriage &carriage, bool freeTds)
{
    if (freeTds) {
        // FreeTDS asks the server for encryption by itself where it offers
        // it, and checks a server's certificate only when a CA file is set
        // up for it: only a demand for encryption has anything to carry.
        if (carriage.encryption == Encryption::On)
            odbc.add("Encryption", QStringLiteral("require"));
        else if (carriage.encryption == Encryption::Strict)
            odbc.add("Encryption", QStringLiteral("strict"));
    } else {
        // The OLE DB providers the connection text was written for encrypt
        // nothing unless told; newer Microsoft drivers would otherwise insist
        // on an encrypted connection with a trusted certificate.
        odbc.add("Encrypt", carriage.encryption == Encryption::On       ? QStringLiteral("yes")
                            : carriage.encryption == Encryption::Strict ? QStringLiteral("strict")
                                                                        : QStringLiteral("no"));
        if (carriage.trustServerCertificate)
            odbc.add("TrustServerCertificate",
                     *carriage.trustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    if (carriage.multipleResultSets)
        odbc.add("MARS_Connection", QStringLiteral("yes"));
}

// From TDS 7.1 on the server names the collation of each `varchar` value and
// FreeTDS converts it into the client's character set; with UTF-8 Turkish
// letters arrive as they are (FreeTDS's default, ISO 8859-1, has no ş, ğ or
// ı). 7.4 is spoken by SQL Server 2012 and later; an older server answers
// with its own version.
void addFreeTdsText(OdbcText &odbc)
{
    odbc.add("TDS_Version", QLatin1String(FreeTdsVersion));
    odbc.add("ClientCharset", QStringLiteral("UTF-8"));
}

ConnectionPlan odbcPlan(const OdbcText &odbc)
{
    ConnectionPlan plan;
    plan.driver = QStringLiteral("QODBC");
    plan.databaseName = odbc.text();
    plan.connectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(LoginTimeoutSeconds);
    plan.shownText = odbc.shown();
    return plan;
}

std::atomic<quint64> connectionCounter{0};

} // namespace

QString connectionTextOf(const QByteArray &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return {};
    const QDomNodeList topLevel = document.childNodes();
    if (topLevel.size() < 2)
        return {};
    QString found;
    visit(topLevel.at(1), found);
    return found;
}

QString findConnectionText(const QString &restaurantSettingsFile)
{
    QFile file(restaurantSettingsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return connectionTextOf(file.readAll());
}

Mode modeOf(const QString &foundText)
{
    return foundText.size() < 3 ? Mode::Local : Mode::FromSettings;
}

ConnectionPlan connectionPlan(const QString &foundText, const QString &odbcDriver, const QString &localDataFile)
{
    OdbcText odbc;
    odbc.addDriver(odbcDriver);
    Carriage carriage;
    if (modeOf(foundText) == Mode::Local) {
        addLocalServer(odbc, localDataFile);
    } else {
        const QList<Setting> settings = settingsOf(foundText);
        if (isSqlite(settings))
            return sqlitePlan(settings);
        addDataPlace(odbc, settings, odbcDriver);
        addLogin(odbc, settings);
        carriage = carriageOf(settings);
    }
    const bool freeTds = isFreeTds(odbcDriver);
    addCarriage(odbc, carriage, freeTds);
    if (freeTds)
        addFreeTdsText(odbc);
    return odbcPlan(odbc);
}

RestaurantDb::RestaurantDb() : m_connectionName(QStringLiteral("zelta-restaurant-%1").arg(++connectionCounter))
{}

RestaurantDb::~RestaurantDb()
{
    close();
}

Status RestaurantDb::open(const QString &restaurantSettingsFile, const QString &odbcDriver)
{
    const QString found = findConnectionText(restaurantSettingsFile);
    return open(connectionPlan(found, odbcDriver));
}

Status RestaurantDb::open(const ConnectionPlan &plan)
{
    close();
    m_shownText = QStringLiteral("%1 %2").arg(plan.driver, plan.shownText);
    if (!QSqlDatabase::isDriverAvailable(plan.driver)) {
        return failure(
            QStringLiteral("restoran veritabanına bağlanılamadı: Qt SQL sürücüsü %1 kurulu değil").arg(plan.driver));
    }
    if (plan.databaseName.isEmpty()) {
        return failure(QStringLiteral("restoran veritabanına bağlanılamadı: bağlantı metninde veritabanı adı yok (%1)")
                           .arg(m_shownText));
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(plan.driver, m_connectionName);
    database.setDatabaseName(plan.databaseName);
    database.setConnectOptions(plan.connectOptions);
    if (!database.open()) {
        return failure(QStringLiteral("restoran veritabanına bağlanılamadı (%1): %2")
                           .arg(m_shownText, database.lastError().text()));
    }
    m_open = true;
    return {};
}

bool RestaurantDb::isOpen() const
{
    return m_open;
}

Result<Rows, ReadFailure> RestaurantDb::rows(const QString &statement, const QStringList &values, int maxRows)
{
    if (!m_open)
        return failure(QStringLiteral("restoran veritabanı açık değil"), ReadFailure::NotOpen);
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    QStringList bound;
    for (const QString &value : values)
        bound << value.trimmed();
    const QString shown =
        QStringLiteral("%1, değerler \"%2\"").arg(statement.simplified(), bound.join(QLatin1String("\", \"")));
    bool ok = query.prepare(statement);
    if (ok) {
        for (const QString &value : std::as_const(bound))
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok) {
        return failure(QStringLiteral("restoran sorgusu başarısız (%1): %2").arg(shown, query.lastError().text()),
                       ReadFailure::Failed);
    }
    Rows read;
    while ((maxRows <= 0 || read.records.size() < maxRows) && query.next())
        read.records << query.record();
    if (query.lastError().isValid())
        read.stoppedEarly = QStringLiteral("restoran sorgusu %1 satırdan sonra durdu (%2): %3")
                                .arg(read.records.size())
                                .arg(shown, query.lastError().text());
    return read;
}

void RestaurantDb::close()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    m_open = false;
}

} // namespace zelta::exporter
