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

// The fixed sample barcodes of the two lines.
inline constexpr char SampleBarcode1[] = "8690000000011";
inline constexpr char SampleBarcode2[] = "8690000000028";

} // namespace zelta::handover
