#pragma once

#include "restaurantdb.h"
#include "result.h"
#include "store/store.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The export: one closed restaurant ticket becomes one receipt in the local
// store, waiting to be sent ("0"), and the console is started with `gonder`.
//
// A read that fails is no sale: when the ticket file is missing or names no
// ticket, the restaurant database cannot be opened, the ticket cannot be read
// or is not there, its total cannot be read, or its payments or its order
// lines cannot be read, no receipt is written and the console is not started
// (Cause). A receipt equal to one written for the same ticket within the last
// ten minutes is not written again (Store::appendReceiptOnce). Smaller misses
// (a menu item that cannot be read) keep the rules of the lines below and are
// noted. Nothing here prints or logs; the program does.
namespace zelta::exporter {

// The statements the export reads the restaurant database with. The "?"
// stands for the ticket id, the payment document id, the name of an account
// transaction or the item id. Where the restaurant program's own statements
// say `top 1`, the export takes the first row, so one statement serves SQL
// Server and the development stand-in.
//
// The names of the account transactions are bound as parameters too, never
// written into a statement: SQL Server reads a plain literal in the
// database's code page, and on a server with an English collation
// 'Kredi Kartı' and 'İskonto' would then match no `nvarchar` row. A bound
// text is sent as Unicode.
inline constexpr char TicketStatement[] = "select * from Tickets  where   Id=?";
inline constexpr char CashSumStatement[] =
    "select    sum(Amount) as Amount from AccountTransactions  where  AccountTransactionDocumentId=?"
    "  and Name =? ";
inline constexpr char CardSumStatement[] =
    "select   sum(Amount) as Amount from AccountTransactions  where  AccountTransactionDocumentId=?"
    "  and Name =? ";
inline constexpr char DiscountSumStatement[] =
    "select   sum(Amount) as Amount from AccountTransactions  where  AccountTransactionDocumentId=?"
    "  and Name =? ";
inline constexpr char CashTransaction[] = "Ödeme Hareketi [Nakit]";
inline constexpr char CardTransaction[] = "Ödeme Hareketi [Kredi Kartı]";
inline constexpr char DiscountTransaction[] = "İskonto";
inline constexpr char OrderLinesStatement[] = "select  * from Orders  where  TicketId=?";
inline constexpr char MenuItemStatement[] = "select * from MenuItems  where   Id=?";

// Item id and item name are cut to this many characters.
inline constexpr int TextLimit = 50;
// The longest ticket id taken from the ticket file (the restaurant program's
// ids are numbers of a few digits): a longer first line is refused, and is
// never read whole.
inline constexpr int TicketIdLimit = 64;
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

// Why an export wrote no receipt.
enum class Cause {
    TicketFileUnreadable,  // the ticket file is missing or cannot be read
    TicketFileEmpty,       // its first line names no ticket
    TicketIdTooLong,       // its first line is longer than any ticket id (TicketIdLimit)
    RestaurantUnreachable, // the restaurant database cannot be opened
    TicketUnreadable,      // the ticket's read failed
    TicketNotFound,        // no such ticket (yet)
    TotalUnreadable,       // the ticket's total is not a number
    PaymentsUnreadable,    // a read of its payment sums failed
    OrderLinesUnreadable,  // the read of its order lines failed
    StoreUnavailable,      // the local store cannot be opened or written
};

// One stable ASCII word per cause, for the log ("fis-bulunamadi"): a person
// greps for it.
QString causeName(Cause cause);

// The payment kind: 0 cash when total plus discount equals the cash sum,
// otherwise 1 card when it equals the card sum, otherwise 2 (split or
// anything else). Compared in kuruş (half away from zero), never as doubles:
// 20.30 + 4.90 is 25.20 exactly. An amount that is no number matches nothing.
int paymentKindOf(double total, double discount, double cash, double card);

// Where the ticket file is read again when it is missing or names no ticket
// (the restaurant program may be writing it just then): for this long.
inline constexpr int TicketFileRetryMs = 250;
// A ticket that is not in the restaurant database (yet: its transaction may
// still be open) is looked for again for this long.
inline constexpr int TicketRetryMs = 1000;

// What one export read and wrote.
struct Export
{
    QString ticketId;        // first line of the ticket file, trimmed
    QDateTime readAt;        // when the ticket file was read
    QString paymentDocument; // the ticket's TransactionDocument_Id
    double total = 0;
    double cash = 0;
    double card = 0;
    double discount = 0;
    int paymentKind = 0; // 0 cash, 1 card, 2 other (split)
    zelta::store::ReceiptHeader header;
    QList<zelta::store::ReceiptLine> lines; // the lines with a price, as written
    // The order code of the receipt written, or, for a repeat, of the earlier
    // equal receipt; nothing when nothing was written.
    std::optional<QString> orderCode;
    bool repeated = false; // an equal receipt was there: nothing written
    QDateTime earlierAt;   // for a repeat: when the ticket of the equal receipt was read (or it was written)
    // Why no receipt was written (ok() when one was written or repeated).
    zelta::Result<void, Cause> status;
    // Steps that failed without stopping the export, in the order they ran.
    QStringList notes;

    // Whether the console is to be started: a receipt was written.
    bool written() const { return status.ok() && orderCode && !repeated; }
};

// The ticket id: the first line of the ticket file, blanks removed at both
// ends. A file that is missing or empty is read again for TicketFileRetryMs
// (the restaurant program may be writing it just then).
Result<QString, Cause> readTicketId(const QString &ticketFile);

// Reads the ticket id from the ticket file, then opens `restaurant` (search,
// mode decision, open, with the ODBC driver the settings name), reads the
// ticket and appends its receipt once to the local store of
// places.applicationFolder, which is closed again before this returns. A
// missing local store is made. The restaurant connection stays open for the
// caller to close.
Export run(RestaurantDb &restaurant, const Places &places);
// The same with the ticket id read already (readTicketId).
// `readAt` is when the ticket file was read (kept with the receipt, and told
// with a repeat); now when invalid.
Export run(RestaurantDb &restaurant, const Places &places, const Result<QString, Cause> &ticketId,
           const QDateTime &readAt = QDateTime());

// Starts the console in `applicationFolder` with `gonder`, in that folder,
// minimised where the platform allows, without waiting for it. Fails when it
// is missing or could not be started.
Status startConsole(const QString &applicationFolder);

// Shows `title` and `reason` at the till, as the notice of a failed hand-over
// (the console in run mode `uyari`), unless the settings ask for no notice
// (uyarisuresi 0): true when the console was started for it, false when no
// notice was asked for. Fails like startConsole.
Result<bool> showAtTill(const QString &applicationFolder, const QString &title, const QString &reason);

} // namespace zelta::exporter
