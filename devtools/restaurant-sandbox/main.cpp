// restaurant-sandbox: a development stand-in for the restaurant program, the
// side of the till that the exporter yazarkasa reads. In a folder it keeps
//   ZeltaSettings.txt   the restaurant settings file (XML) with the connection
//                       text "Provider=SQLite;Data Source=<folder>/restaurant.db"
//   restaurant.db       the restaurant database (SQLite) with the tables the
//                       exporter reads and a small menu
//   yazarkasa.txt       the ticket file: the id of the last closed ticket
// and closes tickets the way the till does. It prints the paths as
// "key=value" lines; the first two are the settings keys that point the
// exporter here, ready for section [ayar] of Mfd.dll.
//
//   restaurant-sandbox --folder DIR [init]
//   restaurant-sandbox --folder DIR menu-item --id ID [--tags TEXT | --no-tags]
//   restaurant-sandbox --folder DIR close-ticket [--id ID] [--total N]
//       [--cash N] [--card N] [--discount N] --line NAME:PRICE:QTY[:ITEMID] ...
//   restaurant-sandbox --folder DIR burst --tickets N --spacing MS --exporter PATH
//
// `burst` closes N tickets one after another, MS milliseconds apart, the way
// the till does at a busy moment: each ticket is committed to the database,
// the ticket file is overwritten in place with its id, and the exporter is
// started for it without waiting. Tickets are paid in turn in cash, by card,
// split, and by card with a discount (20.30 + 4.90 = 25.20). It prints one
// line "ticket=<id> at=<ms since the first>" per ticket.
//
// A line's item id, when not given, is that of the menu item of that name.
// PRICE may be NULL (a price the till did not record). The total is, unless
// given, the sum of price times quantity less the discount. Ids are text, so
// that tests can use any id.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamWriter>

#include <cstdio>
#include <cstdlib>

namespace zelta::sandbox {
namespace {

constexpr char SettingsFileName[] = "ZeltaSettings.txt";
constexpr char DatabaseFileName[] = "restaurant.db";
constexpr char TicketFileName[] = "yazarkasa.txt";

// The names the till gives the account transactions of a ticket's payment.
constexpr char CashName[] = "Ödeme Hareketi [Nakit]";
constexpr char CardName[] = "Ödeme Hareketi [Kredi Kartı]";
constexpr char DiscountName[] = "İskonto";
constexpr char SaleName[] = "Satış Hareketi";

// The restaurant tables, as far as the exporter reads them.
constexpr const char *Schema[] = {
    "CREATE TABLE IF NOT EXISTS Tickets (Id TEXT PRIMARY KEY, TransactionDocument_Id TEXT, TotalAmount REAL)",
    "CREATE TABLE IF NOT EXISTS AccountTransactions (AccountTransactionDocumentId TEXT, Name TEXT, Amount REAL)",
    "CREATE TABLE IF NOT EXISTS Orders (TicketId TEXT, MenuItemId TEXT, MenuItemName TEXT,"
    " quantity REAL, price REAL)",
    "CREATE TABLE IF NOT EXISTS MenuItems (Id TEXT PRIMARY KEY, Name TEXT, CustomTags TEXT)",
};

// The menu of a new restaurant: tag texts as the till writes them, and the
// kinds the exporter must cope with.
struct MenuItem
{
    const char *id;
    const char *name;
    const char *customTags; // nullptr: NULL
};
constexpr MenuItem Menu[] = {
    {"1", "Lahmacun", R"([{"TN":"KDV","TV":"8"}])"},
    {"2", "Ayran", R"([{"TN":"KDV","TV":"18"}])"},
    {"3", "Su", R"([{"TN":"KDV","TV":1}])"}, // the rate as a bare number
    {"4", "Servis", ""},                     // no tags
    {"5", "Kuver", nullptr},                 // tags never set
};

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "restaurant-sandbox: %s\n", qPrintable(message));
    std::exit(2);
}

void say(const QString &key, const QString &value)
{
    std::printf("%s=%s\n", qPrintable(key), qPrintable(value));
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        fail(QStringLiteral("%1: %2").arg(query.lastQuery(), query.lastError().text()));
}

void exec(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        fail(QStringLiteral("%1: %2").arg(sql, query.lastError().text()));
    for (const QVariant &value : values)
        query.addBindValue(value);
    exec(query);
}

