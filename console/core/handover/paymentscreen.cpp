#include "paymentscreen.h"

#include "paymentbodies.h"
#include "session/consolesession.h"

namespace handover {

PaymentScreenResult startPaymentScreen(ConsoleSession &session, const QString &orderCode, const QString &serial)
{
    PaymentScreenResult result;
    result.requestText = paymentScreenBody(serial);
    result.answerBox = session.client()
                           .logged({"POST",
                                    QStringLiteral("/v1/payment/") + orderCode + QStringLiteral("/start"),
                                    {{"Authorization", paycell::PaycellClient::bearer(session.token())},
                                     {"Content-Type", "application/json"}},
                                    result.requestText},
                                   result.requestText)
                           .answerBox;
    return result;
}

QString fetchPaymentResult(ConsoleSession &session, const QString &orderCode, const QString &requestText,
                           bool allTransactions)
{
    const QString path = QStringLiteral("/v1/payment/") + orderCode
                         + (allTransactions ? QStringLiteral("/result-transactions") : QStringLiteral("/result"));
    return session.client()
        .logged({"GET",
                 path,
                 {{"Authorization", paycell::PaycellClient::bearer(session.token())},
                  {"Content-Type", "application/json"}},
                 std::nullopt},
                requestText)
        .answerBox;
}

} // namespace handover
