#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>

namespace zelta::sandbox {

// A request as the sandbox sees it, independent of the HTTP server.
struct Incoming
{
    QString method;       // "GET", "POST", ...
    QString path;         // percent-decoded, without the query
    QStringList segments; // the decoded path split at "/", without the leading empty one
    QString query;        // as received (still percent-encoded)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Every value of the header `name` (any letter case).
    QList<QByteArray> headerValues(const QByteArray &name) const;
};

// What the sandbox answers: a status and a JSON body.
struct Answer
{
    int status = 200;
    QByteArray body; // compact JSON
};

Answer jsonAnswer(int status, const QJsonValue &value);
Answer errorAnswer(int status, const QString &message);

// The stand-in payment service: credentials, issued tokens, the catalogue,
// the devices and whatever orders and payments it was sent, all in memory.
class Service
{
public:
    struct Options
    {
        QString apiKey = QStringLiteral("demo-api-key");
        QString secretKey = QStringLiteral("demo-secret-key");
        QString merchantId = QStringLiteral("demo-merchant");
        int tokenDays = 1;
        int productCount = 8;
    };

    explicit Service(const Options &options);

    Answer handle(const Incoming &request);

    // Called for every payment start: the device "shows" the payment.
    std::function<void(const QString &orderCode, const QString &method, const QString &amount, const QString &serialNo)>
        onPaymentStart;

private:
    using Args = QStringList;
    using Handler = Answer (Service::*)(const Incoming &, const Args &);
    struct Route
    {
        QString method;
        QStringList pattern; // path segments; "<>" takes any one segment as an argument
        Handler handler;
    };

    struct Order
    {
        QString code;
        QJsonObject body; // as sent
        double total = 0;
        QString status;
        QDateTime receivedAt;
        QDateTime orderDate; // "order_date" when readable, else receivedAt
    };

    struct Transaction
    {
        QString id; // also the payment id
        QString orderCode;
        QString serialNo;
        QJsonValue paymentType;
        QJsonValue paymentMethod;
        QJsonValue amount;
        QJsonValue installment;
        QString status; // WAITING, SUCCESS, FAILED
        QDateTime createdAt;
        QDateTime paidAt;

        QJsonObject toJson() const;
        double amountValue() const;
    };

    bool authorized(const Incoming &request) const;

    Answer authenticate(const Incoming &, const Args &);
    Answer devices(const Incoming &, const Args &);
    Answer deviceStatus(const Incoming &, const Args &);
    Answer categories(const Incoming &, const Args &);
    Answer addCategory(const Incoming &, const Args &);
    Answer products(const Incoming &, const Args &);
    Answer paymentTypes(const Incoming &, const Args &);
    Answer exemptionCodes(const Incoming &, const Args &);
    Answer createOrder(const Incoming &, const Args &);
    Answer listOrders(const Incoming &, const Args &);
    Answer order(const Incoming &, const Args &);
    Answer printOrder(const Incoming &, const Args &);
    Answer startPayment(const Incoming &, const Args &);
    Answer paymentResult(const Incoming &, const Args &);
    Answer paymentTransactions(const Incoming &, const Args &);
    Answer listTransactions(const Incoming &, const Args &);
    Answer transaction(const Incoming &, const Args &);

    Order *findOrder(const QString &code);

    Options m_options;
    QList<Route> m_routes;
    QSet<QString> m_tokens;
    QJsonArray m_devices;
    QJsonObject m_deviceStatus; // serial -> status object
    QJsonArray m_categories;
    int m_nextCategoryId = 0;
    QJsonArray m_products;
    QList<Order> m_orders;             // in the order they were first sent
    QList<Transaction> m_transactions; // samples first, then one per payment start
};

} // namespace zelta::sandbox
