#include "paymentscreen.h"

#include "paycell/service.h"
#include "paymentbodies.h"
#include "session/consolesession.h"

namespace zelta::handover {

PaymentScreenResult startPaymentScreen(ConsoleSession &session, const QString &orderCode, const QString &serial)
{
    PaymentScreenResult result;
    result.requestText = paymentScreenBody(serial);
    result.answerBox =
        session.client()
            .logged(paycell::paymentStartRequest(session.token(), orderCode, result.requestText), result.requestText)
            .answerBox;
    return result;
}

QString fetchPaymentResult(ConsoleSession &session, const QString &orderCode, const QString &requestText,
                           bool allTransactions)
{
    const paycell::Request request = allTransactions
                                         ? paycell::paymentResultTransactionsRequest(session.token(), orderCode)
                                         : paycell::paymentResultRequest(session.token(), orderCode);
    return session.client().logged(request, requestText).answerBox;
}

} // namespace zelta::handover
