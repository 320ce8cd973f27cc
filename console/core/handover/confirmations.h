#pragma once

#include "pendingsales.h"
#include "result.h"
#include "store/store.h"

#include <QString>
#include <QStringList>

#include <optional>

// The questions the cashier answers with EVET or HAYIR before anything that
// sends a sale or starts a payment by hand: what will happen, then the
// figures that say which sale and how much (each on a line of its own, for
// the box to show large), then the question. A payment is never one tap
// away.
namespace zelta::handover {

struct Confirmation
{
    QString lead;        // what will happen, in a sentence or two
    QStringList figures; // "Sipariş: …", "Toplam: …", "Cihaz: …", one per line
    QString question = QStringLiteral("Onaylıyor musunuz?");

    // The lead, each figure and the question, one per line.
    QString plainText() const;
};

// GÖNDER and YALNIZ ÖDEME BAŞLAT of the pending sales, on the device `serial`.
Confirmation pendingSaleConfirmation(const PendingSale &sale, PendingAction action, const QString &serial);

// SON SATIŞI GÖNDER VE ÖDEME EKRANI: the receipt sendLastSale would take now
// (its id in `receiptId`, for SendInputs::confirmedReceiptId), sent to the
// device `serial`. Nothing when no receipt waits: the send then says so.
struct LastSaleQuestion
{
    qint64 receiptId = 0;
    Confirmation confirmation;
};
Result<std::optional<LastSaleQuestion>> lastSaleConfirmation(const QString &appFolder, const QString &serial);

// ÖDEME EKRANINA GEÇ: a cash payment of the whole order `orderCode` on the
// device `serial`; the amount is the store's when it holds the order.
Result<Confirmation> paymentScreenConfirmation(const QString &appFolder, const QString &orderCode,
                                               const QString &serial);

// SİPARİŞ GÖNDER: the text box `document` posted as an order, its order code
// and amount as far as the text says them.
Confirmation orderDocumentConfirmation(const QString &document);

// ÖRNEK SATIŞ GÖNDER: a sample receipt written into the store, which SON
// SATIŞI GÖNDER would then send as a real order.
Confirmation sampleSaleConfirmation(bool cash, const QString &serial);

} // namespace zelta::handover
