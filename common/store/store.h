#pragma once

#include "daysales.h"
#include "journal.h"
#include "result.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

// The local store: the hand-over queue of receipts (tables `fis` and
// `fisdetayi`) and the mirrors of what the payment service lists (`kategori`,
// `urun`, `tahsilattipi`, `muafiyet`, `pos`), in one SQLite database file,
// `Paycell.mdb`, in the application folder. The console and the exporter open
// it at the same time; every access goes through the named operations below.
// Its tables and columns are described in schema.h.
namespace zelta::store {

// Why a store operation failed, where a caller may act on it.
enum class ErrorKind {
    Failed,      // anything else
    ForeignFile, // a file of the store's name that is not a SQLite database
    Busy,        // another program held the write lock for too long
    Io,          // the disk or the file refused: full, read-only, unreadable
    NotFound,    // no receipt with the id asked for
    Rejected,    // the request itself is wrong (no such mirror table or column, no order date)
};

template <typename T>
using StoreResult = zelta::Result<T, ErrorKind>;
using StoreStatus = zelta::Result<void, ErrorKind>;

// A receipt header as a writer hands it to the store. Amounts are numbers (or
// numeric text); a null QVariant leaves the column without a value.
struct ReceiptHeader
{
    QDateTime orderDate;     // the moment the receipt is written
    QDateTime readAt;        // `okunmazamani`: when the writer read the sale; invalid when unknown
    QVariant discountAmount; // `discount_amount`
    QString paymentType = QStringLiteral("POS");
    QString paymentMethod; // "CASH" or "CC"
    QVariant installment = QStringLiteral("0");
    QString serialNo;       // stored trimmed
    QString saleId;         // `yazilimid`: id of the sale in the program that made it
    QVariant total;         // `toplam`
    QVariant discountTotal; // `indirim`
    QVariant grandTotal;    // `geneltoplam`: total plus discount
    QVariant cash;          // `nakit`: cash part
    QVariant card;          // `POS`: card part
};

// A receipt line as a writer hands it to the store.
struct ReceiptLine
{
    QString productId; // `urun_id`
    QString sku;
    QString title;
    bool vatInclude = true;
    QVariant price;
    QVariant quantity;
    QVariant taxRate;
    QString unit = QStringLiteral("ADET");
    QString productType = QStringLiteral("PHYSICALLY");
    QString discountType;
    QVariant discountValue = QStringLiteral("0");
    QString description;
    QString categoryCode;
    QString categoryName;
    QString exemptionCode;
    QString saleId; // `yazilimid`
};

// What the hand-over writes back into a sent receipt.
struct SendOutcome
{
    QString orderRequest;    // `gidencevap`: the order document as sent
    QString orderAnswer;     // `gelencevap`: the answer (or error line) of the order request
    QString paymentRequest;  // `odemegiden`: first payment-start body
    QString paymentAnswer;   // `odemegelen`: its result text
    QString paymentRequest2; // `odemegiden2`: second payment-start body (split payments)
    QString paymentAnswer2;  // `odemegelen2`: its result text
    QString sendState;       // `gonderildimi`: "1" or "hata"
};

// What the store hands back for a receipt header.
struct StoredReceipt
{
    qint64 id = 0;
    QString orderCode;   // as stored (the hand-over uses it untrimmed)
    QDateTime orderDate; // invalid when the column holds no date
    QString paymentMethod;
    QVariant total;         // `toplam`
    QVariant discountTotal; // `indirim`
    QVariant cash;          // `nakit`
    QVariant card;          // `POS`
    SendOutcome written;    // the exchange columns and `gonderildimi` as they stand
    QString saleId;         // `yazilimid`: the sale's id in the program that wrote it
};

// A stored receipt line, with every column as stored.
struct StoredLine
{
    QVariant productId; // `urun_id`
    QVariant sku;
    QVariant title;
    QVariant price;
    QVariant quantity;
    QVariant taxRate;
    QVariant unit;
};

// How long a receipt guards against being written again (appendReceiptOnce).
inline constexpr std::chrono::seconds RepeatWindow{600};

// What appendReceiptOnce did.
struct OnceOutcome
{
    // The order code written, or, for a repeat, that of the earlier receipt.
    QString orderCode;
    // An equal receipt was there already: nothing was written.
    bool repeated = false;
    // For a repeat: the earlier receipt's `order_date`.
    QDateTime earlierAt;
};

// A receipt of the day with what the day's list needs to say about it
// (Store::daySales). Reading the day changes nothing.
struct DayReceipt
{
    StoredReceipt receipt;               // its exchange documents are not read: `gidencevap` is empty, and
                                         // `odemegiden`/`odemegiden2` hold "1" when a body was sent
    QList<JournalEntry> journal;         // oldest first, without the bodies sent
    std::optional<PaymentResult> result; // the newest stored answer, if the service was asked
};

class Store
{
public:
    // Opens (and, when absent, creates) `Paycell.mdb` in `folder` and brings it
    // to the schema (missing tables, columns and indexes are added; nothing
    // is written to a complete file). A file it creates is readable and
    // writable by its owner only (POSIX).
    //
    // A file of that name that is not a SQLite database (the Access database
    // of the program this one replaced), or a SQLite database whose `fis` or
    // `fisdetayi` lacks the key columns every store had (`order_code`, and
    // `id` and `gonderildimi` of `fis`), is never written to, nor deleted: it
    // is moved aside to `Paycell.mdb.eski-YYYYMMDD-HHMMSS` (local time), a new
    // store is created in its place, and the move is logged. The console and
    // the exporter may meet the file at the same time: one of them moves it,
    // the other opens the new store. A folder of that name, or a file that
    // cannot be moved, gives the kind ForeignFile.
    static StoreResult<Store> open(const QString &folder);