QVariant scalar(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        fail(QStringLiteral("%1: %2").arg(sql, query.lastError().text()));
    for (const QVariant &value : values)
        query.addBindValue(value);
    exec(query);
    return query.next() ? query.value(0) : QVariant();
}

void writeSettingsFile(const QString &path, const QString &databasePath)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("SettingsObject"));
    xml.writeTextElement(QStringLiteral("TerminalName"), QStringLiteral("Server"));
    xml.writeStartElement(QStringLiteral("DatabaseSettings"));
    xml.writeTextElement(QStringLiteral("ConnectionString"),
                         QStringLiteral("Provider=SQLite;Data Source=%1").arg(databasePath));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    if (!file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

QSqlDatabase openDatabase(const QString &path)
{
    const bool fresh = !QFile::exists(path);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    if (!db.open())
        fail(QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text()));
    for (const char *statement : Schema)
        exec(db, QString::fromUtf8(statement));
    if (fresh) {
        for (const MenuItem &item : Menu)
            exec(db, QStringLiteral("INSERT INTO MenuItems (Id, Name, CustomTags) VALUES (?, ?, ?)"),
                 {QString::fromUtf8(item.id), QString::fromUtf8(item.name),
                  item.customTags ? QVariant(QString::fromUtf8(item.customTags))
                                  : QVariant(QMetaType::fromType<QString>())});
    }
    return db;
}

double amountOption(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const double value = parser.value(name).toDouble(&ok);
    if (!ok)
        fail(QStringLiteral("--%1 needs a number, not \"%2\"").arg(name, parser.value(name)));
    return value;
}

void addMenuItem(QSqlDatabase &db, const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("id")))
        fail(QStringLiteral("menu-item needs --id"));
    const QVariant tags = parser.isSet(QStringLiteral("no-tags")) ? QVariant(QMetaType::fromType<QString>())
                                                                  : QVariant(parser.value(QStringLiteral("tags")));
    exec(db, QStringLiteral("INSERT OR REPLACE INTO MenuItems (Id, Name, CustomTags) VALUES (?, ?, ?)"),
         {parser.value(QStringLiteral("id")), parser.value(QStringLiteral("name")), tags});
}

QString closeTicket(QSqlDatabase &db, const QCommandLineParser &parser, const QString &ticketFile)
{
    struct Line
    {
        QString itemId;
        QString name;
        QVariant price;
        double quantity = 0;
    };
    QList<Line> lines;
    double linesTotal = 0;
    for (const QString &lineText : parser.values(QStringLiteral("line"))) {
        const QStringList fields = lineText.split(QLatin1Char(':'));
        if (fields.size() < 3 || fields.size() > 4)
            fail(QStringLiteral("--line wants NAME:PRICE:QTY[:ITEMID], not \"%1\"").arg(lineText));
        Line line;
        line.name = fields.at(0);
        bool ok = true;
        if (fields.at(1) != QLatin1String("NULL"))
            line.price = fields.at(1).toDouble(&ok);
        else
            line.price = QVariant(QMetaType::fromType<double>());
        bool qtyOk = false;
        line.quantity = fields.at(2).toDouble(&qtyOk);
        if (!ok || !qtyOk)
            fail(QStringLiteral("--line \"%1\": price and quantity must be numbers").arg(lineText));
        if (fields.size() == 4) {
            line.itemId = fields.at(3);
        } else {
            const QVariant id = scalar(db, QStringLiteral("SELECT Id FROM MenuItems WHERE Name = ?"), {line.name});
            if (id.isNull())
                fail(QStringLiteral("no menu item \"%1\"; give its id as NAME:PRICE:QTY:ITEMID").arg(line.name));
            line.itemId = id.toString();
        }
        linesTotal += line.price.toDouble() * line.quantity;
        lines << line;
    }

    const int number = scalar(db, QStringLiteral("SELECT COUNT(*) FROM Tickets")).toInt() + 1;
    const QString ticketId =
        parser.isSet(QStringLiteral("id")) ? parser.value(QStringLiteral("id")) : QString::number(number);
    const QString document = QString::number(500 + number);
    const double discount =
        parser.isSet(QStringLiteral("discount")) ? amountOption(parser, QStringLiteral("discount")) : 0;
    const double total =
        parser.isSet(QStringLiteral("total")) ? amountOption(parser, QStringLiteral("total")) : linesTotal - discount;

    if (!db.transaction())
        fail(db.lastError().text());
    exec(db, QStringLiteral("INSERT INTO Tickets (Id, TransactionDocument_Id, TotalAmount) VALUES (?, ?, ?)"),
         {ticketId, document, total});
    const QString addTransaction =
        QStringLiteral("INSERT INTO AccountTransactions (AccountTransactionDocumentId, Name, Amount) VALUES (?, ?, ?)");
    exec(db, addTransaction, {document, QString::fromUtf8(SaleName), total});
    for (const auto &[option, name] : {std::pair{"cash", CashName}, {"card", CardName}, {"discount", DiscountName}}) {
        if (parser.isSet(QLatin1String(option)))
            exec(db, addTransaction, {document, QString::fromUtf8(name), amountOption(parser, QLatin1String(option))});
    }
    for (const Line &line : std::as_const(lines))
        exec(db,
             QStringLiteral("INSERT INTO Orders (TicketId, MenuItemId, MenuItemName, quantity, price)"
                            " VALUES (?, ?, ?, ?, ?)"),
             {ticketId, line.itemId, line.name, line.quantity, line.price});
    if (!db.commit())
        fail(db.lastError().text());

    QSaveFile file(ticketFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(ticketId.toLocal8Bit() + "\r\n") < 0 || !file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(ticketFile, file.errorString()));
    return ticketId;
}

