#include "inquiries.h"

#include "session/consolesession.h"

namespace inquiries {
namespace {

QByteArray bearer(ConsoleSession &session, bool trimmed)
{
    return paycell::PaycellClient::bearer(session.token(), trimmed);
}

} // namespace

QString sendOrder(ConsoleSession &session, const QString &document, const QString &branchCode)
{
    return session.client()
        .logged({"POST",
                 QStringLiteral("/v1/orders"),
                 {{"Authorization", bearer(session, false)},
                  {"accept", "application/json"},
                  {"Content-Type", "application/json"},
                  {"branch_code", branchCode.toUtf8()}},
                 document})
        .answerBox;
}

QString printOrderReceipt(ConsoleSession &session)
{
    return session.client()
        .verbose({"POST",
                  QStringLiteral("/v1/orders/%1/print").arg(QLatin1String(SampleOrderCode)),
                  {{"Authorization", bearer(session, true)},
                   {"accept", "application/json"},
                   {"Content-Type", "application/json"},
                   {"branch_code", SampleBranchCode}},
                  QStringLiteral("{\"serial_no\":\"%1\" }").arg(QLatin1String(SampleSerialNo))})
        .answerBox;
}

QString fetchOrder(ConsoleSession &session, const QString &orderCode)
{
    return session.client()
        .verbose({"GET",
                  QStringLiteral("/v1/orders/") + orderCode,
                  {{"Authorization", bearer(session, true)}, {"accept", "application/json"}},
                  {}})
        .answerBox;
}

QString listOrders(ConsoleSession &session)
{
    return session.client()
        .logged({"GET",
                 QStringLiteral("/v1/orders") + QLatin1String(FixedPeriodQuery),
                 {{"Authorization", bearer(session, false)}},
                 {}})
        .answerBox;
}

QString listTransactions(ConsoleSession &session)
{
    return session.client()
        .logged({"GET",
                 QStringLiteral("/v1/transactions") + QLatin1String(FixedPeriodQuery),
                 {{"Authorization", bearer(session, false)}},
                 {}})
        .answerBox;
}

QString fetchTransaction(ConsoleSession &session)
{
    return session.client()
        .verbose({"GET",
                  QStringLiteral("/v1/transactions/") + QLatin1String(SampleTransactionId),
                  {{"Authorization", bearer(session, true)}, {"accept", "application/json"}},
                  {}})
        .answerBox;
}

} // namespace inquiries
