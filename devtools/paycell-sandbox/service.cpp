/*
 * Answers the payment API from state held in memory: issued tokens, fixed devices, categories,
 * products and payment types, plus orders and transactions added by requests. handle checks the
 * bearer token on every request except POST v1/auth, then finds a route by method and segment
 * list, where "<>" captures one segment as an argument, and calls the member handler. Handlers
 * read bodies strictly through readObject and answer through jsonAnswer or errorAnswer. An order
 * is created, a payment started on it becomes a WAITING transaction, and a later result query
 * promotes it to SUCCESS when its device is online. Nothing is stored beyond the process.
 */
#include "service.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QUuid>

#include <cmath>

namespace zelta::sandbox {

namespace {

// Every timestamp the service writes uses this format, in the time zone of the QDateTime given,
// with no zone marker.
const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString stamp(const QDateTime &when)
{
    return when.toString(DateTimeFormat);
}

// Rounds to cents, with halves away from zero. For example 1.234 becomes 123.4, then 123, then
// 1.23.
double round2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// A number sent either as a JSON number or as text ("12.50").
double numberOf(const QJsonValue &value)
{
    // Text such as " 12.50 " gives 12.5. Unparsable text, a missing value or any other type gives
    // 0.
    if (value.isDouble())
        return value.toDouble();
    if (value.isString())
        return value.toString().trimmed().toDouble();
    return 0;
}

// A flag sent as true/false or as 1/0.
bool flagOf(const QJsonValue &value, bool fallback)
{
    // Strings are not read as flags, so "true" as text falls back to the default, as a missing
    // value does.
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    return fallback;
}

// The text form of a value as it appeared in the request body.
QString textOf(const QJsonValue &value)
{
    // A number or bool is written as compact JSON by wrapping it in an array and cutting the
    // brackets: 12.5 becomes "[12.5]" and then "12.5". An empty string, null, missing value, array
    // or object becomes "-".
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().isEmpty() ? QStringLiteral("-") : value.toString();
    case QJsonValue::Double:
    case QJsonValue::Bool: {
        QJsonArray wrapper{value};
        const QByteArray json = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }
    default:
        return QStringLiteral("-");
    }
}

// Parses a request body strictly; on failure `answer` holds the 400.
bool readObject(const Incoming &request, QJsonObject *object, Answer *answer)
{
    // An empty body is a parse error, and so is trailing text, so both get a 400. So does valid
    // JSON whose top level is an array.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError) {
        *answer = errorAnswer(
            400, QStringLiteral("invalid JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
        return false;
    }
    if (!document.isObject()) {
        *answer = errorAnswer(400, QStringLiteral("invalid JSON: a JSON object is expected"));
        return false;
    }
    *object = document.object();
    return true;
}

// Reads a start_date / end_date value. Empty means no bound; a bare date
// as an end bound covers that whole day.
bool readDateBound(QString text, bool isEnd, QDateTime *bound)
{
    *bound = QDateTime();
    // The bound was reset to invalid before this point, so empty text means no bound and is
    // accepted.
    text = text.trimmed();
    if (text.isEmpty())
        return true;
    // A second pass follows after "+" is turned into a blank. "2024-05-01+10:00" fails the first
    // pass and is read as "2024-05-01 10:00" on the second. An ISO offset such as "+03:00" is
    // tried on the first pass, before the replacement.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Full date-times are tried before a bare date, so "2024-05-01 10:00:00" is never cut to
        // its day.
        for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm"}) {
            const QDateTime when = QDateTime::fromString(text, QLatin1String(format));
            if (when.isValid()) {
                *bound = when;
                return true;
            }
        }
        const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid()) {
            *bound = isEnd ? day.endOfDay() : day.startOfDay();
            return true;
        }
        const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (iso.isValid()) {
            *bound = iso.toLocalTime();
            return true;
        }
        text.replace(u'+', u' '); // a form-encoded blank
    }
    return false;
}

// Reads the start_date and end_date of a listing query.
bool readDateRange(const Incoming &request, QDateTime *from, QDateTime *to, Answer *answer)
{
    const QUrlQuery query(request.query);
    // QUrlQuery does not turn "+" into a blank when decoding, which is why readDateBound makes a
    // second pass.
    const QString start = query.queryItemValue(QStringLiteral("start_date"), QUrl::FullyDecoded);
    const QString end = query.queryItemValue(QStringLiteral("end_date"), QUrl::FullyDecoded);
    if (!readDateBound(start, false, from)) {
        *answer = errorAnswer(422, QStringLiteral("invalid start_date: %1").arg(start));
        return false;
    }
    if (!readDateBound(end, true, to)) {
        *answer = errorAnswer(422, QStringLiteral("invalid end_date: %1").arg(end));
        return false;
    }
    return true;
}

