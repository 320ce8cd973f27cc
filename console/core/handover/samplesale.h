#pragma once

#include "store/store.h"

#include <QList>
#include <QString>

// ÖRNEK SATIŞ GÖNDER: a fixed sample receipt (one header, two lines) in the
// local store, so that the hand-over can be tried without the restaurant
// program. It sends nothing.
namespace zelta::handover {

struct SampleSaleResult
{
    QString orderCode; // the code written (or, when the store failed, the one built)
    bool written = false;
    QString storeError;
};

// `cash`: the sale kind "Nakit" is selected (payment method CASH, else CC).
SampleSaleResult writeSampleSale(const QString &appFolder, bool cash, const QString &serialText);

// The sample's two lines, as written.
QList<zelta::store::ReceiptLine> sampleSaleLines();

// `yazilimid` of a sample receipt and of its lines: no program of the
// restaurant writes it, so a sample is never taken for a sale.
inline constexpr char SampleSaleId[] = "ORNEK";

// `yazilimid` earlier versions wrote for a sample: a restaurant program may
// write it too, so such a receipt is a sample only with the sample's lines.
inline constexpr char EarlierSampleSaleId[] = "25";

// Whether a receipt of `yazilimid` `saleId` is a sample written by ÖRNEK SATIŞ GÖNDER: the one test
// every list uses to mark it. `sortedLineSkus`, the barcodes of its lines
// when the caller has them, also tell a sample of an earlier version.
bool isSampleSale(const QString &saleId, const QStringList &sortedLineSkus = {});

// The sample's total in kuruş (the sum of its lines).
qint64 sampleTotalKurus();

// The receipt writeSampleSale writes, as the store would read it back
// (without id and order code): its lines' sum is not written as a total, so
// SON SATIŞI GÖNDER sends it as an order and starts no payment.
zelta::store::StoredReceipt sampleReceipt(bool cash);

// The fixed sample barcodes of the two lines.
inline constexpr char SampleBarcode1[] = "8690000000011";
inline constexpr char SampleBarcode2[] = "8690000000028";

} // namespace zelta::handover
