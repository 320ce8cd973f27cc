#include "schema.h"

namespace zelta::store::schema {

namespace {

constexpr Column ReceiptColumns[] = {
    {"id", KeyType}, // the row's own key, in the order rows are added
    {"order_code", TextType},
    {"special_code", TextType},
    {"group_code", TextType},
    {"order_date", TextType}, // zelta::valueforms::StoredDateTimeFormat, sorts as it reads
    {"discount_amount", NumberType},
    {"note", TextType},
    {"Code", TextType},
    {"Name", TextType},
    {"phone", TextType},
    {"email", TextType},
    {"address", TextType},
    {"city", TextType},
    {"district", TextType},
    {"identity", TextType},
    {"tax_office", TextType},
    {"payment_type", TextType},
    {"payment_method", TextType},
    {"installment", TextType}, // text or number
    {"serial_no", TextType},
    {"yazilimid", TextType},
    {"gonderildimi", TextType}, // "0" waiting, "1" sent, "hata" failed
    {"toplam", NumberType},
    {"indirim", NumberType},
    {"geneltoplam", NumberType},
    {"nakit", NumberType},
    {"POS", NumberType},
    {"gidencevap", TextType},
    {"gelencevap", TextType},
    {"odemegiden", TextType},
    {"odemegelen", TextType},
    {"odemegiden2", TextType},
    {"odemegelen2", TextType},
    // When the writer read the sale (the exporter: its ticket file), to the
    // millisecond (zelta::valueforms::StoredMomentFormat); empty when unknown.
    {"okunmazamani", TextType},
};

constexpr Column ReceiptLineColumns[] = {
    {"id", KeyType},
    {"order_code", TextType},
    {"urun_id", TextType},
    {"sku", TextType},
    {"Title", TextType},
    {"vat_include", FlagType},
    {"price", NumberType},
    {"quantity", NumberType},
    {"tax_rate", NumberType},
    {"unit", TextType},
    {"product_type", TextType},
    {"discount_type", TextType},
    {"discount_value", TextType}, // text or number
    {"Description", TextType},
    {"category_code", TextType},
    {"category_name", TextType},
    {"exemption_code", TextType},
    {"yazilimid", TextType},
};

// The send journal: one row per request of a hand-over (each attempt of the
// order, each query for it, each payment start), written and committed
// before the request goes out and closed with its answer. A row without
// `bitis` belongs to a send that is running or was cut off.
constexpr Column JournalColumns[] = {
    {"id", KeyType},          {"fis_id", IntegerType}, // the receipt's `id`
    {"order_code", TextType},                          // as the request used it
    {"adim", TextType},                                // "siparis", "siparissorgu", "odeme1", "odeme2"
    {"deneme", IntegerType},                           // 1 for the first request of the step in a send, then 2, 3, ...
    {"giden", TextType},                               // the request body ("" for a query)
    {"baslangic", TextType},                           // when the row was written, JournalMomentFormat (journal.h)
    {"durum", TextType}, // NULL while open; the HTTP status, "gitmedi", "cevapsiz" or "yarida"
    {"cevap", TextType}, // the answer body on 200, otherwise the error line
    {"bitis", TextType}, // when the row was closed; NULL while open
};

// The payment results: one row per answer of the payment service to
// GET /v1/payment/<order code>/result, asked from the day's sales. Rows are
// only ever added; a receipt's newest row is its result.
constexpr Column PaymentResultColumns[] = {
    {"id", KeyType},           {"fis_id", IntegerType}, // the receipt's `id`
    {"order_code", TextType},                           // as the request used it
    {"durum", TextType},       // the HTTP status, or "gitmedi" / "cevapsiz" when no answer came
    {"cevap", TextType},       // the answer's body, or the error line when no answer came
    {"sorguzamani", TextType}, // when the request went out, JournalMomentFormat (journal.h)
};

constexpr AnswerKind Plain = AnswerKind::Plain;
constexpr AnswerKind Flag = AnswerKind::Flag;

// kategori ← the category list
constexpr Column CategoryColumns[] = {
    {"kategori_id", UnconvertedType, "id", Plain}, {"Code", UnconvertedType, "code", Plain},
    {"ad", UnconvertedType, "name", Plain},        {"is_active", FlagType, "is_available", Flag},
    {"is_various", FlagType, "is_various", Flag},
};

// urun ← the product list
constexpr Column ProductColumns[] = {
    {"urun_id", UnconvertedType, "id", Plain},
    {"Code", UnconvertedType, "code", Plain},
    {"Title", UnconvertedType, "title", Plain},
    {"sku", UnconvertedType, "sku", Plain},
    {"Description", UnconvertedType, "description", Plain},
    {"unit", UnconvertedType, "unit", Plain},
    {"product_type", UnconvertedType, "product_type", Plain},
    {"tax_rate", UnconvertedType, "tax_rate", Plain},
    {"is_active", FlagType, "is_available", Flag},
    {"purchase_price", UnconvertedType, "purchase_price", Plain},
    {"price", UnconvertedType, "price", Plain},
    {"price_1", UnconvertedType, "price_1", Plain},
    {"price_2", UnconvertedType, "price_2", Plain},
    {"price_with_tax", UnconvertedType, "price_with_tax", Plain},
    {"stock_alert", UnconvertedType, "stock_alert", Plain},
    {"stock", UnconvertedType, "stock", Plain},
    {"is_weighed", FlagType, "is_weighed", Flag},
    {"is_various", FlagType, "is_various", Flag},
};

// tahsilattipi ← the payment type list
constexpr Column PaymentTypeColumns[] = {
    {"Code", UnconvertedType, "code", Plain},         {"Title", UnconvertedType, "title", Plain},
    {"Image", UnconvertedType, "image", Plain},       {"methods", UnconvertedType, "methods", Plain},
    {"is_available", FlagType, "is_available", Flag},
};

// muafiyet ← the exemption code list
constexpr Column ExemptionCodeColumns[] = {
    {"Code", UnconvertedType, "code", Plain},
    {"Title", UnconvertedType, "title", Plain},
    {"Type", UnconvertedType, "type", Plain},
};

// pos ← the device list
constexpr Column DeviceColumns[] = {
    {"pos_id", UnconvertedType, "id", Plain},
    {"Title", UnconvertedType, "title", Plain},
    {"terminal_id", UnconvertedType, "terminal_id", Plain},
    {"serial_no", UnconvertedType, "serial_no", Plain},
    {"Status", UnconvertedType, "status", Plain},
    {"Mode", UnconvertedType, "mode", Plain},
    {"branch_id", UnconvertedType, "branch_id", Plain},
    {"branch_code", UnconvertedType, "branch_code", Plain},
    {"branch_name", UnconvertedType, "branch_name", Plain},
    {"created_at", UnconvertedType, "created_at", Plain},
};

const Table Tables[] = {
    {ReceiptsTable, ReceiptColumns},          {ReceiptLinesTable, ReceiptLineColumns},
    {JournalTable, JournalColumns},           {"kategori", CategoryColumns, true},
    {"urun", ProductColumns, true},           {"tahsilattipi", PaymentTypeColumns, true},
    {"muafiyet", ExemptionCodeColumns, true}, {"pos", DeviceColumns, true},
    {"tahsilatsonucu", PaymentResultColumns},
};

const Index Indexes[] = {
    // the newest unsent receipt
    {"fis_gonderildimi_id", ReceiptsTable, R"("gonderildimi", "id")"},
    // the receipts of one sale (whether a receipt repeats one just written)
    {"fis_yazilimid_id", ReceiptsTable, R"("yazilimid", "id")"},
    // whether an order code is taken
    {"fis_order_code", ReceiptsTable, R"("order_code")"},
    // the lines of a receipt
    {"fisdetayi_order_code", ReceiptLinesTable, R"("order_code")"},
    // the receipts of a period (the pending sales)
    {"fis_order_date", ReceiptsTable, R"("order_date")"},
    // the journal of a receipt
    {"gonderimgunlugu_fis_id", JournalTable, R"("fis_id", "id")"},
    // the newest payment result of a receipt
    {"tahsilatsonucu_fis_id", "tahsilatsonucu", R"("fis_id", "id")"},
};

} // namespace

std::span<const Table> tables()
{
    return Tables;
}

std::span<const Index> indexes()
{
    return Indexes;
}

const Table *findTable(QStringView name)
{
    for (const Table &candidate : Tables) {
        if (name.compare(QLatin1String(candidate.name), Qt::CaseInsensitive) == 0)
            return &candidate;
    }
    return nullptr;
}

const Table &table(const char *name)
{
    const Table *found = findTable(QString::fromLatin1(name));
    Q_ASSERT(found);
    return *found;
}

const Column *findColumn(const Table &table, QStringView name)
{
    for (const Column &column : table.columns) {
        if (name.compare(QLatin1String(column.name), Qt::CaseInsensitive) == 0)
            return &column;
    }
    return nullptr;
}

qsizetype columnIndex(const Table &table, const char *name)
{
    for (qsizetype i = 0; i < qsizetype(table.columns.size()); ++i) {
        if (qstrcmp(table.columns[i].name, name) == 0)
            return i;
    }
    return -1;
}

QStringList mirrorTableNames()
{
    QStringList names;
    for (const Table &candidate : Tables) {
        if (candidate.mirror)
            names << QLatin1String(candidate.name);
    }
    return names;
}

QStringList columnNames(const Table &table)
{
    QStringList names;
    for (const Column &column : table.columns)
        names << QLatin1String(column.name);
    return names;
}

QString quoted(const char *identifier)
{
    return QLatin1Char('"') + QLatin1String(identifier) + QLatin1Char('"');
}

} // namespace zelta::store::schema