bool inRange(const QDateTime &when, const QDateTime &from, const QDateTime &to)
{
    // Both ends are inclusive, and an invalid bound means that side is open.
    return (!from.isValid() || when >= from) && (!to.isValid() || when <= to);
}

// An EAN-13 barcode with its check digit, from a 12-digit stem.
QString ean13(qint64 stem)
{
    // The stem is zero-padded to 12 digits and weighted 1,3,1,3 from the left. For stem 1, the
    // last digit has weight 3, the sum is 3, and the check digit is (10-3)%10 = 7, giving
    // "0000000000017".
    const QString digits = QStringLiteral("%1").arg(stem, 12, 10, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += digits.at(i).digitValue() * (i % 2 ? 3 : 1);
    return digits + QString::number((10 - sum % 10) % 10);
}

QString newToken()
{
    // sizeof counts the terminating NUL, hence the -1: the token is 48 characters drawn from the
    // 62 letters and digits.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    for (int i = 0; i < 48; ++i)
        token += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return token;
}

QJsonArray makeDevices()
{
    struct Device
    {
        int id;
        const char *title, *terminalId, *serialNo, *status, *mode;
        int branchId;
        const char *branchCode, *branchName, *createdAt;
    };
    // Their serial numbers are the keys of makeDeviceStatus, and the online flag there decides
    // whether paymentResult completes a payment.
    const Device devices[] = {
        {1201, "Kasa 1", "PT010001", "PC2024A000001", "ACTIVE", "INTEGRATED", 301, "001.01.A000001", "Merkez Şube",
         "2024-03-12 10:15:00"},
        {1202, "Kasa 2", "PT010002", "PC2024A000002", "ACTIVE", "INTEGRATED", 301, "001.01.A000001", "Merkez Şube",
         "2024-03-12 10:17:42"},
        {1377, "Teras", "PT010057", "PC2023B000417", "PASSIVE", "STANDALONE", 318, "001.02.B000318", "Kadıköy Şube",
         "2023-11-02 16:40:05"},
    };
    QJsonArray list;
    for (const Device &d : devices) {
        list.append(QJsonObject{
            {QStringLiteral("id"), d.id},
            {QStringLiteral("title"), QString::fromUtf8(d.title)},
            {QStringLiteral("terminal_id"), QString::fromUtf8(d.terminalId)},
            {QStringLiteral("serial_no"), QString::fromUtf8(d.serialNo)},
            {QStringLiteral("status"), QString::fromUtf8(d.status)},
            {QStringLiteral("mode"), QString::fromUtf8(d.mode)},
            {QStringLiteral("branch_id"), d.branchId},
            {QStringLiteral("branch_code"), QString::fromUtf8(d.branchCode)},
            {QStringLiteral("branch_name"), QString::fromUtf8(d.branchName)},
            {QStringLiteral("created_at"), QString::fromUtf8(d.createdAt)},
        });
    }
    return list;
}

QJsonObject makeDeviceStatus()
{
    auto status = [](int battery, const char *version, bool online) {
        return QJsonObject{{QStringLiteral("batery_status"), battery},
                           {QStringLiteral("app_version"), QLatin1String(version)},
                           {QStringLiteral("online_status"), online}};
    };
    // Keyed by serial number. deviceStatus answers 404 for a serial that is not a key. The third
    // device is offline.
    return QJsonObject{
        {QStringLiteral("PC2024A000001"), status(87, "2.4.1", true)},
        {QStringLiteral("PC2024A000002"), status(34, "2.4.1", true)},
        {QStringLiteral("PC2023B000417"), status(0, "2.3.9", false)},
    };
}

QJsonArray makeCategories()
{
    auto category = [](int id, const char *code, const char *name, bool available) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("code"), QLatin1String(code)},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("is_available"), available}};
    };
    // The next free id after these is 46, the value the constructor gives m_nextCategoryId.
    QJsonObject drinks = category(41, "01", "İçecekler", true);
    drinks.insert(QStringLiteral("is_various"), false);
    QJsonObject food = category(42, "02", "Yiyecekler", true);
    food.insert(QStringLiteral("is_various"), false);
    QJsonObject desserts = category(43, "03", "Tatlılar", false);
    desserts.insert(QStringLiteral("is_various"), false);
    QJsonObject various = category(44, "99", "Çeşitli", true);
    various.insert(QStringLiteral("is_various"), true);
    const QJsonObject gifts = category(45, "04", "Hediyelik", true); // no "is_various"
    return QJsonArray{drinks, food, desserts, various, gifts};
}

