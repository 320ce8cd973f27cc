/*
 * Builds the fixed sample sale and appends it to the local store as one receipt. sampleSaleLines
 * gives the two lines, sampleReceipt gives the header fields as the store reads them back, and
 * writeSampleSale joins both with the current time and the trimmed serial number. isSampleSale
 * recognises such receipts by their sale id; for the earlier id it also needs the two sample
 * barcodes.
 */
#include "samplesale.h"

#include "store/store.h"
#include "valueforms/valueforms.h"

namespace zelta::handover {

QList<zelta::store::ReceiptLine> sampleSaleLines()
{
    // Every line carries the sample's sale id, like the header does.
    auto line = [](const char *id, const char *barcode, const char *title, const char *price, const char *quantity,
                   const char *taxRate) {
        zelta::store::ReceiptLine l;
        l.productId = QLatin1String(id);
        l.sku = QLatin1String(barcode);
        l.title = QLatin1String(title);
        l.price = QLatin1String(price);
        l.quantity = QLatin1String(quantity);
        l.taxRate = QLatin1String(taxRate);
        l.saleId = QLatin1String(SampleSaleId);
        return l;
    };
    // Worked total: 1.45 × 2 = 2.90 and 1.12 × 3 = 3.36, which sampleTotalKurus sums to 626 kuruş
    // if kurusOf turns them into 290 and 336.
    return {line("1", SampleBarcode1, "ZELTA POS MARKET", "1.45", "2", "20"),
            line("2", SampleBarcode2, "ZOROZUVA RESTAURANT", "1.12", "3", "1")};
}

bool isSampleSale(const QString &saleId, const QStringList &sortedLineSkus)
{
    if (saleId == QLatin1String(SampleSaleId))
        return true;
    // The list must equal both barcodes in exactly this order, so callers pass them sorted. The
    // default empty list never matches, so the earlier id alone is not enough.
    return saleId == QLatin1String(EarlierSampleSaleId)
           && sortedLineSkus == QStringList{QLatin1String(SampleBarcode1), QLatin1String(SampleBarcode2)};
}

qint64 sampleTotalKurus()
{
    qint64 kurus = 0;
    const QList<zelta::store::ReceiptLine> lines = sampleSaleLines();
    for (const zelta::store::ReceiptLine &line : lines)
        kurus += zelta::valueforms::kurusOf(line.price.toDouble() * line.quantity.toDouble()).value_or(0);
    return kurus;
}

zelta::store::StoredReceipt sampleReceipt(bool cash)
{
    // No total and no payment parts, as the sample has always been written:
    // sent, it is an order without a payment start on the device.
    zelta::store::StoredReceipt r;
    r.paymentMethod = cash ? QStringLiteral("CASH") : QStringLiteral("CC");
    r.saleId = QLatin1String(SampleSaleId);
    return r;
}

SampleSaleResult writeSampleSale(const QString &appFolder, bool cash, const QString &serialText)
{
    const QDateTime now = QDateTime::currentDateTime();
    SampleSaleResult result;
    // This is built before the store opens, so the result has a code even on failure. A successful
    // append replaces it with the stored code.
    result.orderCode = zelta::valueforms::orderCode(now);

    zelta::store::ReceiptHeader header;
    header.orderDate = now;
    const zelta::store::StoredReceipt sample = sampleReceipt(cash);
    header.discountAmount = QStringLiteral("0");
    header.paymentMethod = sample.paymentMethod;
    header.serialNo = serialText.trimmed();
    header.saleId = sample.saleId;

    const QList<zelta::store::ReceiptLine> lines = sampleSaleLines();

    auto store = zelta::store::Store::open(appFolder);
    if (!store) {
        result.storeError = zelta::store::notOpenText(store.error());
        return result;
    }
    if (const zelta::store::StoreResult<QString> code = store->appendReceipt(header, lines)) {
        result.orderCode = *code;
        result.written = true;
    } else {
        result.storeError = code.error();
    }
    return result;
}

} // namespace zelta::handover
