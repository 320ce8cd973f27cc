#include "restaurantdb.h"

#include <QDomDocument>
#include <QDomNode>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <atomic>

namespace zelta::exporter {
namespace {

const QString OpeningTag = QStringLiteral("<ConnectionString>");
const QString ClosingTag = QStringLiteral("</ConnectionString>");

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
// serialized.
void visit(const QDomNode &node, QString &found)
{
    if (node.isElement() && node.nodeName() == QLatin1String("ConnectionString")) {
        const QString text = serialized(node);
        if (text.startsWith(OpeningTag))
            found = text;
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

// Splits a connection text into its pairs. A value may stand in single or
// double quotes (a doubled quote inside is one quote); then a ";" inside it
// does not end it.
QList<Setting> settingsOf(const QString &text)
{
    QList<Setting> settings;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype equals = text.indexOf(QLatin1Char('='), i);
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            // a piece without "=": nothing to take
            if (semicolon < 0)
                break;
            i = semicolon + 1;
            continue;
        }
        Setting setting;
        setting.key = text.mid(i, equals - i).trimmed().toLower();
        qsizetype j = equals + 1;
        while (j < n && text.at(j).isSpace())
            ++j;
        if (j < n && (text.at(j) == QLatin1Char('"') || text.at(j) == QLatin1Char('\''))) {
            const QChar quote = text.at(j);
            ++j;
            while (j < n) {
                if (text.at(j) == quote) {
                    if (j + 1 < n && text.at(j + 1) == quote) {
                        setting.value += quote;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                setting.value += text.at(j++);
            }
            const qsizetype end = text.indexOf(QLatin1Char(';'), j);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype end = text.indexOf(QLatin1Char(';'), j);
            setting.value = text.mid(j, (end < 0 ? n : end) - j).trimmed();
            i = end < 0 ? n : end + 1;
        }
        if (!setting.key.isEmpty())
            settings << setting;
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

bool isFreeTds(const QString &driver)
{
    return driver.compare(QLatin1String("FreeTDS"), Qt::CaseInsensitive) == 0;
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
    found.remove(OpeningTag);
    found.remove(ClosingTag);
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

    if (modeOf(foundText) == Mode::Local) {
        odbc.add("SERVER", QStringLiteral("localhost"));
        odbc.add("AttachDbFilename", localDataFile);
        odbc.add("Trusted_Connection", QStringLiteral("Yes"));
        return odbcPlan(odbc);
    }

    const QList<Setting> settings = settingsOf(foundText);
    if (valueOf(settings, {"provider"}).trimmed().compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
        ConnectionPlan plan;
        plan.driver = QStringLiteral("QSQLITE");
        plan.databaseName = valueOf(settings, {"data source"});
        plan.connectOptions = QStringLiteral("QSQLITE_OPEN_READONLY");
        plan.shownText = plan.databaseName;
        return plan;
    }

    const QString server = valueOf(settings, {"data source", "server", "address", "addr", "network address"});
    if (!server.isEmpty())
        addServer(odbc, server, odbcDriver);
    const QString database = valueOf(settings, {"initial catalog", "database"});
    if (!database.isEmpty())
        odbc.add("DATABASE", database);
    const QString dataFile = valueOf(settings, {"attachdbfilename", "initial file name"});
    if (!dataFile.isEmpty())
        odbc.add("AttachDbFilename", dataFile);
    if (isYes(valueOf(settings, {"integrated security", "trusted_connection"}))) {
        odbc.add("Trusted_Connection", QStringLiteral("Yes"));
    } else {
        const QString user = valueOf(settings, {"user id", "uid", "user"});
        const QString password = valueOf(settings, {"password", "pwd"});
        if (!user.isEmpty()) {
            odbc.add("UID", user);
            if (!password.isNull())
                odbc.add("PWD", password, true);
        }
    }
    return odbcPlan(odbc);
}

RestaurantDb::RestaurantDb() : m_connectionName(QStringLiteral("zelta-restaurant-%1").arg(++connectionCounter))
{}

RestaurantDb::~RestaurantDb()
{
    close();
}

Status RestaurantDb::open(const QString &restaurantSettingsFile)
{
    const QString found = findConnectionText(restaurantSettingsFile);
    return open(connectionPlan(found));
}

Status RestaurantDb::open(const ConnectionPlan &plan)
{
    close();
    m_shownText = QStringLiteral("%1 %2").arg(plan.driver, plan.shownText);
    if (!QSqlDatabase::isDriverAvailable(plan.driver)) {
        return failure(
            QStringLiteral("restaurant database unreachable: the Qt SQL driver %1 is not installed").arg(plan.driver));
    }
    if (plan.databaseName.isEmpty()) {
        return failure(QStringLiteral("restaurant database unreachable: the connection text names no database (%1)")
                           .arg(m_shownText));
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(plan.driver, m_connectionName);
    database.setDatabaseName(plan.databaseName);
    database.setConnectOptions(plan.connectOptions);
    if (!database.open()) {
        return failure(
            QStringLiteral("restaurant database unreachable (%1): %2").arg(m_shownText, database.lastError().text()));
    }
    m_open = true;
    return {};
}

bool RestaurantDb::isOpen() const
{
    return m_open;
}

Result<Rows, ReadFailure> RestaurantDb::rows(const QString &statement, const QString &value, int maxRows)
{
    if (!m_open)
        return failure(QStringLiteral("the restaurant database is not open"), ReadFailure::NotOpen);
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    const QString bound = value.trimmed();
    bool ok = query.prepare(statement);
    if (ok) {
        query.addBindValue(bound);
        ok = query.exec();
    }
    if (!ok) {
        return failure(QStringLiteral("restaurant query failed (%1 with \"%2\"): %3")
                           .arg(statement.simplified(), bound, query.lastError().text()),
                       ReadFailure::Failed);
    }
    Rows read;
    while ((maxRows <= 0 || read.records.size() < maxRows) && query.next())
        read.records << query.record();
    if (query.lastError().isValid())
        read.stoppedEarly = QStringLiteral("restaurant query stopped after %1 rows (%2 with \"%3\"): %4")
                                .arg(read.records.size())
                                .arg(statement.simplified(), bound, query.lastError().text());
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