// The first entries come from the samples, in order. Entries past the samples are generated from
// their index, so any count up to the option's limit works.
QJsonArray makeProducts(int count)
{
    struct Sample
    {
        const char *title, *description, *unit;
        int taxRate;
        double price;
        bool available, weighed, various;
        double stock; // < 0: unknown (null)
    };
    const Sample samples[] = {
        {"Türk Kahvesi", "Orta şekerli, lokum ile", "ADET", 10, 45.5, true, false, false, 120},
        {"Su 0,5 L", "Pet şişe", "ADET", 1, 7.5, true, false, false, -1},
        {"Kaşarlı Tost", "Tam buğday ekmeği", "ADET", 10, 62.5, true, false, false, 40},
        {"Beyaz Peynir", "Tam yağlı, tartılarak", "KG", 1, 289.9, true, true, false, 12.75},
        {"Çay", "İnce belli bardak", "ADET", 10, 12.5, true, false, false, 500},
        {"Çeşitli Ürün", "Fiyatı kasada girilir", "ADET", 20, 0, true, false, true, 0},
        {"Künefe", "Antep fıstıklı", "ADET", 10, 95, false, false, false, 0},
        {"Hediye Paketi", "Kurdeleli kutu", "ADET", 20, 18.75, true, false, false, 64},
    };
    constexpr int sampleCount = int(sizeof samples / sizeof samples[0]);

    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        Sample s;
        QString title;
        if (i < sampleCount) {
            s = samples[i];
            title = QString::fromUtf8(s.title);
        } else {
            // For index 9 the price is 10 + 333 + 0.25 = 343.25 and the stock is 117. The tax is
            // 20 when the index is a multiple of 3, and the product is unavailable when it is a
            // multiple of 11.
            const double price = 10 + (i * 37) % 500 + 0.25 * (i % 4);
            s = {nullptr, "Yük testi ürünü",     "ADET", (i % 3 == 0) ? 20 : 10, price, i % 11 != 0, false,
                 false,   double((i * 13) % 200)};
            title = QStringLiteral("Ürün %1").arg(i + 1);
        }
        // The id starts at 5001, and the sku is the EAN-13 of 869000000000 + id. The code is
        // zero-padded, so index 0 gives "URN-0001".
        const int id = 5001 + i;
        // The derived prices are rounded to cents: 55% purchase, 95% and 90% price levels, and the
        // price with tax. For 45.5 at 10% tax the price with tax is 50.05.
        list.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("code"), QStringLiteral("URN-%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
            {QStringLiteral("title"), title},
            {QStringLiteral("sku"), ean13(869000000000LL + id)},
            {QStringLiteral("description"), QString::fromUtf8(s.description)},
            {QStringLiteral("unit"), QLatin1String(s.unit)},
            {QStringLiteral("product_type"), QStringLiteral("PRODUCT")},
            {QStringLiteral("tax_rate"), s.taxRate},
            {QStringLiteral("is_available"), s.available},
            {QStringLiteral("purchase_price"), round2(s.price * 0.55)},
            {QStringLiteral("price"), s.price},
            {QStringLiteral("price_1"), round2(s.price * 0.95)},
            {QStringLiteral("price_2"), round2(s.price * 0.9)},
            {QStringLiteral("price_with_tax"), round2(s.price * (100 + s.taxRate) / 100.0)},
            {QStringLiteral("stock_alert"), s.weighed ? 2 : 10},
            {QStringLiteral("stock"), s.stock < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(s.stock)},
            {QStringLiteral("is_weighed"), s.weighed},
            {QStringLiteral("is_various"), s.various},
        });
    }
    return list;
}

