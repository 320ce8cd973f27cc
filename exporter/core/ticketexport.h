#pragma once

#include "restaurantdb.h"
#include "result.h"
#include "store/store.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The export: one closed restaurant ticket becomes one receipt in the local
// store, waiting to be sent ("0"), and the console is started with `gonder`.
//
// A step that fails is noted among the export's problems and the export goes
// on with the next one: the ticket file missing or empty gives an empty
// ticket id; an unreachable restaurant database or a failed read gives empty
// and zero values; the receipt header is still written (with zero amounts and
// "CASH" when nothing could be read), and the console is still started.
// Nothing here prints; the program writes each problem as one line on
// standard error.
namespace zelta::exporter {

// The statements the export reads the restaurant database with. The "?"
// stands for the ticket id, the payment document id or the item id. Where the
// restaurant program's own statements say `top 1`, the export takes the first
// row, so one statement serves SQL Server and the development stand-in.
inline constexpr char TicketStatement[] = "select * from Tickets  where   Id=?";
inline constexpr char CashSumStatement[] =
    "select    sum(Amount) as Amount from AccountTransactions  where  AccountTransactionDocumentId=?"
    "  and Name ='Ödeme Hareketi [Nakit]' ";
inline constexpr char CardSumStatement[] =
    "select   sum(Amount) as Amount from AccountTransactions  where  AccountTransactionDocumentId=?"
    "  and Name ='Ödeme Hareketi [Kredi Kartı]' ";
inline constexpr char DiscountSumStatement[] =
    "select   sum(Amount) as Amount from AccountTransactions  where  AccountTransactionDocumentId=?"
    "  and Name ='İskonto' ";
inline constexpr char OrderLinesStatement[] = "select  * from Orders  where  TicketId=?";
inline constexpr char MenuItemStatement[] = "select * from MenuItems  where   Id=?";

// Item id and item name are cut to this many characters.
inline constexpr int TextLimit = 50;
// The tax rate of a line whose tag text holds no number.
inline constexpr char DefaultTaxRate[] = "10";
// The settings value of the POS serial number is read as with a buffer of
// this many characters (so at most one less comes back).
inline constexpr int SerialBufferSize = 255;

// The tag reader: the text between `"key":"` and the next double
// quote, as the restaurant program's tag texts hold it
// ([{"TN":"KDV","TV":"8"}] gives "8" for "TV"). Case-sensitive; only a quoted
// value is found. When the pattern does not occur the text is read as if it
// stood at position 0: what lies from character len(key) + 4 (1-based) up to
// the next double quote, which for the usual tag texts is empty or no number.
// No double quote there (or the start beyond the end) gives "".
QString parseJson(const QString &json, const QString &key);

// Where one export reads and writes.
struct Places
{
    QString applicationFolder; // Mfd.dll, Paycell.mdb and the console
    QString restaurantSettingsFile;
    QString ticketFile;
};

// The places for a program in `applicationFolder`: the restaurant program's
// files as Mfd.dll there names them, or their usual places (exporterpaths.h).
Places placesFor(const QString &applicationFolder);

// What one export read and wrote, and what went wrong on the way.
struct Export
{
    QString ticketId;        // first line of the ticket file, trimmed
    QString paymentDocument; // the ticket's TransactionDocument_Id
    double total = 0;
    double cash = 0;
    double card = 0;
    double discount = 0;
    int paymentKind = 0; // 0 cash, 1 card, 2 other (split)
    zelta::store::ReceiptHeader header;
    QList<zelta::store::ReceiptLine> lines; // the lines with a price, as written
    std::optional<QString> orderCode;       // the order code written; nothing when nothing was written
    // One text per failed step, in the order the steps ran; empty when
    // every step went through.
    QStringList problems;
};

// Opens `restaurant` (search, mode decision, open), reads the ticket named in
// the ticket file and appends its receipt to the local store of
// places.applicationFolder, which is closed again before this returns. A
// missing local store is made; a file there that is no store is left alone
// and nothing is written. The restaurant connection stays open for the caller
// to close.
Export run(RestaurantDb &restaurant, const Places &places);

// Starts the console in `applicationFolder` with `gonder`, in that folder,
// minimised where the platform allows, without waiting for it. Fails when it
// is missing or could not be started.
Status startConsole(const QString &applicationFolder);

} // namespace zelta::exporter
