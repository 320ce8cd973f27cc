#include "ticketexport.h"

#include "apppaths.h"
#include "exporterpaths.h"
#include "settings/settings.h"
#include "valueforms/valueforms.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace zelta::exporter {
namespace {

// The first `TextLimit` characters, without splitting a character that
// takes two UTF-16 units.
QString cut(const QString &text)
{
    if (text.size() <= TextLimit)
        return text;
    qsizetype length = TextLimit;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// The ticket id: the first line of the ticket file, blanks removed at both
// ends. Fails when the file cannot be read or that line is empty; the
// export then goes on with the ticket id "".
Result<QString> readTicketId(const QString &ticketFile)
{
    QFile file(ticketFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(QStringLiteral("ticket file %1 cannot be read (%2); exporting an empty ticket")
                           .arg(ticketFile, file.errorString()));
    }
    QByteArray line = file.readLine();
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    const QString id = QString::fromLocal8Bit(line).trimmed();
    if (id.isEmpty())
        return failure(QStringLiteral("ticket file %1 names no ticket; exporting an empty ticket").arg(ticketFile));
    return id;
}

// One read of the restaurant database: its rows, none when it failed. A
// failure, and a read that stopped early, is added to `problems`; a read on
// a connection that never opened adds nothing, the failed open is there
// already.
QList<QSqlRecord> readRows(RestaurantDb &restaurant, const char *statement, const QString &value, QStringList &problems,
                           int maxRows = 0)
{
    Result<Rows, ReadFailure> read = restaurant.rows(QString::fromUtf8(statement), value, maxRows);
    if (!read) {
        if (read.kind() != ReadFailure::NotOpen)
            problems << read.error();
        return {};
    }
    if (!read->stoppedEarly.isEmpty())
        problems << read->stoppedEarly;
    return std::move(read->records);
}

// The first row of a read, if it had one.
std::optional<QSqlRecord> firstRow(RestaurantDb &restaurant, const char *statement, const QString &value,
                                   QStringList &problems)
{
    const QList<QSqlRecord> rows = readRows(restaurant, statement, value, problems, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// A sum over the ticket's account transactions; 0 when there is none.
double readSum(RestaurantDb &restaurant, const char *statement, const QString &paymentDocument, QStringList &problems)
{
    const std::optional<QSqlRecord> row = firstRow(restaurant, statement, paymentDocument, problems);
    if (!row)
        return 0;
    return zelta::valueforms::numberOf(row->value(QStringLiteral("Amount"))).value_or(0);
}

// A field's value as text, when it has one.
std::optional<QString> textOf(const QSqlRecord &record, const QString &field)
{
    if (record.indexOf(field) < 0 || record.isNull(field))
        return std::nullopt;
    return record.value(field).toString();
}

} // namespace

QString parseJson(const QString &json, const QString &key)
{
    const QString pattern = QLatin1Char('"') + key + QLatin1String("\":\"");
    const qsizetype found = json.indexOf(pattern); // 0-based, -1 when absent
    const qsizetype p = found + 1;                 // 1-based, 0 when absent
    const qsizetype start = p + key.size() + 4;    // 1-based
    const qsizetype from = start - 1;              // 0-based
    if (from > json.size())
        return QString();
    const qsizetype quote = json.indexOf(QLatin1Char('"'), from);
    if (quote < 0)
        return QString();
    return json.mid(from, quote - from);
}

Places placesFor(const QString &applicationFolder)
{
    const QString settingsFile = settingsFilePath(applicationFolder);
    return {applicationFolder, restaurantSettingsFile(settingsFile), ticketFile(settingsFile)};
}

Export run(RestaurantDb &restaurant, const Places &places)
{
    Export result;
    QStringList &problems = result.problems;

    // The restaurant connection.
    if (const Status opened = restaurant.open(places.restaurantSettingsFile); !opened)
        problems << opened.error();

    // The ticket id.
    const Result<QString> ticketId = readTicketId(places.ticketFile);
    if (!ticketId)
        problems << ticketId.error();
    result.ticketId = ticketId.valueOr(QString());

    // The ticket: its payment document and its total.
    if (const std::optional<QSqlRecord> ticket = firstRow(restaurant, TicketStatement, result.ticketId, problems)) {
        result.paymentDocument = textOf(*ticket, QStringLiteral("TransactionDocument_Id")).value_or(QString());
        result.total = zelta::valueforms::numberOf(ticket->value(QStringLiteral("TotalAmount"))).value_or(0);
    } else if (restaurant.isOpen() && !result.ticketId.isEmpty()) {
        problems << QStringLiteral("ticket \"%1\" not found in the restaurant database").arg(result.ticketId);
    }

    // The payment sums and the payment kind.
    result.cash = readSum(restaurant, CashSumStatement, result.paymentDocument, problems);
    result.card = readSum(restaurant, CardSumStatement, result.paymentDocument, problems);
    result.discount = readSum(restaurant, DiscountSumStatement, result.paymentDocument, problems);
    const double paid = result.total + result.discount;
    result.paymentKind = paid == result.cash ? 0 : paid == result.card ? 1 : 2;

    // The header.
    zelta::store::ReceiptHeader &header = result.header;
    header.orderDate = QDateTime::currentDateTime();
    header.discountAmount = result.discount;
    header.paymentMethod = result.paymentKind == 1 ? QStringLiteral("CC") : QStringLiteral("CASH");
    header.installment = QStringLiteral("0");
    header.saleId = result.ticketId;
    header.total = result.total;
    header.discountTotal = result.discount;
    header.grandTotal = result.total + result.discount;
    header.cash = result.cash;
    header.card = result.card;

    // The lines. All order rows are read first; a failed read gives none, so
    // the loop ends at once. A value that cannot be read keeps what the
    // previous line had: the item id, name, quantity, price and tag text.
    const QList<QSqlRecord> orders = readRows(restaurant, OrderLinesStatement, result.ticketId, problems);
    QString itemId;
    QString itemName;
    double quantity = 0;
    double price = 0;
    QString customTags;
    for (const QSqlRecord &order : orders) {
        itemId = textOf(order, QStringLiteral("MenuItemId")).value_or(itemId);
        itemName = textOf(order, QStringLiteral("MenuItemName")).value_or(itemName);
        quantity = zelta::valueforms::numberOf(order.value(QStringLiteral("quantity"))).value_or(quantity);
        if (const std::optional<double> read = zelta::valueforms::numberOf(order.value(QStringLiteral("price"))))
            price = zelta::valueforms::numberOf(zelta::valueforms::amountText(*read)).value_or(price);

        if (const std::optional<QSqlRecord> item = firstRow(restaurant, MenuItemStatement, itemId, problems))
            customTags = textOf(*item, QStringLiteral("CustomTags")).value_or(customTags);
        std::optional<double> taxRate = zelta::valueforms::numberOf(parseJson(customTags, QStringLiteral("TV")));
        if (!taxRate)
            taxRate = zelta::valueforms::numberOf(QString::fromLatin1(DefaultTaxRate));

        if (price == 0)
            continue;
        zelta::store::ReceiptLine line;
        line.productId = cut(itemId);
        line.sku = cut(itemId);
        line.title = cut(itemName);
        line.vatInclude = true;
        line.price = price;
        line.quantity = quantity;
        line.taxRate = *taxRate;
        line.discountValue = QStringLiteral("0");
        line.saleId = result.ticketId;
        result.lines << line;
    }

    // The POS serial number.
    header.serialNo = zelta::settings::Settings::inFolder(places.applicationFolder)
                          .stored(zelta::settings::Key::SerialNo, SerialBufferSize)
                          .trimmed();

    // The receipt, header and lines in one transaction. A store that is not
    // there yet (the console has never run) is made, so the first sale after
    // an installation is not lost. The store closes when this returns,
    // before the console is started.
    const QString storePath = zelta::storeFilePath(places.applicationFolder);
    auto store = zelta::store::Store::open(places.applicationFolder);
    if (!store) {
        problems << QStringLiteral("local store %1 cannot be opened (%2); the ticket is not written")
                        .arg(storePath, store.error());
        return result;
    }
    const zelta::store::StoreResult<QString> written = store->appendReceipt(header, result.lines);
    if (written)
        result.orderCode = *written;
    else
        problems << QStringLiteral("the receipt could not be written to %1: %2").arg(storePath, written.error());
    return result;
}

Status startConsole(const QString &applicationFolder)
{
    const QString program = programPath(applicationFolder, QLatin1String(ConsoleProgram));
    if (!QFileInfo(program).isFile())
        return failure(QStringLiteral("console %1 not found; the receipt waits in the local store").arg(program));
    QProcess console;
    console.setProgram(program);
    console.setArguments({QStringLiteral("gonder")});
    console.setWorkingDirectory(applicationFolder);
#ifndef Q_OS_WIN
    // The console outlives the exporter: it keeps none of the exporter's
    // standard channels, which whoever started the exporter may close (a
    // write into a closed pipe would end the console).
    console.setStandardInputFile(QProcess::nullDevice());
    console.setStandardOutputFile(QProcess::nullDevice());
    console.setStandardErrorFile(QProcess::nullDevice());
#else
    console.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        arguments->startupInfo->wShowWindow = SW_SHOWMINIMIZED;
    });
#endif
    if (!console.startDetached())
        return failure(QStringLiteral("console %1 could not be started: %2").arg(program, console.errorString()));
    return {};
}

} // namespace zelta::exporter