QJsonArray makePaymentTypes()
{
    // Built anew on each request. Per type, "methods" holds plain strings, objects with code and
    // title, or nothing at all.
    auto type = [](const char *code, const char *title, const char *image, const QJsonArray &methods, bool available) {
        return QJsonObject{
            {QStringLiteral("code"), QLatin1String(code)},
            {QStringLiteral("title"), QString::fromUtf8(title)},
            {QStringLiteral("image"),
             QStringLiteral("https://static.paycell-sandbox.invalid/payment-types/%1.png").arg(QLatin1String(image))},
            {QStringLiteral("methods"), methods},
            {QStringLiteral("is_available"), available},
        };
    };
    auto method = [](const char *code, const char *title) {
        return QJsonObject{{QStringLiteral("code"), QLatin1String(code)},
                           {QStringLiteral("title"), QString::fromUtf8(title)}};
    };
    return QJsonArray{
        type("CREDIT_CARD", "Kredi Kartı", "credit-card",
             QJsonArray{QStringLiteral("CONTACTLESS"), QStringLiteral("CHIP"), QStringLiteral("MAGSTRIPE")}, true),
        type("CASH", "Nakit", "cash", QJsonArray{}, true),
        type("MEAL_CARD", "Yemek Kartı", "meal-card",
             QJsonArray{method("MULTINET", "Multinet"), method("SODEXO", "Pluxee"), method("TICKET", "Edenred")}, true),
        type("PAYCELL_QR", "Paycell QR", "qr", QJsonArray{QStringLiteral("QR")}, false),
    };
}

QJsonArray makeExemptionCodes()
{
    auto code = [](const char *code, const char *title, const char *type) {
        return QJsonObject{{QStringLiteral("code"), QLatin1String(code)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("type"), QLatin1String(type)}};
    };
    return QJsonArray{
        code("301", "11/1-a Mal ihracatı", "ISTISNA"),
        code("302", "11/1-a Hizmet ihracatı", "ISTISNA"),
        code("350", "Diğerleri", "ISTISNA"),
        code("351", "KDV - İstisna Olmayan Diğer", "ISTISNA"),
        code("801", "Milli Piyango, Spor Toto vb. Oyunlar", "OZELMATRAH"),
    };
}

} // namespace

// Header names are compared case-insensitively, and every value is returned in the order received.
QList<QByteArray> Incoming::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(header.second);
    }
    return values;
}

Answer jsonAnswer(int status, const QJsonValue &value)
{
    QJsonDocument document;
    // A value that is neither an array nor an object turns into an empty object.
    if (value.isArray())
        document.setArray(value.toArray());
    else
        document.setObject(value.toObject());
    return Answer{status, document.toJson(QJsonDocument::Compact)};
}

Answer errorAnswer(int status, const QString &message)
{
    return jsonAnswer(status, QJsonObject{{QStringLiteral("error"), message}});
}

QJsonObject Service::Transaction::toJson() const
{
    // The id appears twice, as id and payment_id. Type, method, amount and installment are echoed
    // exactly as the request sent them. paid_at is null until the payment succeeds.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("payment_id"), id},
        {QStringLiteral("order_code"), orderCode},
        {QStringLiteral("serial_no"), serialNo},
        {QStringLiteral("payment_type"), paymentType},
        {QStringLiteral("payment_method"), paymentMethod},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("installment"), installment},
        {QStringLiteral("status"), status},
        {QStringLiteral("created_at"), stamp(createdAt)},
        {QStringLiteral("paid_at"), paidAt.isValid() ? QJsonValue(stamp(paidAt)) : QJsonValue()},
    };
}

double Service::Transaction::amountValue() const
{
    // Accepts a number or numeric text, as numberOf does. Anything else counts as 0 in
    // paid_amount.
    return numberOf(amount);
}