    Store(Store &&other) noexcept;
    Store &operator=(Store &&other) noexcept;
    ~Store();

    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    QString filePath() const;

    // Appends one receipt (header and lines) in one transaction, all rows with
    // one order code of its own: the code of the header's `orderDate`, or, when
    // that code is taken already, that of the next free second. Returns the
    // order code written; on failure nothing was written.
    StoreResult<QString> appendReceipt(const ReceiptHeader &header, const QList<ReceiptLine> &lines);

    // appendReceipt, unless the store holds an equal receipt written less than
    // `window` before the header's order date: the same `yazilimid` and the
    // same `toplam`, `indirim`, `nakit` and `POS`, compared in kuruş. Then
    // nothing is written and the outcome names the earlier receipt. The look
    // and the write are one transaction, so two programs that write the same
    // receipt at once write it once. A sale closed again later, or with other
    // amounts, is a new receipt.
    StoreResult<OnceOutcome> appendReceiptOnce(const ReceiptHeader &header, const QList<ReceiptLine> &lines,
                                               std::chrono::seconds window = RepeatWindow);

    // The newest receipt in send state "0" (the highest `id`); nothing when
    // there is none.
    StoreResult<std::optional<StoredReceipt>> newestUnsentReceipt();

    // The lines whose `order_code` equals `orderCode` with blanks removed at
    // both ends, in the order they were written.
    StoreResult<QList<StoredLine>> receiptLines(const QString &orderCode);

    // The newest receipt whose `order_code` is `orderCode` (blanks around
    // either ignored); nothing when there is none.
    StoreResult<std::optional<StoredReceipt>> newestReceiptWithOrderCode(const QString &orderCode);

    // The receipt with `id`; nothing when there is none.
    StoreResult<std::optional<StoredReceipt>> receipt(qint64 id);

    // The highest receipt `id` (0 for an empty store).
    StoreResult<qint64> newestReceiptId();

    // Writes the six exchange columns and `gonderildimi` (each trimmed) into
    // the receipt with `id`; NotFound when there is none.
    StoreStatus writeSendOutcome(qint64 id, const SendOutcome &outcome);

    // The send journal (see journal.h).
    //
    // Writes a new open row and commits it: the caller sends the request
    // only after this returned its row id. `closeFirst` (the rows of the
    // answers before) are closed in the same transaction, so that two
    // requests in a row are one commit apart.
    StoreResult<qint64> openJournalEntry(const JournalStart &start, const QList<JournalClose> &closeFirst = {});
    // Closes open rows with their answers, in one transaction. A row that is
    // closed already stays as it is.
    StoreStatus closeJournalEntries(const QList<JournalClose> &closes);
    // The end of a hand-over: closes the rows given and writes the receipt's
    // outcome as writeSendOutcome does, in one transaction (both or
    // neither).
    StoreStatus finishSend(qint64 id, const SendOutcome &outcome, const QList<JournalClose> &closes);
    // The journal rows of the receipt with `id`, oldest first.
    StoreResult<QList<JournalEntry>> journal(qint64 id);

    // The newest row of the send journal, whichever console wrote it
    // (without its body); nothing before the first hand-over.
    StoreResult<std::optional<JournalEntry>> newestJournalEntry();
    // The receipts written at or after `since` that `filter` names, newest
    // first.
    StoreResult<QList<StoredReceipt>> receiptsToReview(const QDateTime &since, const ReviewFilter &filter);

    // The day's receipts (see daysales.h).
    //
    // Every receipt whose `order_date` falls on `day` (local time), newest
    // first, each with its journal rows (without their bodies) and its newest
    // stored payment result; one query.
    StoreResult<QList<DayReceipt>> daySales(const QDate &day);
    // Appends one answer of the payment service to `tahsilatsonucu`.
    StoreStatus writePaymentResult(const PaymentResult &result);

    // Replaces the rows of a mirror table in one transaction: on any failure
    // the old rows stay. `columns` are column names of the table; each row
    // holds one value per column (a null QVariant leaves the column empty).
    StoreStatus replaceMirror(const QString &table, const QStringList &columns, const QList<QVariantList> &rows);

    // The names of the mirror tables.
    static QStringList mirrorTables();

private:
    struct Private;
    explicit Store(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// The line the console shows when the store would not open, for the reason
// open() gave.
QString notOpenText(const QString &reason);

} // namespace zelta::store
