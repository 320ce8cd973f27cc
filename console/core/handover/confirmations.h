#pragma once

#include "handoverplan.h"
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
    QString warning;     // said first, in red ("" when none): paid, or a part may be on the device
    QString lead;        // what will happen, in a sentence or two
    QStringList steps;   // the requests that will go out, one per line
    QStringList figures; // "Sipariş: …", "Toplam: …", "Cihaz: …", one per line
    QString question = QStringLiteral("Onaylıyor musunuz?");
    // False for a plan that sends nothing: the box says why and offers no
    // EVET (HAYIR, in its place, closes it).
    bool canConfirm = true;

    // The warning, the lead, each step and figure and the question, one per
    // line.
    QString plainText() const;
};

// The question for `plan` (handoverplan.h) on the device `serial`: what the
// action is, why, exactly the requests of the plan, the sale's figures, what
// to look at on the device first; no EVET for an empty plan.
Confirmation planConfirmation(const HandoverPlan &plan, const QString &serial);

// SİPARİŞ GÖNDER: the text box `document` posted as an order, its order code
// and amount as far as the text says them.
Confirmation orderDocumentConfirmation(const QString &document);

// ÖRNEK SATIŞ GÖNDER: a sample receipt written into the store, which SON
// SATIŞI GÖNDER would then send as a real order; described as SON SATIŞI
// GÖNDER's question will then describe it.
Confirmation sampleSaleConfirmation(bool cash, const QString &serial);

// What the sample sale does, in the confirmation's own words, for the places
// that describe it before it is asked for (KURULUM's step).
QString sampleSaleLead();

// The result after ÖRNEK SATIŞ GÖNDER: what was written, or why not.
QString sampleSaleResultText(bool written, const QString &orderCode, const QString &storeError);

} // namespace zelta::handover