Service::Service(const Options &options) : m_options(options)
{
    auto route = [](const char *method, const char *path, Handler handler) {
        // Patterns have no leading "/", like the segments readIncoming gives. "<>" marks a
        // captured segment.
        return Route{QLatin1String(method), QString::fromLatin1(path).split(u'/'), handler};
    };
    // The first route with the same method, the same segment count and equal fixed segments wins.
    // For example, GET v1/orders/ORN-1 reaches order with the argument "ORN-1".
    m_routes = {
        route("POST", "v1/auth", &Service::authenticate),
        route("GET", "v1/pos", &Service::devices),
        route("GET", "v1/pos/status/<>", &Service::deviceStatus),
        route("GET", "v1/category", &Service::categories),
        route("POST", "v1/category", &Service::addCategory),
        route("GET", "v1/products", &Service::products),
        route("GET", "v1/parameters/payment-types", &Service::paymentTypes),
        route("GET", "v1/parameters/exemption-codes", &Service::exemptionCodes),
        route("POST", "v1/orders", &Service::createOrder),
        route("GET", "v1/orders", &Service::listOrders),
        route("GET", "v1/orders/<>", &Service::order),
        route("POST", "v1/orders/<>/print", &Service::printOrder),
        route("POST", "v1/payment/<>/start", &Service::startPayment),
        route("GET", "v1/payment/<>/result", &Service::paymentResult),
        route("GET", "v1/payment/<>/result-transactions", &Service::paymentTransactions),
        route("GET", "v1/transactions", &Service::listTransactions),
        route("GET", "v1/transactions/<>", &Service::transaction),
    };

    m_devices = makeDevices();
    m_deviceStatus = makeDeviceStatus();
    m_categories = makeCategories();
    m_nextCategoryId = 46;
    // A negative count is treated as none.
    m_products = makeProducts(qMax(0, options.productCount));

    // Two earlier transactions, so the listings are never empty.
    const QDateTime now = QDateTime::currentDateTime();
    Transaction paid;
    paid.id = QStringLiteral("3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d");
    paid.orderCode = QStringLiteral("ORN-0007");
    paid.serialNo = QStringLiteral("PC2024A000001");
    paid.paymentType = QStringLiteral("CREDIT_CARD");
    paid.paymentMethod = QStringLiteral("CONTACTLESS");
    paid.amount = 245.9;
    paid.installment = 1;
    paid.status = QStringLiteral("SUCCESS");
    // The seed times are relative to start-up, so a listing of "today" always holds the paid one:
    // two hours ago, paid 41 seconds later. The failed one, a day back, has no paid time.
    paid.createdAt = now.addSecs(-2 * 3600);
    paid.paidAt = paid.createdAt.addSecs(41);
    Transaction failed;
    failed.id = QStringLiteral("a81c5e07-2d3f-4b6a-9e15-c4f0d7b2e963");
    failed.orderCode = QStringLiteral("ORN-0042");
    failed.serialNo = QStringLiteral("PC2024A000002");
    failed.paymentType = QStringLiteral("MEAL_CARD");
    failed.paymentMethod = QStringLiteral("MULTINET");
    failed.amount = 87.25;
    failed.installment = 1;
    failed.status = QStringLiteral("FAILED");
    failed.createdAt = now.addDays(-1);
    m_transactions = {paid, failed};
}

Answer Service::handle(const Incoming &request)
{
    // The route is compared by segments, so "/v1/auth" is the only path that skips the token
    // check.
    const bool isAuth = request.method == QLatin1String("POST")
                        && request.segments == QStringList{QStringLiteral("v1"), QStringLiteral("auth")};
    // The token is checked before routing, so an unknown path without a valid token gets 401, not
    // 404.
    if (!isAuth && !authorized(request))
        return errorAnswer(401, QStringLiteral("unauthorized"));

    for (const Route &route : std::as_const(m_routes)) {
        if (route.method != request.method || route.pattern.size() != request.segments.size())
            continue;
        Args args;
        bool match = true;
        for (qsizetype i = 0; match && i < route.pattern.size(); ++i) {
            // "<>" captures any segment, even an empty one.
            if (route.pattern.at(i) == QLatin1String("<>"))
                args.append(request.segments.at(i));
            else
                match = route.pattern.at(i) == request.segments.at(i);
        }
        if (match)
            return (this->*route.handler)(request, args);
    }
    return errorAnswer(404, QStringLiteral("not found"));
}

bool Service::authorized(const Incoming &request) const
{
    const QList<QByteArray> values = request.headerValues("Authorization");
    // It needs exactly one Authorization header, starting with "Bearer " in that case and with one
    // blank. The rest must be a token issued by authenticate.
    if (values.size() != 1 || !values.first().startsWith("Bearer "))
        return false;
    // Only membership is checked. The expires_in that authenticate reports is not checked here.
    return m_tokens.contains(QString::fromUtf8(values.first().mid(7)));
}

