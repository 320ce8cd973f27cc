#include "ticketexport.h"

#include "apppaths.h"
#include "consolestarter.h"
#include "exporterpaths.h"
#include "settings/settings.h"
#include "valueforms/outsidetext.h"
#include "valueforms/textbounds.h"
#include "valueforms/valueforms.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <tuple>

namespace zelta::exporter {
namespace {

// The first `TextLimit` characters, without splitting a character that
// takes two UTF-16 units.
QString cut(const QString &text)
{
    return zelta::valueforms::leadingCharacters(text, TextLimit);
}

Failure<Cause> because(Cause cause, const QString &text)
{
    return zelta::failure(text, cause);
}

// How much of the ticket file's first line is read: a ticket id of
// TicketIdLimit characters in UTF-8 (four bytes at most each), a byte-order
// mark, blanks and the line end. Whatever stands in the file, no more is
// read.
constexpr qint64 TicketLineReadBytes = 3 + 4 * TicketIdLimit + 64;

// The ticket id: the first line of the ticket file, blanks removed at both
// ends.
Result<QString, Cause> readTicketIdOnce(const QString &ticketFile)
{
    QFile file(ticketFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return because(Cause::TicketFileUnreadable, QStringLiteral("fiş dosyası %1 okunamadı (%2)")
                                                        .arg(QDir::toNativeSeparators(ticketFile), file.errorString()));
    }
    QByteArray line = file.readLine(TicketLineReadBytes);
    const bool wholeLine = line.endsWith('\n') || file.atEnd();
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    const QString id = QString::fromLocal8Bit(line).trimmed();
    if (!wholeLine || id.size() > TicketIdLimit) {
        // Not a ticket id (a file overwritten by something else, or meant to
        // do harm): named by its file and its first characters, never whole.
        return because(Cause::TicketIdTooLong,
                       QStringLiteral("fiş dosyası %1 bir fiş numarası içermiyor: ilk satırı %2 karakterden uzun "
                                      "(\"%3…\")")
                           .arg(QDir::toNativeSeparators(ticketFile))
                           .arg(TicketIdLimit)
                           .arg(zelta::outsidetext::shown(zelta::valueforms::leadingCharacters(id, 20),
                                                          zelta::outsidetext::Lines::Single)));
    }
    if (id.isEmpty())
        return because(
            Cause::TicketFileEmpty,
            QStringLiteral("fiş dosyası %1 bir fiş numarası içermiyor").arg(QDir::toNativeSeparators(ticketFile)));
    return id;
}

// A field's value as text, when it has one.
std::optional<QString> textOf(const QSqlRecord &record, const QString &field)
{
    if (record.indexOf(field) < 0 || record.isNull(field))
        return std::nullopt;
    return record.value(field).toString();
}

// The ticket's row. One that is not there is looked for again for a moment:
// the restaurant program may not have committed it yet.
Result<QSqlRecord, Cause> readTicket(RestaurantDb &restaurant, const QString &ticketId)
{
    const QDeadlineTimer deadline(TicketRetryMs);
    for (;;) {
        Result<Rows, ReadFailure> read = restaurant.rows(QString::fromUtf8(TicketStatement), {ticketId}, 1);
        if (!read)
            return because(Cause::TicketUnreadable, read.error());
        if (!read->records.isEmpty())
            return read->records.first();
        if (deadline.hasExpired()) {
            return because(Cause::TicketNotFound,
                           QStringLiteral("\"%1\" fişi restoran veritabanında bulunamadı").arg(ticketId));
        }
        QThread::msleep(100);
    }
}

// A sum over the ticket's account transactions named `name`; 0 when there
// is none.
Result<double, Cause> readSum(RestaurantDb &restaurant, const char *statement, const QString &paymentDocument,
                              const char *name)
{
    Result<Rows, ReadFailure> read =
        restaurant.rows(QString::fromUtf8(statement), {paymentDocument, QString::fromUtf8(name)}, 1);
    if (!read)
        return because(Cause::PaymentsUnreadable, read.error());
    if (read->records.isEmpty())
        return 0.0;
    return zelta::valueforms::numberOf(read->records.first().value(QStringLiteral("Amount"))).value_or(0);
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

// The restaurant program writes the ticket file in place: a read in the
// middle of its write finds the file empty (or, where it replaces the file,
// missing). Such a read is tried again for a moment.
Result<QString, Cause> readTicketId(const QString &ticketFile)
{
    const QDeadlineTimer deadline(TicketFileRetryMs);
    for (;;) {
        Result<QString, Cause> id = readTicketIdOnce(ticketFile);
        // Only a file being written (missing or empty for a moment) is
        // read again.
        const bool mayBeWritten =
            !id && (id.kind() == Cause::TicketFileUnreadable || id.kind() == Cause::TicketFileEmpty);
        if (!mayBeWritten || deadline.hasExpired())
            return id;
        QThread::msleep(25);
    }
}

Places placesFor(const QString &applicationFolder)
{
    const auto [restaurantSettings, ticket] = restaurantFiles(settingsFilePath(applicationFolder));
    return {applicationFolder, restaurantSettings, ticket};
}

QString causeName(Cause cause)
{
    switch (cause) {
    case Cause::TicketFileUnreadable:
        return QStringLiteral("fis-dosyasi-okunamadi");
    case Cause::TicketFileEmpty:
        return QStringLiteral("fis-dosyasi-bos");
    case Cause::TicketIdTooLong:
        return QStringLiteral("fis-numarasi-cok-uzun");
    case Cause::RestaurantUnreachable:
        return QStringLiteral("restoran-veritabani-acilamadi");
    case Cause::TicketUnreadable:
        return QStringLiteral("fis-okunamadi");
    case Cause::TicketNotFound:
        return QStringLiteral("fis-bulunamadi");
    case Cause::TotalUnreadable:
        return QStringLiteral("toplam-okunamadi");
    case Cause::PaymentsUnreadable:
        return QStringLiteral("odemeler-okunamadi");
    case Cause::OrderLinesUnreadable:
        return QStringLiteral("siparis-satirlari-okunamadi");
    case Cause::StoreUnavailable:
        return QStringLiteral("yerel-veritabani-kullanilamadi");
    }
    return QString();
}

int paymentKindOf(double total, double discount, double cash, double card)
{
    using zelta::valueforms::kurusOf;
    const std::optional<qint64> totalKurus = kurusOf(total);
    const std::optional<qint64> discountKurus = kurusOf(discount);
    if (!totalKurus || !discountKurus)
        return 2;
    const qint64 paid = *totalKurus + *discountKurus;
    if (kurusOf(cash) == paid)
        return 0;
    if (kurusOf(card) == paid)
        return 1;
    return 2;
}

Export run(RestaurantDb &restaurant, const Places &places)
{
    // The ticket id first: the restaurant program overwrites the ticket file
    // with the next ticket, and the sooner it is read, the less often that
    // comes first.
    const Result<QString, Cause> ticketId = readTicketId(places.ticketFile);
    return run(restaurant, places, ticketId, QDateTime::currentDateTime());
}

namespace {

// One step of an export: done, or why no receipt is written.
using Step = Result<void, Cause>;

// The ticket's row: its total, which must be an amount, and its payment
// document. A ticket without one is noted; its payment sums come out 0.
Step readTicketHead(RestaurantDb &restaurant, Export &result)
{
    const Result<QSqlRecord, Cause> ticket = readTicket(restaurant, result.ticketId);
    if (!ticket)
        return because(ticket.kind(), ticket.error());
    const QVariant totalAmount = ticket->value(QStringLiteral("TotalAmount"));
    const std::optional<double> total = zelta::valueforms::numberOf(totalAmount);
    if (!total || !zelta::valueforms::kurusOf(*total)) {
        return because(
            Cause::TotalUnreadable,
            QStringLiteral("\"%1\" fişinin toplamı bir tutar değil (%2)")
                .arg(result.ticketId, totalAmount.isNull() ? QStringLiteral("NULL") : totalAmount.toString()));
    }
    result.total = *total;
    result.paymentDocument = textOf(*ticket, QStringLiteral("TransactionDocument_Id")).value_or(QString());
    if (result.paymentDocument.isEmpty())
        result.notes << QStringLiteral("\"%1\" fişinin ödeme belgesi yok: nakit, kart ve indirim toplamı okunmadı")
                            .arg(result.ticketId);
    return {};
}

// The payment sums and the payment kind.
Step readPayments(RestaurantDb &restaurant, Export &result)
{
    for (const auto &[sum, statement, name] :
         {std::tuple{&result.cash, CashSumStatement, CashTransaction},
          std::tuple{&result.card, CardSumStatement, CardTransaction},
          std::tuple{&result.discount, DiscountSumStatement, DiscountTransaction}}) {
        const Result<double, Cause> read = readSum(restaurant, statement, result.paymentDocument, name);
        if (!read)
            return because(read.kind(), read.error());
        *sum = *read;
    }
    result.paymentKind = paymentKindOf(result.total, result.discount, result.cash, result.card);
    return {};
}

// The header, but for the POS serial number. The grand total is added in
// kuruş, so that it is the amount a person adds up (20.30 + 4.90 is 25.20,
// not 25.200000000000003).
void fillHeader(Export &result)
{
    zelta::store::ReceiptHeader &header = result.header;
    header.orderDate = QDateTime::currentDateTime();
    header.readAt = result.readAt;
    header.discountAmount = result.discount;
    header.paymentMethod = result.paymentKind == 1 ? QStringLiteral("CC") : QStringLiteral("CASH");
    header.installment = QStringLiteral("0");
    header.saleId = result.ticketId;
    header.total = result.total;
    header.discountTotal = result.discount;
    const std::optional<qint64> totalKurus = zelta::valueforms::kurusOf(result.total);
    const std::optional<qint64> discountKurus = zelta::valueforms::kurusOf(result.discount);
    header.grandTotal =
        totalKurus && discountKurus ? double(*totalKurus + *discountKurus) / 100 : result.total + result.discount;
    header.cash = result.cash;
    header.card = result.card;
}

// What the order rows read so far say of the current line. A value that
// cannot be read keeps what the previous row had.
struct OrderValues
{
    QString itemId;
    QString itemName;
    double quantity = 0;
    double price = 0;
    QString customTags; // the menu item's tag text
};

// The values of one order row; the price as the amount text shows it.
void takeOrderRow(OrderValues &values, const QSqlRecord &order)
{
    values.itemId = textOf(order, QStringLiteral("MenuItemId")).value_or(values.itemId);
    values.itemName = textOf(order, QStringLiteral("MenuItemName")).value_or(values.itemName);
    values.quantity = zelta::valueforms::numberOf(order.value(QStringLiteral("quantity"))).value_or(values.quantity);
    if (const std::optional<double> read = zelta::valueforms::numberOf(order.value(QStringLiteral("price"))))
        values.price = zelta::valueforms::numberOf(zelta::valueforms::amountText(*read)).value_or(values.price);
}

// The tag text of the row's menu item. A failed read is noted and keeps the
// previous tag text, as does an item that is not there.
void takeMenuItemTags(RestaurantDb &restaurant, OrderValues &values, QStringList &notes)
{
    const Result<Rows, ReadFailure> item = restaurant.rows(QString::fromUtf8(MenuItemStatement), {values.itemId}, 1);
    if (!item)
        notes << item.error();
    else if (!item->records.isEmpty())
        values.customTags = textOf(item->records.first(), QStringLiteral("CustomTags")).value_or(values.customTags);
}

// The tax rate a tag text gives, or the default rate.
double taxRateOf(const QString &customTags)
{
    if (const std::optional<double> rate = zelta::valueforms::numberOf(parseJson(customTags, QStringLiteral("TV"))))
        return *rate;
    return zelta::valueforms::numberOf(QString::fromLatin1(DefaultTaxRate)).value_or(0);
}

zelta::store::ReceiptLine receiptLine(const OrderValues &values, const QString &ticketId)
{
    zelta::store::ReceiptLine line;
    line.productId = cut(values.itemId);
    line.sku = cut(values.itemId);
    line.title = cut(values.itemName);
    line.vatInclude = true;
    line.price = values.price;
    line.quantity = values.quantity;
    line.taxRate = taxRateOf(values.customTags);
    line.discountValue = QStringLiteral("0");
    line.saleId = ticketId;
    return line;
}

// The lines. All order rows are read first, then each row's menu item; a
// line without a price is left out.
Step readLines(RestaurantDb &restaurant, Export &result)
{
    Result<Rows, ReadFailure> orders = restaurant.rows(QString::fromUtf8(OrderLinesStatement), {result.ticketId});
    if (!orders)
        return because(Cause::OrderLinesUnreadable, orders.error());
    if (!orders->stoppedEarly.isEmpty())
        return because(Cause::OrderLinesUnreadable, orders->stoppedEarly);
    OrderValues values;
    for (const QSqlRecord &order : std::as_const(orders->records)) {
        takeOrderRow(values, order);
        takeMenuItemTags(restaurant, values, result.notes);
        if (values.price != 0)
            result.lines << receiptLine(values, result.ticketId);
    }
    return {};
}

// The receipt, header and lines in one transaction, unless an equal one was
// written a moment ago. A store that is not there yet (the console has never
// run) is made, so the first sale after an installation is not lost. The
// store closes when this returns, before the console is started.
Step writeReceipt(const QString &applicationFolder, Export &result)
{
    // Named as the system names it: a technician copies it into a file
    // manager or a command.
    const QString storePath = QDir::toNativeSeparators(zelta::storeFilePath(applicationFolder));
    auto store = zelta::store::Store::open(applicationFolder);
    if (!store) {
        return because(Cause::StoreUnavailable,
                       QStringLiteral("yerel veritabanı %1 açılamadı (%2)").arg(storePath, store.error()));
    }
    const zelta::store::StoreResult<zelta::store::OnceOutcome> written =
        store->appendReceiptOnce(result.header, result.lines);
    if (!written) {
        return because(Cause::StoreUnavailable,
                       QStringLiteral("kayıt %1 dosyasına yazılamadı: %2").arg(storePath, written.error()));
    }
    result.orderCode = written->orderCode;
    result.repeated = written->repeated;
    result.earlierAt = written->earlierAt;
    return {};
}

} // namespace

Export run(RestaurantDb &restaurant, const Places &places, const Result<QString, Cause> &ticketId,
           const QDateTime &readAt)
{
    Export result;
    result.readAt = readAt.isValid() ? readAt : QDateTime::currentDateTime();
    const auto stop = [&result](Step failed) {
        result.status = std::move(failed);
        return result;
    };

    if (!ticketId)
        return stop(because(ticketId.kind(), ticketId.error()));
    result.ticketId = *ticketId;

    // One read of the settings file for the whole export: each read is a
    // turn at its lock, and the sale waits for every one of them.
    const zelta::settings::Settings settings = zelta::settings::Settings::inFolder(places.applicationFolder).snapshot();
    const QString odbcDriver = settings.get(zelta::settings::Key::RestaurantOdbcDriver).trimmed();
    if (const Status opened = restaurant.open(places.restaurantSettingsFile, odbcDriver); !opened)
        return stop(because(Cause::RestaurantUnreachable, opened.error()));

    if (Step read = readTicketHead(restaurant, result); !read)
        return stop(std::move(read));
    if (Step read = readPayments(restaurant, result); !read)
        return stop(std::move(read));
    fillHeader(result);
    if (Step read = readLines(restaurant, result); !read)
        return stop(std::move(read));
    result.header.serialNo = settings.stored(zelta::settings::Key::SerialNo, SerialBufferSize).trimmed();
    if (Step written = writeReceipt(places.applicationFolder, result); !written)
        return stop(std::move(written));
    return result;
}

Status startConsole(const QString &applicationFolder)
{
    return startConsoleDetached(applicationFolder, {QStringLiteral("gonder")},
                                QStringLiteral("kayıt yerel veritabanında bekliyor"));
}

Result<bool> showAtTill(const QString &applicationFolder, const QString &title, const QString &reason)
{
    // With no notice asked for (uyarisuresi 0) no console is started for it.
    const auto settings = zelta::settings::Settings::inFolder(applicationFolder);
    if (settings.wholeNumber(zelta::settings::Key::NoticeSeconds, 0, 3600) == 0)
        return false;
    // What the notice shows, bounded before it goes on the command line (a
    // reason built of an outside text of any length would pass the system's
    // bound on arguments, and the notice would not show at all).
    const QString shownTitle = textbounds::noticeTitle(title);
    const QString shownReason = textbounds::noticeReason(reason);
    const Status started = startConsoleDetached(applicationFolder, {QStringLiteral("uyari"), shownTitle, shownReason},
                                                QStringLiteral("kasada uyarı gösterilemedi"));
    if (!started)
        return zelta::failure(started.error());
    return true;
}

} // namespace zelta::exporter
