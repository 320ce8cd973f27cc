#pragma once

#include "exporterpaths.h"
#include "result.h"
#include "settings/settings.h"

#include <QByteArray>
#include <QList>
#include <QSqlRecord>
#include <QString>

// How the exporter reaches the restaurant program's database.
//
// The restaurant program keeps the text of its database connection in the
// element `ConnectionString` of its settings file (an XML document). The
// exporter takes that text when there is one and otherwise connects to the
// local SQL Server, with the logged-on account, to the restaurant's data file.
// SQL Server is reached through Qt SQL's ODBC driver. For development a text
// with `Provider=SQLite` opens a SQLite file with the restaurant tables
// instead (see devtools/restaurant-sandbox).
namespace zelta::exporter {

// The connection-string search over an XML document: the second top-level
// node (the root element when the document starts with an XML declaration)
// and everything below it, depth first; the last element whose serialized
// form begins with exactly "<ConnectionString>" wins. An element written with
// attributes or serialized as an empty tag is not taken. Its content is taken
// as the XML means it: entities decoded ("&amp;" in a password is "&"), a
// CDATA section without its wrapper, the text of any child element. Empty
// when nothing is found or the text is not XML.
QString connectionTextOf(const QByteArray &xml);

// The same over the restaurant settings file; a missing or unreadable file
// gives "".
QString findConnectionText(const QString &restaurantSettingsFile);

// How the connection is chosen: 0 = the local server, 1 = from the found text.
enum class Mode { Local = 0, FromSettings = 1 };

// A found text of fewer than 3 characters counts as none: Mode::Local.
Mode modeOf(const QString &foundText);

// The TDS protocol version asked of FreeTDS.
inline constexpr char FreeTdsVersion[] = "7.4";

// Seconds a login to SQL Server may take before the open fails.
inline constexpr int LoginTimeoutSeconds = 15;

// What a connection is opened with.
struct ConnectionPlan
{
    QString driver;       // the Qt SQL driver: "QODBC" or "QSQLITE"
    QString databaseName; // the ODBC connection string, or the SQLite file
    QString connectOptions;
    QString shownText; // databaseName with any password hidden, for messages
};

// The connection for a found text, through the ODBC driver `odbcDriver` (the
// settings key `restoran_odbcsurucusu`; by default FreeTDS on Linux and other
// Unix systems, Microsoft's "SQL Server" driver, which every Windows has,
// there). A driver whose name holds "FreeTDS" (or "tdsodbc", its library's
// name) is FreeTDS; every other name is
// taken for one of Microsoft's drivers ("SQL Server", "SQL Server Native
// Client 11.0", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL
// Server").
//
// Mode 0 (fewer than 3 characters): the local server with integrated security
// and the restaurant's data file attached:
//   DRIVER={<driver>};SERVER=localhost;AttachDbFilename=<data file>;Trusted_Connection=Yes
//
// Mode 1: the found text is read as an OLE DB / ADO connection text (pairs
// key=value separated by ";", values optionally in single or double quotes,
// keys without regard to letter case) and its settings are carried over:
//   Data Source / Server / Address / Addr / Network Address -> SERVER
//   Initial Catalog / Database                              -> DATABASE
//   AttachDBFilename / Initial File Name                    -> AttachDbFilename
//   Integrated Security (SSPI, true, yes) / Trusted_Connection (true, yes)
//                                                           -> Trusted_Connection=Yes
//   User ID / UID / User, Password / PWD                    -> UID, PWD (only with a
//                                                              user and without
//                                                              integrated security)
//   Encrypt / Use Encryption for Data (true, yes, mandatory; false, no,
//     optional; strict)                                     -> see below
//   TrustServerCertificate / Trust Server Certificate       -> see below
//   MultipleActiveResultSets / MARS Connection (true, yes)  -> MARS_Connection=yes
// Other keys are left out. For FreeTDS a server "host,port" becomes SERVER=host
// and PORT=port, a "tcp:" prefix is dropped and "." or "(local)" name
// localhost; a named instance "host\instance" stays as it is.
//
// Encryption. Microsoft's drivers get Encrypt=yes, Encrypt=strict or, when
// the text asks for none or says nothing, Encrypt=no (what the OLE DB
// providers did, which ODBC Driver 18 would otherwise turn into an encrypted
// connection that fails on a server's self-made certificate), and
// TrustServerCertificate=yes/no when the text has it. FreeTDS gets
// Encryption=require or Encryption=strict when the text asks for encryption
// and nothing otherwise (it encrypts where the server offers it, and checks a
// certificate only against a CA file set up for it, so TrustServerCertificate
// has nothing to carry).
//
// FreeTDS always gets TDS_Version=7.4 and ClientCharset=UTF-8, last, so that
// Turkish letters in `varchar` columns come through.
//
// A found text whose Provider is "SQLite" opens its Data Source, read-only.
ConnectionPlan connectionPlan(const QString &foundText,
                              const QString &odbcDriver = settings::defaultOf(settings::Key::RestaurantOdbcDriver),
                              const QString &localDataFile = QString::fromUtf8(LocalDataFile));

// Why a read gave no rows: the connection never opened (its open failed and
// has been reported already), or the statement failed.
enum class ReadFailure { NotOpen, Failed };

// What a read gave.
struct Rows
{
    QList<QSqlRecord> records;
    // Why the read stopped before its last row; empty when it read them all.
    // The rows read until then are in `records` all the same.
    QString stoppedEarly;
};

// The restaurant connection: opened once at the start of the export and kept
// until the program ends. Every read binds its value as a parameter, so that
// no text read from the ticket file or the database can change a statement.
// Nothing here prints: failures come back to the caller as texts.
class RestaurantDb
{
public:
    RestaurantDb();
    ~RestaurantDb();
    RestaurantDb(const RestaurantDb &) = delete;
    RestaurantDb &operator=(const RestaurantDb &) = delete;

    // The connection-string search over `restaurantSettingsFile`, the mode
    // decision and the open. After a failed open every read fails with
    // ReadFailure::NotOpen.
    Status open(const QString &restaurantSettingsFile,
                const QString &odbcDriver = settings::defaultOf(settings::Key::RestaurantOdbcDriver));
    Status open(const ConnectionPlan &plan);
    bool isOpen() const;

    // One read: `statement` holds one "?" for each of `values`, which are
    // bound in order with blanks at both ends removed (as parameters, so a
    // text is compared as Unicode text whatever the server's collation).
    // Gives at most `maxRows` rows (all when 0), read completely before it
    // returns, so the next read may run while the caller goes through them.
    Result<Rows, ReadFailure> rows(const QString &statement, const QStringList &values, int maxRows = 0);

    void close();

private:
    QString m_connectionName;
    QString m_shownText;
    bool m_open = false;
};

} // namespace zelta::exporter