// The ticket file as the till writes it: overwritten in place, so that for a
// moment it is empty.
void overwriteTicketFile(const QString &ticketFile, const QString &ticketId)
{
    QFile file(ticketFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ticketId.toLocal8Bit() + "\r\n") < 0)
        fail(QStringLiteral("cannot write %1: %2").arg(ticketFile, file.errorString()));
}

void burst(QSqlDatabase &db, const QCommandLineParser &parser, const QString &ticketFile)
{
    bool countOk = false, spacingOk = false;
    const int tickets = parser.value(QStringLiteral("tickets")).toInt(&countOk);
    const int spacing = parser.value(QStringLiteral("spacing")).toInt(&spacingOk);
    const QString exporter = parser.value(QStringLiteral("exporter"));
    if (!countOk || tickets < 1 || !spacingOk || spacing < 0 || exporter.isEmpty())
        fail(QStringLiteral("burst needs --tickets N, --spacing MS and --exporter PATH"));

    struct Payment
    {
        double total, cash, card, discount;
    };
    constexpr Payment Payments[] = {
        {90, 90, 0, 0},
        {25.20, 0, 25.20, 0},
        {90, 40, 50, 0},
        {20.30, 0, 25.20, 4.90},
    };
    const QString addTransaction =
        QStringLiteral("INSERT INTO AccountTransactions (AccountTransactionDocumentId, Name, Amount) VALUES (?, ?, ?)");
    int number = scalar(db, QStringLiteral("SELECT COUNT(*) FROM Tickets")).toInt();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < tickets; ++i) {
        const qint64 due = qint64(i) * spacing;
        if (const qint64 wait = due - clock.elapsed(); wait > 0)
            QThread::msleep(quint64(wait));
        ++number;
        const QString ticketId = QString::number(number);
        const QString document = QString::number(500 + number);
        const Payment &payment = Payments[i % std::size(Payments)];
        if (!db.transaction())
            fail(db.lastError().text());
        exec(db, QStringLiteral("INSERT INTO Tickets (Id, TransactionDocument_Id, TotalAmount) VALUES (?, ?, ?)"),
             {ticketId, document, payment.total});
        exec(db, addTransaction, {document, QString::fromUtf8(SaleName), payment.total});
        for (const auto &[amount, name] :
             {std::pair{payment.cash, CashName}, {payment.card, CardName}, {payment.discount, DiscountName}}) {
            if (amount != 0)
                exec(db, addTransaction, {document, QString::fromUtf8(name), amount});
        }
        exec(db,
             QStringLiteral("INSERT INTO Orders (TicketId, MenuItemId, MenuItemName, quantity, price)"
                            " VALUES (?, '1', 'Lahmacun', 1, ?)"),
             {ticketId, payment.total + payment.discount});
        if (!db.commit())
            fail(db.lastError().text());
        overwriteTicketFile(ticketFile, ticketId);

        const qint64 at = clock.elapsed();
        QProcess process;
        process.setProgram(exporter);
        process.setWorkingDirectory(QFileInfo(exporter).absolutePath());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (!process.startDetached())
            fail(QStringLiteral("cannot start %1: %2").arg(exporter, process.errorString()));
        std::printf("ticket=%s at=%lld\n", qPrintable(ticketId), at);
        std::fflush(stdout);
    }
}

} // namespace
} // namespace zelta::sandbox

