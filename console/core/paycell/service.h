#pragma once

#include "paycellclient.h"

#include <QByteArray>
#include <QDate>
#include <QString>

// Every request the console makes to the payment service, one function per
// call: each names its path, its headers in the order they go out and its
// body. Nothing is sent here; the caller chooses how the request is
// exchanged (PaycellClient::send, logged or verbose) and what is recorded.
// Paths and header values are exactly what the service has always received:
// the only place where they are written.
namespace zelta::paycell {

struct Credentials
{
    QString apiKey;
    QString secretKey;
    QString merchantId;
};

// The authorisation header's value: "Bearer " followed by the token as it
// stands.
QByteArray bearer(const QString &token);
// "Bearer " followed by the token with blanks at both ends removed; only the
// order print, order detail and transaction detail tools send this form.
QByteArray trimmedBearer(const QString &token);

// Whole days: from `first` at 00:00 to `last` at 23:59.
struct Period
{
    QDate first;
    QDate last;
};

// Authentication: the three credentials as escaped JSON strings.
Request authenticationRequest(const Credentials &credentials);

// A new order: `document` as it stands, `branchCode` as the branch_code header.
Request orderRequest(const QString &token, const QString &document, const QString &branchCode);

// The start of a payment of order `orderCode` on a device named in `body`.
Request paymentStartRequest(const QString &token, const QString &orderCode, const QString &body);

// The result of the payment of order `orderCode`, and all its transactions.
Request paymentResultRequest(const QString &token, const QString &orderCode);
Request paymentResultTransactionsRequest(const QString &token, const QString &orderCode);

// The lists the local mirrors are filled from; their answers may be up to
// MaxListAnswerBytes long.
Request categoryListRequest(const QString &token);
Request productListRequest(const QString &token);
Request paymentTypeListRequest(const QString &token);
Request exemptionCodeListRequest(const QString &token);
Request deviceListRequest(const QString &token);

// `request`, which the person may give up while it waits (VAZGEÇ): for the
// reads whose loss costs nothing (a status, a list, an inquiry).
inline Request mayBeGivenUp(Request request)
{
    request.cancellable = true;
    return request;
}

// The status of the device `serial` (inserted as it stands).
Request deviceStatusRequest(const QString &token, const QString &serial);

// A new category whose code and name are both `name`, active and various.
Request categoryAddRequest(const QString &token, const QString &name);

// The information receipt of order `orderCode`, printed on device `serialNo`.
Request orderPrintRequest(const QString &token, const QString &orderCode, const QString &branchCode,
                          const QString &serialNo);

// One order, by its code as it stands.
Request orderDetailRequest(const QString &token, const QString &orderCode);

// The orders and the transactions of a period.
Request orderListRequest(const QString &token, const Period &period);
Request transactionListRequest(const QString &token, const Period &period);

// One transaction, by its id as it stands.
Request transactionDetailRequest(const QString &token, const QString &transactionId);

} // namespace zelta::paycell