Answer Service::authenticate(const Incoming &request, const Args &)
{
    QJsonObject body;
    Answer answer;
    if (!readObject(request, &body, &answer))
        return answer;
    const QJsonValue apiKey = body.value(QLatin1String("api_key"));
    const QJsonValue secretKey = body.value(QLatin1String("secret_key"));
    const QJsonValue merchantId = body.value(QLatin1String("merchant_id"));
    // All three fields must be strings equal to the configured values. A number in place of a
    // string is refused as well.
    if (!apiKey.isString() || !secretKey.isString() || !merchantId.isString() || apiKey.toString() != m_options.apiKey
        || secretKey.toString() != m_options.secretKey || merchantId.toString() != m_options.merchantId) {
        return errorAnswer(401, QStringLiteral("invalid credentials"));
    }
    const QString token = newToken();
    m_tokens.insert(token);
    // With --token-days 0 or below, expires_in reads now or a past time. The token is still
    // accepted.
    const QDateTime expires = QDateTime::currentDateTime().addDays(m_options.tokenDays);
    return jsonAnswer(
        200, QJsonObject{{QStringLiteral("access_token"), token}, {QStringLiteral("expires_in"), stamp(expires)}});
}

Answer Service::devices(const Incoming &, const Args &)
{
    return jsonAnswer(200, m_devices);
}

Answer Service::deviceStatus(const Incoming &, const Args &args)
{
    // A serial that is not known gives an undefined value, and so a 404.
    const QJsonValue status = m_deviceStatus.value(args.at(0));
    if (!status.isObject())
        return errorAnswer(404, QStringLiteral("device not found"));
    return jsonAnswer(200, status);
}

Answer Service::categories(const Incoming &, const Args &)
{
    return jsonAnswer(200, m_categories);
}

Answer Service::addCategory(const Incoming &request, const Args &)
{
    QJsonObject body;
    Answer answer;
    if (!readObject(request, &body, &answer))
        return answer;
    const QJsonValue code = body.value(QLatin1String("code"));
    if (!code.isString() || code.toString().isEmpty())
        return errorAnswer(422, QStringLiteral("code is required"));
    // Codes are compared exactly, so a duplicate code gets 409 and leaves m_nextCategoryId
    // unchanged.
    for (const QJsonValue &existing : std::as_const(m_categories)) {
        if (existing.toObject().value(QLatin1String("code")).toString() == code.toString())
            return errorAnswer(409, QStringLiteral("a category with code %1 exists").arg(code.toString()));
    }
    // is_active in the request becomes is_available in the answer, true by default. is_various is
    // false by default. Both may be sent as a bool or as 1 or 0.
    const QJsonObject category{
        {QStringLiteral("id"), m_nextCategoryId++},
        {QStringLiteral("code"), code},
        {QStringLiteral("name"), body.value(QLatin1String("name"))},
        {QStringLiteral("is_available"), flagOf(body.value(QLatin1String("is_active")), true)},
        {QStringLiteral("is_various"), flagOf(body.value(QLatin1String("is_various")), false)},
    };
    m_categories.append(category);
    return jsonAnswer(200, category);
}

Answer Service::products(const Incoming &, const Args &)
{
    return jsonAnswer(200, m_products);
}

Answer Service::paymentTypes(const Incoming &, const Args &)
{
    return jsonAnswer(200, makePaymentTypes());
}

Answer Service::exemptionCodes(const Incoming &, const Args &)
{
    return jsonAnswer(200, makeExemptionCodes());
}

// The pointer points into m_orders and is only good until that list changes.
Service::Order *Service::findOrder(const QString &code)
{
    for (Order &order : m_orders) {
        if (order.code == code)
            return &order;
    }
    return nullptr;
}

