#pragma once

#include "paymentplan.h"

#include <QString>

// The payment-start bodies, one line each, the serial number inserted as it
// stands (escaped as JSON string content).
namespace zelta::handover {

// One payment of the whole order with method "CASH" or "CC" (the total the
// device takes is the order's; the body carries the fixed 1.1).
QString singlePaymentBody(const QString &serial, const QString &method);

// The cash part of a split payment (asks for the invoice) and the card part.
QString cashPartBody(const QString &serial, const QString &amountText);
QString cardPartBody(const QString &serial, const QString &amountText);

// The body of one planned start: a single payment of its method, or the
// cash part or card part body with its amount.
QString paymentStartBody(const PaymentStart &start, const QString &serial);

// The payment screen started by hand: a single cash payment.
QString paymentScreenBody(const QString &serial);

} // namespace zelta::handover
