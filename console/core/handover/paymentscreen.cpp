/*
 * Fetches a payment's result for an order code. It chooses the plain or the all-transactions
 * request, sends it through the session's logged client call, and returns that call's answer box
 * text.
 */
#include "paymentscreen.h"

#include "paycell/service.h"
#include "session/consolesession.h"

namespace zelta::handover {

QString fetchPaymentResult(ConsoleSession &session, const QString &orderCode, const QString &requestText,
                           bool allTransactions)
{
    const paycell::Request request = allTransactions
                                         ? paycell::paymentResultTransactionsRequest(session.token(), orderCode)
                                         : paycell::paymentResultRequest(session.token(), orderCode);
    return session.client().logged(request, requestText).answerBox;
}

} // namespace zelta::handover