Answer Service::createOrder(const Incoming &request, const Args &)
{
    QJsonObject body;
    Answer answer;
    if (!readObject(request, &body, &answer))
        return answer;
    const QJsonValue code = body.value(QLatin1String("order_code"));
    if (!code.isString() || code.toString().isEmpty())
        return errorAnswer(422, QStringLiteral("order_code is required"));
    const QJsonValue products = body.value(QLatin1String("products"));
    // products may be absent, which gives a total of 0. Any other non-list value gets 422.
    if (!products.isUndefined() && !products.isArray())
        return errorAnswer(422, QStringLiteral("products must be a list"));

    Order order;
    order.code = code.toString();
    order.body = body;
    order.status = QStringLiteral("CREATED");
    order.receivedAt = QDateTime::currentDateTime();
    order.orderDate = order.receivedAt;
    QDateTime orderDate;
    // An order_date that cannot be read, or is absent, leaves the receipt time. Listings filter by
    // this date.
    if (readDateBound(body.value(QLatin1String("order_date")).toString(), false, &orderDate) && orderDate.isValid()) {
        order.orderDate = orderDate;
    }
    double total = 0;
    for (const QJsonValue &line : products.toArray()) {
        const QJsonObject product = line.toObject();
        // Each line adds price × quantity, where lines that are not objects add 0. Lines of 12.5 ×
        // 2 and 7.5 × 1 total 32.5.
        total += numberOf(product.value(QLatin1String("price"))) * numberOf(product.value(QLatin1String("quantity")));
    }
    order.total = round2(total);

    // Sending the same order_code again replaces the order and sets it back to CREATED.
    // Transactions started under that code stay and still count in paymentResult.
    if (Order *existing = findOrder(order.code))
        *existing = order;
    else
        m_orders.append(order);
    return jsonAnswer(200, QJsonObject{{QStringLiteral("order_code"), order.code},
                                       {QStringLiteral("status"), order.status},
                                       {QStringLiteral("total"), order.total}});
}

Answer Service::listOrders(const Incoming &request, const Args &)
{
    QDateTime from, to;
    Answer answer;
    if (!readDateRange(request, &from, &to, &answer))
        return answer;
    QJsonArray list;
    for (const Order &order : std::as_const(m_orders)) {
        if (!inRange(order.orderDate, from, to))
            continue;
        list.append(QJsonObject{
            {QStringLiteral("order_code"), order.code},
            {QStringLiteral("order_date"), order.body.value(QLatin1String("order_date"))},
            {QStringLiteral("status"), order.status},
            {QStringLiteral("total"), order.total},
            {QStringLiteral("payment_method"), order.body.value(QLatin1String("payment_method"))},
            {QStringLiteral("serial_no"), order.body.value(QLatin1String("serial_no"))},
            {QStringLiteral("created_at"), stamp(order.receivedAt)},
        });
    }
    return jsonAnswer(200, list);
}

Answer Service::order(const Incoming &, const Args &args)
{
    const Order *order = findOrder(args.at(0));
    if (!order)
        return errorAnswer(404, QStringLiteral("order not found"));
    // The body is echoed as sent, with status, total and created_at overwriting any keys of the
    // same name.
    QJsonObject object = order->body;
    object.insert(QStringLiteral("status"), order->status);
    object.insert(QStringLiteral("total"), order->total);
    object.insert(QStringLiteral("created_at"), stamp(order->receivedAt));
    return jsonAnswer(200, object);
}

Answer Service::printOrder(const Incoming &request, const Args &args)
{
    QJsonObject body;
    Answer answer;
    // The body must be a JSON object although it is not used. It is checked first, so a bad body
    // gives 400 even for an order that does not exist.
    if (!readObject(request, &body, &answer))
        return answer;
    if (!findOrder(args.at(0)))
        return errorAnswer(404, QStringLiteral("order not found"));
    return jsonAnswer(200, QJsonObject{{QStringLiteral("order_code"), args.at(0)}, {QStringLiteral("printed"), true}});
}

Answer Service::startPayment(const Incoming &request, const Args &args)
{
    QJsonObject body;
    Answer answer;
    if (!readObject(request, &body, &answer))
        return answer;
    Order *order = findOrder(args.at(0));
    if (!order)
        return errorAnswer(404, QStringLiteral("order not found"));

    // Each call adds a new transaction, whatever earlier ones there are. The id is a random
    // lower-case UUID without braces.
    Transaction payment;
    payment.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    payment.orderCode = order->code;
    // serialNo keeps only a string value (anything else gives empty text), and it is the key
    // paymentResult uses for the online check.
    payment.serialNo = body.value(QLatin1String("serial_no")).toString();
    payment.paymentType = body.value(QLatin1String("payment_type"));
    payment.paymentMethod = body.value(QLatin1String("payment_method"));
    payment.amount = body.value(QLatin1String("total_amount"));
    payment.installment = body.value(QLatin1String("installment"));
    payment.status = QStringLiteral("WAITING");
    payment.createdAt = QDateTime::currentDateTime();
    m_transactions.append(payment);
    // The order becomes PAYMENT_WAITING and returns to PAID only through paymentResult.
    order->status = QStringLiteral("PAYMENT_WAITING");

    if (onPaymentStart) {
        onPaymentStart(order->code, textOf(payment.paymentMethod), textOf(payment.amount),
                       textOf(body.value(QLatin1String("serial_no"))));
    }
    return jsonAnswer(200, QJsonObject{{QStringLiteral("payment_id"), payment.id},
                                       {QStringLiteral("order_code"), order->code},
                                       {QStringLiteral("status"), payment.status}});
}

