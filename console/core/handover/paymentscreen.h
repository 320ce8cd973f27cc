#pragma once

#include <QString>

namespace zelta {
class ConsoleSession;
}

// Following a payment by hand, for an order code typed or picked in
// `satisno` (ÖDEME EKRANINA GEÇ starts one through its plan: handoverplan.h).
namespace zelta::handover {

// TAHSİLAT SONUCU GETİR (or, with allTransactions, TÜM TAHSİLAT SONUCU GETİR):
// the payment's result. `requestText` (what the request text box holds) is
// recorded as the last request text. Returns the answer box text.
QString fetchPaymentResult(ConsoleSession &session, const QString &orderCode, const QString &requestText,
                           bool allTransactions);

} // namespace zelta::handover
