#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The local store: the hand-over queue of receipts (tables `fis` and
// `fisdetayi`) and the mirrors of what the payment service lists (`kategori`,
// `urun`, `tahsilattipi`, `muafiyet`, `pos`), in one SQLite database file,
// `Paycell.mdb`, in the application folder. The console and the exporter open
// it at the same time; every access goes through the named operations below.

// A receipt header as a writer hands it to the store. Amounts are numbers (or
// numeric text); a null QVariant leaves the column without a value.
struct ReceiptHeader
{
    QDateTime orderDate;        // the moment the receipt is written
    QVariant discountAmount;    // `discount_amount`
    QString paymentType = QStringLiteral("POS");
    QString paymentMethod;      // "CASH" or "CC"
    QVariant installment = QStringLiteral("0");
    QString serialNo;           // stored trimmed
    QString yazilimid;          // id of the sale in the program that made it
    QVariant toplam;            // total
    QVariant indirim;           // discount total
    QVariant geneltoplam;       // total plus discount
    QVariant nakit;             // cash part
    QVariant pos;               // card part (column `POS`)
};

// A receipt line as a writer hands it to the store.
struct ReceiptLine
{
    QString urunId;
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
    QString yazilimid;
};

// What the store hands back for a receipt header (the newest unsent one).
struct StoredReceipt
{
    qint64 id = 0;
    QString orderCode;          // as stored (the hand-over uses it untrimmed)
    QDateTime orderDate;        // invalid when the column holds no date
    QString paymentMethod;
    QVariant toplam;
    QVariant indirim;
    QVariant nakit;
    QVariant pos;
};

// A stored receipt line, with every column as stored.
struct StoredLine
{
    QVariant urunId;
    QVariant sku;
    QVariant title;
    QVariant price;
    QVariant quantity;
    QVariant taxRate;
    QVariant unit;
};

// What the hand-over writes back into a sent receipt.
struct SendOutcome
{
    QString gidencevap;         // the order document as sent
    QString gelencevap;         // the answer (or error line) of the order request
    QString odemegiden;         // first payment-start body
    QString odemegelen;         // its result text
    QString odemegiden2;        // second payment-start body (split payments)
    QString odemegelen2;        // its result text
    QString gonderildimi;       // "1" or "hata"
};

class LocalStore
{
public:
    // Opens (and, when absent, creates) `Paycell.mdb` in `folder`. Check
    // isOpen() / errorText() before use. A file of that name that is not a
    // SQLite database is never written to: the store reports an error.
    explicit LocalStore(const QString &folder);
    ~LocalStore();

    LocalStore(const LocalStore &) = delete;
    LocalStore &operator=(const LocalStore &) = delete;

    bool isOpen() const;
    // The last error, empty when the last operation succeeded.
    QString errorText() const;
    QString filePath() const;

    // Appends one receipt (header and lines) in one transaction, all rows with
    // one order code of its own: the code of the header's `orderDate`, or, when
    // that code is taken already, that of the next free second. Returns the
    // order code written, or nothing on failure (then nothing was written).
    std::optional<QString> appendReceipt(const ReceiptHeader &header, const QList<ReceiptLine> &lines);

    // The newest receipt in send state "0" (the highest `id`); nothing when
    // there is none or on failure (see errorText()).
    std::optional<StoredReceipt> newestUnsentReceipt();

    // The lines whose `order_code` equals `orderCode` with blanks removed at
    // both ends, in the order they were written.
    QList<StoredLine> receiptLines(const QString &orderCode);

    // Writes the six exchange columns and `gonderildimi` (each trimmed) into
    // the receipt with `id`.
    bool writeSendOutcome(qint64 id, const SendOutcome &outcome);

    // Replaces the rows of a mirror table in one transaction: on any failure
    // the old rows stay. `columns` are column names of the table; each row
    // holds one value per column (a null QVariant leaves the column empty).
    bool replaceMirror(const QString &table, const QStringList &columns, const QList<QVariantList> &rows);

    // The names of the mirror tables.
    static QStringList mirrorTables();

private:
    struct Private;
    Private *d;
};