using namespace zelta::sandbox;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A stand-in restaurant program for development: its settings file, its database and its ticket file."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("init (default), menu-item, close-ticket or burst"));
    parser.addOptions({
        {QStringLiteral("folder"), QStringLiteral("The stand-in's folder (created when missing)."),
         QStringLiteral("dir")},
        {QStringLiteral("id"), QStringLiteral("menu-item: the item's id; close-ticket: the ticket's id."),
         QStringLiteral("id")},
        {QStringLiteral("name"), QStringLiteral("menu-item: the item's name."), QStringLiteral("name")},
        {QStringLiteral("tags"), QStringLiteral("menu-item: the item's tag text."), QStringLiteral("text")},
        {QStringLiteral("no-tags"), QStringLiteral("menu-item: the item has no tag text (NULL).")},
        {QStringLiteral("line"), QStringLiteral("close-ticket: an order line NAME:PRICE:QTY[:ITEMID]."),
         QStringLiteral("line")},
        {QStringLiteral("total"), QStringLiteral("close-ticket: the ticket's total."), QStringLiteral("amount")},
        {QStringLiteral("cash"), QStringLiteral("close-ticket: paid in cash."), QStringLiteral("amount")},
        {QStringLiteral("card"), QStringLiteral("close-ticket: paid by card."), QStringLiteral("amount")},
        {QStringLiteral("discount"), QStringLiteral("close-ticket: the discount."), QStringLiteral("amount")},
        {QStringLiteral("tickets"), QStringLiteral("burst: how many tickets."), QStringLiteral("n")},
        {QStringLiteral("spacing"), QStringLiteral("burst: milliseconds between two tickets."), QStringLiteral("ms")},
        {QStringLiteral("exporter"), QStringLiteral("burst: the exporter started for each ticket."),
         QStringLiteral("path")},
    });
    parser.process(app);

    if (!parser.isSet(QStringLiteral("folder")))
        fail(QStringLiteral("--folder is required"));
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.isEmpty() ? QStringLiteral("init") : positional.first();
    if (positional.size() > 1
        || (command != QLatin1String("init") && command != QLatin1String("menu-item")
            && command != QLatin1String("close-ticket") && command != QLatin1String("burst")))
        fail(QStringLiteral("unknown command \"%1\" (see --help)").arg(positional.join(QLatin1Char(' '))));

    const QDir folder(parser.value(QStringLiteral("folder")));
    if (!QDir().mkpath(folder.path()))
        fail(QStringLiteral("cannot create %1").arg(folder.path()));
    const QString folderPath = folder.absolutePath();
    const QString settingsFile = QDir(folderPath).filePath(QLatin1String(SettingsFileName));
    const QString databaseFile = QDir(folderPath).filePath(QLatin1String(DatabaseFileName));
    const QString ticketFile = QDir(folderPath).filePath(QLatin1String(TicketFileName));

    if (!QFile::exists(settingsFile))
        writeSettingsFile(settingsFile, databaseFile);
    {
        QSqlDatabase db = openDatabase(databaseFile);
        QString ticketId;
        if (command == QLatin1String("menu-item"))
            addMenuItem(db, parser);
        else if (command == QLatin1String("close-ticket"))
            ticketId = closeTicket(db, parser, ticketFile);
        else if (command == QLatin1String("burst"))
            burst(db, parser, ticketFile);

        say(QStringLiteral("restoranayardosyasi"), settingsFile);
        say(QStringLiteral("adisyondosyasi"), ticketFile);
        say(QStringLiteral("database"), databaseFile);
        if (!ticketId.isNull())
            say(QStringLiteral("ticket"), ticketId);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return 0;
}
