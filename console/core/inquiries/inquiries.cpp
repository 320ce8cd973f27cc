/*
 * One-shot hand tools, each of which builds a single payment-service request with the session's
 * token, sends it through the session's client and returns only the answer box text. Sending an
 * order and the two lists go through logged; the order detail, the receipt print and the
 * transaction detail go through verbose. Every fetch and list is wrapped in mayBeGivenUp, but
 * sending an order and printing its receipt are not. Both lists use the same fixed period, and the
 * print and transaction tools use the header's sample constants, so no user input reaches them.
 */
#include "inquiries.h"

#include "paycell/service.h"
#include "session/consolesession.h"

namespace zelta::inquiries {
namespace {

// 2021-09-12 00:00 to 2023-09-12 23:59
const paycell::Period FixedPeriod{QDate(2021, 9, 12), QDate(2023, 9, 12)};

} // namespace

// `document` and `branchCode` are passed on to the request exactly as given.
QString sendOrder(ConsoleSession &session, const QString &document, const QString &branchCode)
{
    return session.client().logged(paycell::orderRequest(session.token(), document, branchCode)).answerBox;
}

QString printOrderReceipt(ConsoleSession &session)
{
    return session.client()
        .verbose(paycell::orderPrintRequest(session.token(), QLatin1String(SampleOrderCode),
                                            QLatin1String(SampleBranchCode), QLatin1String(SampleSerialNo)))
        .answerBox;
}

QString fetchOrder(ConsoleSession &session, const QString &orderCode)
{
    return session.client()
        .verbose(paycell::mayBeGivenUp(paycell::orderDetailRequest(session.token(), orderCode)))
        .answerBox;
}

QString listOrders(ConsoleSession &session)
{
    return session.client()
        .logged(paycell::mayBeGivenUp(paycell::orderListRequest(session.token(), FixedPeriod)))
        .answerBox;
}

QString listTransactions(ConsoleSession &session)
{
    return session.client()
        .logged(paycell::mayBeGivenUp(paycell::transactionListRequest(session.token(), FixedPeriod)))
        .answerBox;
}

QString fetchTransaction(ConsoleSession &session)
{
    return session.client()
        .verbose(paycell::mayBeGivenUp(
            paycell::transactionDetailRequest(session.token(), QLatin1String(SampleTransactionId))))
        .answerBox;
}

} // namespace zelta::inquiries