// Whether the payment was started on the device and whether it completed.
// A payment waiting on a device that is online is taken by the time it is
// asked for; one started on a device that is off (PC2023B000417, "Teras")
// stays WAITING for ever, as when the customer walked away, so that a sale
// handed over but never paid can be made on purpose.
Answer Service::paymentResult(const Incoming &, const Args &args)
{
    const QString code = args.at(0);
    Order *order = findOrder(code);
    QJsonArray payments;
    double paid = 0;
    int waiting = 0;
    int declined = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (Transaction &payment : m_transactions) {
        if (payment.orderCode != code)
            continue;
        // An unknown or empty serial number counts as offline, so its payment stays WAITING.
        const bool online =
            m_deviceStatus.value(payment.serialNo).toObject().value(QLatin1String("online_status")).toBool();
        // The promotion happens on reading, so the first result query after a start on an online
        // device completes the payment and sets its paid time.
        if (payment.status == QLatin1String("WAITING") && online) { // the device took it
            payment.status = QStringLiteral("SUCCESS");
            payment.paidAt = now;
        }
        if (payment.status == QLatin1String("SUCCESS"))
            paid += payment.amountValue();
        else if (payment.status == QLatin1String("FAILED"))
            ++declined;
        else
            ++waiting;
        payments.append(payment.toJson());
    }
    // The answer is 404 only when there is neither an order nor any transaction. The seed
    // transactions therefore answer for their codes without an order.
    if (payments.isEmpty() && !order)
        return errorAnswer(404, QStringLiteral("order not found: %1").arg(code));
    // A failed payment outweighs a waiting one, which outweighs success. One SUCCESS and one
    // FAILED give FAILED, and no payments give NOT_STARTED.
    QString status = QStringLiteral("SUCCESS");
    if (payments.isEmpty())
        status = QStringLiteral("NOT_STARTED");
    else if (declined > 0)
        status = QStringLiteral("FAILED");
    else if (waiting > 0)
        status = QStringLiteral("WAITING");
    const bool completed = status == QLatin1String("SUCCESS");
    // Only full success marks the order PAID. A FAILED result leaves the order's status as it was.
    if (order && completed)
        order->status = QStringLiteral("PAID");
    return jsonAnswer(200, QJsonObject{{QStringLiteral("order_code"), code},
                                       {QStringLiteral("status"), status},
                                       {QStringLiteral("started"), !payments.isEmpty()},
                                       {QStringLiteral("completed"), completed},
                                       {QStringLiteral("paid_amount"), round2(paid)},
                                       {QStringLiteral("payments"), payments}});
}

// Statuses are shown as stored, without the promotion that paymentResult applies, so a payment
// stays WAITING here until a result query.
Answer Service::paymentTransactions(const Incoming &, const Args &args)
{
    QJsonArray list;
    for (const Transaction &transaction : std::as_const(m_transactions)) {
        if (transaction.orderCode == args.at(0))
            list.append(transaction.toJson());
    }
    if (list.isEmpty() && !findOrder(args.at(0)))
        return errorAnswer(404, QStringLiteral("order not found"));
    return jsonAnswer(200, list);
}

// Filters by creation time with the same date bounds as listOrders. An invalid bound gives 422.
Answer Service::listTransactions(const Incoming &request, const Args &)
{
    QDateTime from, to;
    Answer answer;
    if (!readDateRange(request, &from, &to, &answer))
        return answer;
    QJsonArray list;
    for (const Transaction &transaction : std::as_const(m_transactions)) {
        if (inRange(transaction.createdAt, from, to))
            list.append(transaction.toJson());
    }
    return jsonAnswer(200, list);
}

Answer Service::transaction(const Incoming &, const Args &args)
{
    // The id must match exactly. Generated and seed ids are lower case, so an upper-case id is not
    // found.
    for (const Transaction &transaction : std::as_const(m_transactions)) {
        if (transaction.id == args.at(0))
            return jsonAnswer(200, transaction.toJson());
    }
    return errorAnswer(404, QStringLiteral("transaction not found"));
}

} // namespace zelta::sandbox
