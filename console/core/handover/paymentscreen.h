#pragma once

#include <QString>

namespace zelta {
class ConsoleSession;
}

// Starting and following a payment by hand, for an order code typed or
// picked in `satisno`.
namespace zelta::handover {

struct PaymentScreenResult
{
    QString requestText; // the body, for the request text box
    QString answerBox;
};

// ÖDEME EKRANINA GEÇ: starts a single cash payment of the order on the
// device `serial`.
PaymentScreenResult startPaymentScreen(ConsoleSession &session, const QString &orderCode, const QString &serial);

// TAHSİLAT SONUCU GETİR (or, with allTransactions, TÜM TAHSİLAT SONUCU GETİR):
// the payment's result. `requestText` (what the request text box holds) is
// recorded as the last request text. Returns the answer box text.
QString fetchPaymentResult(ConsoleSession &session, const QString &orderCode, const QString &requestText,
                           bool allTransactions);

} // namespace zelta::handover
