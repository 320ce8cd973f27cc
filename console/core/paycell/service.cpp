/*
 * Builds each payment-service Request as plain data and sends nothing. Each request has a path
 * joined from literal segments and the caller's values as they stand, its headers in the order
 * they go out, and for a POST a JSON body built by concatenation. Helpers in the anonymous
 * namespace supply the header pairs and the period query. The mirror lists raise the answer limit
 * to MaxListAnswerBytes, and every other request keeps Request's default of 1 MiB, a time limit of
 * 0 (the client's) and no cancelling. The caller hands the result to PaycellClient to be
 * exchanged.
 */
#include "service.h"

#include "json/jsonreader.h"

#include <QUrl>

namespace zelta::paycell {
namespace {

// These two header pairs are shared. orderRequest and orderPrintRequest send JsonAccepted before
// JsonContent.
const Header JsonContent{"Content-Type", "application/json"};
const Header JsonAccepted{"accept", "application/json"};

Header authorization(const QByteArray &value)
{
    return {"Authorization", value};
}

// The branch code goes out as its UTF-8 bytes, untrimmed, so a code holding CR or LF makes the
// client fail the request unsent.
Header branchCodeHeader(const QString &branchCode)
{
    return {"branch_code", branchCode.toUtf8()};
}

// "?start_date=yyyy-MM-dd%2000%3A00&end_date=yyyy-MM-dd%2023%3A59"
QString periodQuery(const Period &period)
{
    // Each date and time text is percent-encoded whole, so the blank becomes %20 and the colon %3A
    // while the date's hyphens pass unchanged. An invalid QDate gives an empty date text, leaving
    // only the encoded time.
    auto encoded = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    return QStringLiteral("?start_date=") + encoded(period.first.toString(u"yyyy-MM-dd") + QStringLiteral(" 00:00"))
           + QStringLiteral("&end_date=") + encoded(period.last.toString(u"yyyy-MM-dd") + QStringLiteral(" 23:59"));
}

Request listRequest(const QString &token, const QString &path)
{
    // Only four fields are given, so the rest keep Request's defaults.
    return {"GET", path, {authorization(bearer(token))}, std::nullopt};
}

// One of the lists the local mirrors are filled from: a whole catalogue may
// come back, so its answer may be longer than any other.
Request mirrorListRequest(const QString &token, const QString &path)
{
    // Only the limit changes here; a caller can still wrap the result in mayBeGivenUp.
    Request request = listRequest(token, path);
    request.maxAnswerBytes = MaxListAnswerBytes;
    return request;
}

} // namespace

// The token is not trimmed, so any blanks around it end up in the header value.
QByteArray bearer(const QString &token)
{
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

QByteArray trimmedBearer(const QString &token)
{
    return QByteArrayLiteral("Bearer ") + token.trimmed().toUtf8();
}

// Each credential passes through json::quoted, so a quote or backslash inside a key cannot end its
// string early.
Request authenticationRequest(const Credentials &credentials)
{
    return {"POST",
            QStringLiteral("/v1/auth"),
            {JsonContent},
            QStringLiteral("{\"api_key\": ") + zelta::json::quoted(credentials.apiKey)
                + QStringLiteral(", \"secret_key\": ") + zelta::json::quoted(credentials.secretKey)
                + QStringLiteral(", \"merchant_id\": ") + zelta::json::quoted(credentials.merchantId)
                + QLatin1Char('}')};
}

// `document` goes in unchanged; nothing here checks that it is JSON.
Request orderRequest(const QString &token, const QString &document, const QString &branchCode)
{
    return {"POST",
            QStringLiteral("/v1/orders"),
            {authorization(bearer(token)), JsonAccepted, JsonContent, branchCodeHeader(branchCode)},
            document};
}

// The order code is inserted into the path as it stands, with no percent-encoding, and the same
// holds for the result and transaction paths below.
Request paymentStartRequest(const QString &token, const QString &orderCode, const QString &body)
{
    return {"POST",
            QStringLiteral("/v1/payment/") + orderCode + QStringLiteral("/start"),
            {authorization(bearer(token)), JsonContent},
            body};
}

// Sends a Content-Type header although the GET carries no body.
Request paymentResultRequest(const QString &token, const QString &orderCode)
{
    return {"GET",
            QStringLiteral("/v1/payment/") + orderCode + QStringLiteral("/result"),
            {authorization(bearer(token)), JsonContent},
            std::nullopt};
}

Request paymentResultTransactionsRequest(const QString &token, const QString &orderCode)
{
    return {"GET",
            QStringLiteral("/v1/payment/") + orderCode + QStringLiteral("/result-transactions"),
            {authorization(bearer(token)), JsonContent},
            std::nullopt};
}

// The five mirror lists differ only by path.
Request categoryListRequest(const QString &token)
{
    return mirrorListRequest(token, QStringLiteral("/v1/category"));
}

Request productListRequest(const QString &token)
{
    return mirrorListRequest(token, QStringLiteral("/v1/products"));
}

Request paymentTypeListRequest(const QString &token)
{
    return mirrorListRequest(token, QStringLiteral("/v1/parameters/payment-types"));
}

Request exemptionCodeListRequest(const QString &token)
{
    return mirrorListRequest(token, QStringLiteral("/v1/parameters/exemption-codes"));
}

Request deviceListRequest(const QString &token)
{
    return mirrorListRequest(token, QStringLiteral("/v1/pos"));
}

// Sends only the authorisation header, with no accept header.
Request deviceStatusRequest(const QString &token, const QString &serial)
{
    return {"GET", QStringLiteral("/v1/pos/status/") + serial, {authorization(bearer(token))}, std::nullopt};
}

// The same name is used for both code and name, and is_active and is_various are always true.
Request categoryAddRequest(const QString &token, const QString &name)
{
    return {"POST",
            QStringLiteral("/v1/category"),
            {authorization(bearer(token)), JsonContent},
            QStringLiteral("{\"code\": ") + zelta::json::quoted(name) + QStringLiteral(", \"name\": ")
                + zelta::json::quoted(name) + QStringLiteral(", \"is_active\": true, \"is_various\": true}")};
}

// Uses the trimmed token form and sends the same four headers in the same order as orderRequest.
Request orderPrintRequest(const QString &token, const QString &orderCode, const QString &branchCode,
                          const QString &serialNo)
{
    return {"POST",
            QStringLiteral("/v1/orders/") + orderCode + QStringLiteral("/print"),
            {authorization(trimmedBearer(token)), JsonAccepted, JsonContent, branchCodeHeader(branchCode)},
            QStringLiteral("{\"serial_no\":\"") + serialNo + QStringLiteral("\" }")};
}

Request orderDetailRequest(const QString &token, const QString &orderCode)
{
    return {"GET",
            QStringLiteral("/v1/orders/") + orderCode,
            {authorization(trimmedBearer(token)), JsonAccepted},
            std::nullopt};
}

// The period query follows the path directly, so this path must not already hold a '?'.
Request orderListRequest(const QString &token, const Period &period)
{
    return listRequest(token, QStringLiteral("/v1/orders") + periodQuery(period));
}

Request transactionListRequest(const QString &token, const Period &period)
{
    return listRequest(token, QStringLiteral("/v1/transactions") + periodQuery(period));
}

Request transactionDetailRequest(const QString &token, const QString &transactionId)
{
    return {"GET",
            QStringLiteral("/v1/transactions/") + transactionId,
            {authorization(trimmedBearer(token)), JsonAccepted},
            std::nullopt};
}

} // namespace zelta::paycell
