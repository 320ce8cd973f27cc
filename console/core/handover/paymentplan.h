#pragma once

#include <QList>
#include <QVariant>

// Which payments the device is asked to start for a receipt.
namespace zelta::handover {

enum class PaymentMethod { Cash, Card }; // "CASH", "CC" on the wire

struct PaymentStart
{
    PaymentMethod method = PaymentMethod::Cash;
    bool partial = false; // false: a single payment, the service takes the whole order
    qint64 kurus = 0;     // the amount taken: the part's, or the total's for a single payment

    friend bool operator==(const PaymentStart &, const PaymentStart &) = default;
};

// The payment starts for a receipt's stored total, cash part and card part,
// in the order they are started. All amounts are compared in kuruş (see
// zelta::valueforms::kurusOf), never as doubles.
//
// - A total that is not a number: no start.
// - A part that is not a number, is 0 or is negative is never started; it
//   counts as 0 below (a device takes no negative amount).
// - Both parts 0 (a ticket paid wholly by another means): no start.
// - Exactly one part not 0: that part alone; a single payment of its method
//   when it is at least the total (a discounted ticket: total 90, cash 100),
//   otherwise a partial payment of the part's amount.
// - Both parts not 0: a split (the cash part, then the card part) when both
//   differ from the total; a single CC payment when only the cash part
//   differs; a single CASH payment otherwise (the cash part is the total).
//   A split whose parts add up to more than the total never puts more than
//   the total on the device: the card part is at most the total, and the
//   cash part gives back the excess (change handed back: total 60, cash 40,
//   card 50 start cash 10 and card 50; card 70 starts one CC payment).
QList<PaymentStart> paymentPlan(const QVariant &total, const QVariant &cash, const QVariant &card);

// By how many kuruş a split's parts exceed the total (0 when they do not,
// for a single payment, or when the total is not a number): the change the
// cash part gives back, which the device is not asked for.
qint64 excessOverTotal(const QVariant &total, const QVariant &cash, const QVariant &card);

} // namespace zelta::handover
