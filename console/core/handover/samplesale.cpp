#include "samplesale.h"

#include "store/store.h"
#include "valueforms/valueforms.h"

namespace zelta::handover {

QList<zelta::store::ReceiptLine> sampleSaleLines()
{
    auto line = [](const char *id, const char *barcode, const char *title, const char *price, const char *quantity,
                   const char *taxRate) {
        zelta::store::ReceiptLine l;
        l.productId = QLatin1String(id);
        l.sku = QLatin1String(barcode);
        l.title = QLatin1String(title);
        l.price = QLatin1String(price);
        l.quantity = QLatin1String(quantity);
        l.taxRate = QLatin1String(taxRate);
        l.saleId = QStringLiteral("25");
        return l;
    };
    return {line("1", SampleBarcode1, "ZELTA POS MARKET", "1.45", "2", "20"),
            line("2", SampleBarcode2, "ZOROZUVA RESTAURANT", "1.12", "3", "1")};
}

SampleSaleResult writeSampleSale(const QString &appFolder, bool cash, const QString &serialText)
{
    const QDateTime now = QDateTime::currentDateTime();
    SampleSaleResult result;
    result.orderCode = zelta::valueforms::orderCode(now);

    zelta::store::ReceiptHeader header;
    header.orderDate = now;
    header.discountAmount = QStringLiteral("0");
    header.paymentMethod = cash ? QStringLiteral("CASH") : QStringLiteral("CC");
    header.serialNo = serialText.trimmed();
    header.saleId = QStringLiteral("25");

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
