/*
 * Reads a day's receipts from the local store into DaySale rows, sorts them into categories and
 * totals them. It also turns stored payment-service answers into states and words, asks the
 * service again for sales not yet known as paid, and exports the day as CSV. readPaymentResult is
 * where a stored PaymentResult becomes a PaymentState and its words; totals, detail fields, the
 * CSV and the fetch's tally all go through it. PaymentResultFetch writes each answer to the store
 * through keep, reports it with answered, and ends with one summary. A first 401 is retried once,
 * after the token is renewed.
 */
#include "daysales.h"

#include "apppaths.h"
#include "json/jsonreader.h"
#include "log/log.h"
#include "paycell/service.h"
#include "session/consolesession.h"
#include "samplesale.h"
#include "valueforms/outsidetext.h"
#include "valueforms/valueforms.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace zelta::handover {
namespace {

using store::PaymentResult;

// The words of the payment result: one table over the answer's `status`
// (its case not counted). What it does not know is shown as it came.
struct StatusWords
{
    // The status as the service spells it, in upper case; the service's value is trimmed and
    // upper-cased before comparing.
    const char *status;
    // The state this status counts as; several statuses share one state.
    PaymentState state;
    // The cashier's words for the status, as UTF-8 text.
    const char *words;
};
// Searched in order. kindWords takes the first row that has a given state, so that row decides the
// words shown for the state.
constexpr StatusWords ServiceStatuses[] = {
    {"SUCCESS", PaymentState::Paid, "ÖDENDİ"},
    {"PAID", PaymentState::Paid, "ÖDENDİ"},
    {"COMPLETED", PaymentState::Paid, "ÖDENDİ"},
    {"WAITING", PaymentState::Waiting, "CİHAZDA BEKLİYOR"},
    {"PENDING", PaymentState::Waiting, "CİHAZDA BEKLİYOR"},
    {"STARTED", PaymentState::Waiting, "CİHAZDA BEKLİYOR"},
    {"NOT_STARTED", PaymentState::NotStarted, "BAŞLAMADI"},
    {"CREATED", PaymentState::NotStarted, "BAŞLAMADI"},
    {"FAILED", PaymentState::Declined, "ÖDENEMEDİ"},
    {"DECLINED", PaymentState::Declined, "ÖDENEMEDİ"},
    {"REJECTED", PaymentState::Declined, "ÖDENEMEDİ"},
    {"CANCELLED", PaymentState::Cancelled, "İPTAL EDİLDİ"},
    {"CANCELED", PaymentState::Cancelled, "İPTAL EDİLDİ"},
};

// The words of a state that does not come from the answer's `status`.
QString stateWords(PaymentState state, const QString &httpStatus)
{
    switch (state) {
    case PaymentState::OtherOrder:
        return QStringLiteral("CEVAP BAŞKA SİPARİŞE AİT");
    case PaymentState::Unreadable:
        return QStringLiteral("CEVAP ANLAŞILAMADI");
    case PaymentState::UnknownOrder:
        // httpStatus is the stored status text, so a stored "404" gives "SERVİSTE YOK (404)".
        return QStringLiteral("SERVİSTE YOK (%1)").arg(httpStatus);
    case PaymentState::Unauthorized:
        return QStringLiteral("YETKİ VERİLMEDİ (%1)").arg(httpStatus);
    case PaymentState::ServiceError:
        return QStringLiteral("SERVİS HATASI (%1)").arg(httpStatus);
    case PaymentState::Refused:
        return QStringLiteral("REDDEDİLDİ (%1)").arg(outsidetext::shown(httpStatus, outsidetext::Lines::Single));
    case PaymentState::TooLarge:
        return QStringLiteral("CEVAP ÇOK BÜYÜK");
    case PaymentState::NoAnswer:
        return QStringLiteral("CEVAP ALINAMADI");
    case PaymentState::NotSent:
        return QStringLiteral("SERVİSE ULAŞILAMADI");
    // Empty for the table's states and for OtherStatus; readPaymentResult reaches their words
    // through kindWords or readAnswer instead.
    default:
        return QString();
    }
}

// The words of a kind of answer, without a status: the table's for the
// service's statuses.
QString kindWords(PaymentState state)
{
    // OtherStatus has no fixed words in either table: each reading carries the service's own text,
    // so the summary groups all such answers under one label.
    if (state == PaymentState::OtherStatus)
        return QStringLiteral("BAŞKA DURUM");
    for (const StatusWords &known : ServiceStatuses) {
        if (known.state == state)
            return QString::fromUtf8(known.words);
    }
    // Other states take stateWords with an empty status, cut before " (": "SERVİS HATASI ()"
    // becomes "SERVİS HATASI".
    return stateWords(state, QString()).section(QLatin1String(" ("), 0, 0);
}

// A status of the service in the list's words; an unknown one as it came.
std::pair<PaymentState, QString> serviceStatusWords(const QString &status)
{
    // " paid " becomes "PAID" and matches the Paid row; the case and surrounding blanks of the
    // service's text never matter.
    const QString key = status.trimmed().toUpper();
    for (const StatusWords &known : ServiceStatuses) {
        if (key == QLatin1String(known.status))
            return {known.state, QString::fromUtf8(known.words)};
    }
    // An unknown status stays as the service's text, whitespace simplified, kept to one line and
    // cut to ShortAnswerChars characters.
    return {PaymentState::OtherStatus,
            valueforms::leadingCharacters(outsidetext::shown(status.simplified(), outsidetext::Lines::Single),
                                          ShortAnswerChars)};
}

PaymentState stateOfRefusal(int status)
{
    // 404 means the order is unknown, 401 and 403 mean no authorisation, and any 5xx is a service
    // error. Every other number, such as 400 or 302, counts as Refused.
    if (status == 404)
        return PaymentState::UnknownOrder;
    if (status == 401 || status == 403)
        return PaymentState::Unauthorized;
    if (status >= 500 && status <= 599)
        return PaymentState::ServiceError;
    return PaymentState::Refused;
}

// A payment's method in the cashier's words: by its `payment_method` (the
// hand-over sends CASH or CC under the type POS), else by its
// `payment_type`; one neither names is shown as it came.
QString partMethod(const json::Object &payment)
{
    // payment_method is tried before payment_type, and the first key with a known value wins.
    // Method "CC" with type "POS" gives Kart; an empty method with type "MEAL_CARD" gives Yemek
    // kartı.
    for (const char16_t *key : {u"payment_method", u"payment_type"}) {
        const QString value = payment.value(key).text().trimmed().toUpper();
        if (value == QLatin1String("CASH"))
            return QStringLiteral("Nakit");
        if (value == QLatin1String("CC") || value == QLatin1String("CREDIT_CARD"))
            return QStringLiteral("Kart");
        if (value == QLatin1String("MEAL_CARD"))
            return QStringLiteral("Yemek kartı");
    }
    // Neither key is known: payment_method is shown as it came, or payment_type when
    // payment_method is empty.
    const QString method = payment.value(u"payment_method").text();
    return outsidetext::shown(method.isEmpty() ? payment.value(u"payment_type").text() : method,
                              outsidetext::Lines::Single);
}

// The service's moment of a payment in the form of the list's other
// moments ("14.12.2026 09:19:20"); a text it does not read as one, as it came.
QString paidAtText(const QString &stated)
{
    // (ISO 8601 with a "T" or a blank; a zone or fraction after the seconds
    // is not shown.)
    const QString text = stated.trimmed().left(19).replace(QLatin1Char('T'), QLatin1Char(' '));
    // The text is cut to its first 19 characters and a "T" becomes a blank, so an ISO moment with
    // a fraction or zone still parses to the seconds.
    const QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A text that does not parse, including an empty one, is shown as it came on a single line.
    return at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                        : outsidetext::shown(stated, outsidetext::Lines::Single);
}

QList<PaymentPart> partsOf(const json::Array &payments)
{
    QList<PaymentPart> parts;
    // Each element is read as an object. An amount that kurusOf cannot read stays empty and is
    // shown as a dash in paymentDetail. Only the words of a part's status are kept, not its state.
    for (const json::Value &element : payments.elements()) {
        const json::Object payment = element.toObject();
        PaymentPart part;
        part.method = partMethod(payment);
        part.amount = valueforms::kurusOf(QVariant(payment.value(u"amount").text()));
        part.words = serviceStatusWords(payment.value(u"status").text()).second;
        part.device = outsidetext::shown(payment.value(u"serial_no").text(), outsidetext::Lines::Single);
        part.paidAt = paidAtText(payment.value(u"paid_at").text());
        parts << part;
    }
    return parts;
}

// An answer 200 about the payment: its status (or, without one, what its
// flags say), the amount paid and each payment.
void readAnswer(const PaymentResult &result, PaymentReading &reading)
{
    const json::ReadResult read = json::readDocument(result.answer);
    // A parse error or a root that is not an object makes the whole answer unreadable, and nothing
    // else is read from it.
    if (!read.errors.isEmpty() || !read.value.isObject()) {
        reading.state = PaymentState::Unreadable;
        return;
    }
    // Checked before the status, so an answer naming another order is never read as this order's
    // payment state.
    if (const std::optional<QString> other = paycell::otherOrderOf(result.answer, result.orderCode)) {
        reading.state = PaymentState::OtherOrder;
        reading.otherOrder = outsidetext::shown(*other, outsidetext::Lines::Single);
        return;
    }
    const json::Object object = read.value.toObject();
    // "status" is preferred; "result" is used only when the object has no "status" key.
    const char16_t *key = object.contains(u"status") ? u"status" : u"result";
    reading.serviceStatus = object.value(key).text();
    // Only a blank status falls through to the flags. completed true gives Paid; started present
    // and false gives NotStarted; anything else is OtherStatus.
    if (!reading.serviceStatus.trimmed().isEmpty()) {
        std::tie(reading.state, reading.words) = serviceStatusWords(reading.serviceStatus);
    } else if (object.value(u"completed").toBool()) {
        reading.state = PaymentState::Paid;
    } else if (object.value(u"started").isBool() && !object.value(u"started").toBool()) {
        reading.state = PaymentState::NotStarted;
    } else {
        reading.state = PaymentState::OtherStatus;
        // The dash fills the words, so readPaymentResult's fallback does not replace them with the
        // generic OtherStatus label.
        reading.words = QStringLiteral("-");
    }
    // paid_amount is read only when the key is present; text that kurusOf cannot read leaves it
    // empty.
    if (object.contains(u"paid_amount"))
        reading.paidAmount = valueforms::kurusOf(QVariant(object.value(u"paid_amount").text()));
    reading.parts = partsOf(object.value(u"payments").toArray());
}

// A CSV field: quoted when it holds the separator, a quote or a line break.
// A text that a spreadsheet would take for a formula keeps an apostrophe in
// front (the answers are the payment service's texts).
QString csvField(QString text, bool isText)
{
    // No control character but line breaks and tabs reaches the file (a NUL
    // ends the text for many programs), nor a bidirectional control.
    text.removeIf([](QChar c) {
        // Removed characters: C0 controls other than \n, \r and \t; the range 0x7F–0x9F; bidi
        // embeddings and overrides (0x202A–0x202E); and bidi isolates (0x2066–0x2069).
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\n' && u != u'\r' && u != u'\t') || (u >= 0x7F && u < 0xA0)
               || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    // Only text columns get the apostrophe. An order code "-5" becomes "'-5", while amounts never
    // pass through here.
    if (isText && !text.isEmpty()
        && (text.front() == u'=' || text.front() == u'+' || text.front() == u'-' || text.front() == u'@'))
        text.prepend(u'\'');
    // The separator is ';' (see csvLine). Inner quotes are doubled, so a"b is written as "a""b".
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        return u'"' + text.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return text;
}

// An amount for the spreadsheet: a decimal comma, no thousands separator;
// empty for no number.
QString csvAmount(const std::optional<qint64> &kurus)
{
    // The point in kurusText's output becomes a comma, and no amount gives an empty cell rather
    // than 0.
    return kurus ? valueforms::kurusText(*kurus).replace(u'.', u',') : QString();
}

QString csvLine(const QStringList &fields)
{
    // Lines end in CRLF, including the last line.
    return fields.join(u';') + QStringLiteral("\r\n");
}

void addTo(DayTotals::Sum &sum, const PendingSale &sale)
{
    ++sum.count;
    // An amount that cannot be read adds 0, but the sale is still counted.
    sum.total += valueforms::kurusOf(sale.total).value_or(0);
    sum.cash += valueforms::kurusOf(sale.cash).value_or(0);
    sum.card += valueforms::kurusOf(sale.card).value_or(0);
}

QString momentText(const QDateTime &at)
{
    return at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("-");
}

// Whether a result's last try gave nothing to go by (asked after the others).
bool unusable(const PaymentResult &result)
{
    // Results that are unreadable, about another order, a 5xx, too large, unanswered or unsent
    // count as unusable. Service statuses and other refusals such as 404 or 401 do not.
    switch (readPaymentResult(result).state) {
    case PaymentState::OtherOrder:
    case PaymentState::Unreadable:
    case PaymentState::ServiceError:
    case PaymentState::TooLarge:
    case PaymentState::NoAnswer:
    case PaymentState::NotSent:
        return true;
    default:
        return false;
    }
}

} // namespace

bool mayBeSampleReceipt(const QString &saleId)
{
    // A check on the id alone, so that receipt lines are read only for receipts that could be the
    // sample.
    return saleId == QLatin1String(SampleSaleId) || saleId == QLatin1String(EarlierSampleSaleId);
}

bool isSampleReceipt(const QString &saleId, const QList<store::StoredLine> &lines)
{
    // The SKUs are sorted, so the order of the stored lines does not change what isSampleSale
    // decides.
    QStringList skus;
    for (const store::StoredLine &line : lines)
        skus << line.sku.toString();
    skus.sort();
    return isSampleSale(saleId, skus);
}

store::StoreResult<QList<DaySale>> daySales(store::Store &store, const QDate &day)
{
    const auto receipts = store.daySales(day);
    if (!receipts)
        return zelta::failure(receipts.error(), receipts.kind());
    QList<DaySale> sales;
    sales.reserve(receipts->size());
    for (const store::DayReceipt &receipt : *receipts) {
        DaySale &sale = sales.emplace_back();
        // The sale takes its hand-over state from the receipt's journal, and its category follows
        // from that sale.
        sale.sale = saleOf(receipt.receipt, handoverState(receipt.journal));
        sale.category = dayCategoryOf(sale.sale);
        sale.result = receipt.result;
        // Only a receipt with the sample's id has its lines read.
        if (mayBeSampleReceipt(receipt.receipt.saleId)) {
            const auto lines = store.receiptLines(receipt.receipt.orderCode);
            // If the lines cannot be read, the receipt is treated as not a sample.
            sale.sample = lines && isSampleReceipt(receipt.receipt.saleId, *lines);
        }
    }
    return sales;
}

DayTotals dayTotals(const QList<DaySale> &sales)
{
    DayTotals totals;
    for (const DaySale &sale : sales) {
        // Samples are counted apart and left out of every sum, paid included.
        if (sale.sample) {
            ++totals.samples;
            continue;
        }
        // Each other sale goes into exactly one of sent, failed or pending; any category other
        // than Sent or Failed counts as pending.
        addTo(sale.category == DayCategory::Sent     ? totals.sent
              : sale.category == DayCategory::Failed ? totals.failed
                                                     : totals.pending,
              sale.sale);
        // Paid is added on top of the category, so the paid sum overlaps the other three.
        if (sale.result && readPaymentResult(*sale.result).state == PaymentState::Paid)
            addTo(totals.paid, sale.sale);
    }
    return totals;
}

Result<DayReading> readDay(const QString &appFolder, const QDate &day)
{
    // Without a store file, the store is not opened and an empty reading is returned instead of an
    // error.
    if (!QFile::exists(storeFilePath(appFolder)))
        return DayReading();
    auto opened = store::Store::open(appFolder);
    if (!opened)
        return failure(opened.error());
    auto sales = daySales(*opened, day);
    if (!sales)
        return failure(sales.error());
    const DayTotals totals = dayTotals(*sales);
    return DayReading{std::move(sales).value(), totals};
}

QString dayStateText(const DaySale &sale)
{
    // A sample receipt's state is prefixed, so it stays recognisable in every list and in the CSV.
    const QString sample = sale.sample ? QStringLiteral("ÖRNEK · ") : QString();
    const QString &reason = sale.sale.lastError;
    switch (sale.category) {
    case DayCategory::Sent:
        return sample + QStringLiteral("GÖNDERİLDİ");
    case DayCategory::Failed:
        return sample + (reason.isEmpty() ? QStringLiteral("HATA") : QStringLiteral("HATA: ") + reason);
    case DayCategory::Pending:
        break;
    }
    // "Not sent yet" is what BEKLİYOR says already.
    if (reason.isEmpty() || reason == QStringLiteral("Henüz gönderilmedi"))
        return sample + QStringLiteral("BEKLİYOR");
    return sample + QStringLiteral("BEKLİYOR: ") + reason;
}

QString amountText(const QVariant &stored)
{
    return valueforms::displayAmount(stored);
}

QString amountText(qint64 kurus)
{
    return valueforms::displayAmount(kurus);
}

PaymentReading readPaymentResult(const PaymentResult &result)
{
    PaymentReading reading;
    bool isNumber = false;
    const int status = result.status.toInt(&isNumber);
    // The two marker statuses are compared first because they are not numbers. Any other
    // non-number means no answer; 200 is read as an answer; every other number is a refusal.
    if (result.status == QLatin1String(store::resultstatus::NotSent))
        reading.state = PaymentState::NotSent;
    else if (result.status == QLatin1String(store::resultstatus::TooLarge))
        reading.state = PaymentState::TooLarge;
    else if (!isNumber)
        reading.state = PaymentState::NoAnswer;
    else if (status == 200)
        readAnswer(result, reading);
    else
        reading.state = stateOfRefusal(status);
    // Words set by readAnswer are kept. Otherwise, payment answers get the table's words and other
    // states get stateWords with the stored status, e.g. "503" gives "SERVİS HATASI (503)".
    if (reading.words.isEmpty())
        reading.words =
            answersPayment(reading.state) ? kindWords(reading.state) : stateWords(reading.state, result.status);
    return reading;
}

bool answersPayment(PaymentState state)
{
    // Relies on the declaration order of PaymentState: states up to OtherStatus are the service's
    // answers about the payment.
    return state <= PaymentState::OtherStatus;
}

QString resultShortText(const PaymentResult &result)
{
    return readPaymentResult(result).words;
}

QList<DetailField> handoverDetail(const DaySale &sale)
{
    const PendingSale &s = sale.sale;
    return {
        {QStringLiteral("SİPARİŞ"), outsidetext::shown(s.orderCode.trimmed(), outsidetext::Lines::Single)
                                        + (sale.sample ? QStringLiteral(" (ÖRNEK SATIŞ)") : QString())},
        {QStringLiteral("SAAT"), momentText(s.orderDate)},
        {QStringLiteral("TUTAR"),
         QStringLiteral("%1 (NAKİT %2, KART %3)").arg(amountText(s.total), amountText(s.cash), amountText(s.card))},
        {QStringLiteral("GÖNDERİM DURUMU"), outsidetext::shown(dayStateText(sale))},
    };
}

QList<DetailField> paymentDetail(const DaySale &sale)
{
    // A sale never asked shows a single field and nothing else.
    if (!sale.result)
        return {{QStringLiteral("TAHSİLAT SONUCU"), QStringLiteral("sorulmadı")}};
    const PaymentResult &r = *sale.result;
    const PaymentReading reading = readPaymentResult(r);
    QList<DetailField> fields{{QStringLiteral("TAHSİLAT SONUCU"), reading.words},
                              {QStringLiteral("SORGULAMA"), momentText(r.askedAt)}};
    // The order named in the answer is shown only for OtherOrder, where readAnswer filled it.
    if (reading.state == PaymentState::OtherOrder)
        fields << DetailField{QStringLiteral("CEVAPTAKİ SİPARİŞ"), reading.otherOrder};
    if (!reading.serviceStatus.isEmpty())
        fields << DetailField{QStringLiteral("SERVİSİN DURUMU"),
                              outsidetext::shown(reading.serviceStatus, outsidetext::Lines::Single)};
    if (reading.paidAmount)
        fields << DetailField{QStringLiteral("ÖDENEN TUTAR"), amountText(*reading.paidAmount)};
    // Payment parts are numbered from 1, in the order the answer lists them.
    for (qsizetype i = 0; i < reading.parts.size(); ++i) {
        const PaymentPart &part = reading.parts.at(i);
        QString text = QStringLiteral("%1 %2 · %3")
                           .arg(part.method, part.amount ? amountText(*part.amount) : QStringLiteral("-"), part.words);
        if (!part.device.isEmpty())
            text += QStringLiteral(" · cihaz ") + part.device;
        if (!part.paidAt.isEmpty())
            text += QStringLiteral(" · ödeme ") + part.paidAt;
        fields << DetailField{QStringLiteral("%1. ÖDEME").arg(i + 1), text};
    }
    // The raw answer is shown only when the state says nothing about the payment; OtherOrder is
    // left out because its field above already explains it.
    if (!answersPayment(reading.state) && reading.state != PaymentState::OtherOrder)
        fields << DetailField{QStringLiteral("AYRINTI"), outsidetext::shown(r.answer)};
    return fields;
}

QList<DetailField> saleDetail(const DaySale &sale)
{
    return handoverDetail(sale) + paymentDetail(sale);
}

QString detailText(const QList<DetailField> &fields)
{
    QStringList lines;
    for (const DetailField &field : fields)
        lines << field.label + QStringLiteral(": ") + field.value;
    return lines.join(u'\n');
}

QList<TotalRow> totalRows(const DayTotals &totals)
{
    DayTotals::Sum all;
    // The all-sales row adds up sent, failed and pending. Paid is left out because it overlaps
    // them, and samples are in none of the sums.
    for (const DayTotals::Sum *sum : {&totals.sent, &totals.failed, &totals.pending}) {
        all.count += sum->count;
        all.total += sum->total;
        all.cash += sum->cash;
        all.card += sum->card;
    }
    return {
        {QStringLiteral("GÖNDERİLEN"), totals.sent}, {QStringLiteral("ÖDENEN"), totals.paid},
        {QStringLiteral("HATALI"), totals.failed},   {QStringLiteral("BEKLEYEN"), totals.pending},
        {QStringLiteral("TÜM SATIŞLAR"), all},
    };
}

QString totalText(const TotalRow &row)
{
    return QStringLiteral("%1: %2 SATIŞ, %3 (NAKİT %4, KART %5)")
        .arg(row.name)
        .arg(row.sum.count)
        .arg(amountText(row.sum.total), amountText(row.sum.cash), amountText(row.sum.card));
}

bool resultAnswered(const PaymentResult &result)
{
    return answersPayment(readPaymentResult(result).state);
}

bool needsPaymentResult(const DaySale &sale)
{
    // A sale whose order is not known to the service is never asked; one already stored as paid is
    // not asked again.
    if (!sale.sale.orderKnown)
        return false;
    return !sale.result || readPaymentResult(*sale.result).state != PaymentState::Paid;
}

QList<DaySale> salesToAsk(const QList<DaySale> &day)
{
    QList<DaySale> toAsk;
    for (const DaySale &sale : day) {
        if (needsPaymentResult(sale))
            toAsk << sale;
    }
    // The oldest first: the list fills from its bottom up, as the day went.
    std::reverse(toAsk.begin(), toAsk.end());
    // Sales with no result, or with a usable last result, come first; unusable ones go last, and
    // the stable partition keeps oldest first within each group. For example, A (none), B (no
    // answer), C (404) becomes A, C, B.
    std::stable_partition(toAsk.begin(), toAsk.end(),
                          [](const DaySale &sale) { return !sale.result || !unusable(*sale.result); });
    return toAsk;
}

Result<std::unique_ptr<PaymentResultFetch>> PaymentResultFetch::prepare(ConsoleSession &session,
                                                                        const paycell::Credentials &credentials,
                                                                        const QDate &day, const FetchLimits &limits)
{
    // Without a store file, there is no store and nothing to ask; run then ends at once with "0
    // SATIŞ SORULDU", and keep is never reached.
    if (!QFile::exists(storeFilePath(session.appFolder())))
        return std::unique_ptr<PaymentResultFetch>(
            new PaymentResultFetch(session, credentials, std::nullopt, {}, limits));
    auto opened = store::Store::open(session.appFolder());
    if (!opened)
        return failure(opened.error());
    // Read again: another console may have sent or asked meanwhile.
    const auto sales = daySales(*opened, day);
    if (!sales)
        return failure(sales.error());
    QList<DaySale> toAsk = salesToAsk(*sales);
    return std::unique_ptr<PaymentResultFetch>(
        new PaymentResultFetch(session, credentials, std::move(opened).value(), std::move(toAsk), limits));
}

PaymentResultFetch::PaymentResultFetch(ConsoleSession &session, const paycell::Credentials &credentials,
                                       std::optional<store::Store> store, QList<DaySale> toAsk,
                                       const FetchLimits &limits)
    : m_session(session)
    , m_credentials(credentials)
    , m_store(std::move(store))
    , m_limits(limits)
    , m_total(toAsk.size())
    , m_queue(std::move(toAsk))
    , m_kinds(int(PaymentState::NotSent) + 1, 0)
{}

PaymentResultFetch::~PaymentResultFetch()
{
    // Requests still under way are deleted along with the fetch.
    qDeleteAll(m_underWay);
}

qint64 PaymentResultFetch::remainingMs() const
{
    // The result is never below zero, and it is zero whenever the batch is not running.
    return m_running ? std::max<qint64>(0, m_deadline - QDateTime::currentMSecsSinceEpoch()) : 0;
}

void PaymentResultFetch::run()
{
    // A second call while running is ignored, so only one batch timer exists.
    if (m_running)
        return;
    m_running = true;
    // The deadline serves remainingMs, while the single-shot batch timer calls outOfTime when the
    // batch time runs out.
    m_deadline = QDateTime::currentMSecsSinceEpoch() + m_limits.batchMs;
    m_batchTimer = new QTimer(this);
    m_batchTimer->setSingleShot(true);
    connect(m_batchTimer, &QTimer::timeout, this, &PaymentResultFetch::outOfTime);
    m_batchTimer->start(m_limits.batchMs);
    launch();
}

void PaymentResultFetch::cancel()
{
    if (!m_running)
        return;
    qDeleteAll(m_underWay); // abandoned: nothing of them is stored
    m_underWay.clear();
    end(true);
}

void PaymentResultFetch::outOfTime()
{
    if (!m_running)
        return;
    qDeleteAll(m_underWay); // abandoned: asked again at the next batch
    m_underWay.clear();
    // Rounded up to whole seconds: a batchMs of 2500 reads as "3 SN".
    stop(QStringLiteral("SÜRE DOLDU: %1 SN").arg((m_limits.batchMs + 999) / 1000));
    end(false);
}

// Sends requests until AtOnce are under way; renews the token once all
// that went out is in, when one was answered 401; ends the batch when
// nothing is left to send or wait for.
void PaymentResultFetch::launch()
{
    // Sending stops when a stop reason is set, when a 401 waits for renewal, when the queue is
    // empty, or when AtOnce requests are running.
    while (m_running && m_stopText.isEmpty() && m_again.isEmpty() && !m_queue.isEmpty() && m_underWay.size() < AtOnce) {
        const DaySale sale = m_queue.takeFirst();
        const QDateTime askedAt = QDateTime::currentDateTime();
        // The code as the hand-over sent it (untrimmed).
        paycell::Request request = paycell::paymentResultRequest(m_session.token(), sale.sale.orderCode);
        request.maxAnswerBytes = m_limits.answerBytes;
        paycell::PendingReply *pending = m_session.client().start(request, this);
        m_underWay << pending;
        // The sale and the moment asked are copied into the lambda, so the result can be stored
        // even after the queue has moved on.
        connect(pending, &paycell::PendingReply::finished, this,
                [this, pending, sale, askedAt] { take(pending, sale, askedAt); });
        // The sale's own time: its timer goes with its request.
        auto *saleTimer = new QTimer(pending);
        saleTimer->setSingleShot(true);
        connect(saleTimer, &QTimer::timeout, this, [this, pending, sale, askedAt] { tooSlow(pending, sale, askedAt); });
        saleTimer->start(m_limits.saleMs);
    }
    // While requests still run, their take or tooSlow calls launch again; only the last one to
    // finish decides renewal or the end.
    if (!m_running || !m_underWay.isEmpty())
        return;
    if (!m_again.isEmpty()) {
        renewAndGoOn();
        return;
    }
    end(false);
}

void PaymentResultFetch::renewAndGoOn()
{
    // m_renewed is set before authenticating, so a 401 after the renewal is kept as an answer, not
    // retried: each fetch renews at most once.
    QList<Again> again = std::exchange(m_again, {});
    m_renewed = true;
    const paycell::AuthResult auth = m_session.authenticate(m_credentials);
    if (!m_running)
        return; // cancelled or out of time meanwhile
    if (auth.tokenReceived)
        Q_EMIT tokenRenewed(auth);
    if (auth.tokenReceived && m_stopText.isEmpty()) {
        // The sales are prepended in reverse, so they return to the head of the queue in the order
        // they were answered.
        for (qsizetype i = again.size() - 1; i >= 0; --i)
            m_queue.prepend(again.at(i).sale);
        launch();
        return;
    }
    // With no token, the batch stops. With a token but a stop already set, the waiting sales are
    // not asked again either.
    if (!auth.tokenReceived)
        stop(QStringLiteral("Ödeme servisi yetki vermedi (401) ve yeni yetki alınamadı: BAĞLAN ile yeniden "
                            "bağlanınız"));
    // Not asked again: their answers 401 stand.
    for (const Again &a : std::as_const(again))
        keep(a.sale, a.result, false);
    end(false);
}

PaymentResult PaymentResultFetch::resultOf(const DaySale &sale, const paycell::Reply &reply, const QDateTime &askedAt)
{
    PaymentResult result;
    result.receiptId = sale.sale.id;
    result.orderCode = sale.sale.orderCode;
    result.askedAt = askedAt;
    if (reply.answered) {
        result.status = QString::number(reply.status);
        // The body is kept when the answer is ok or has a body; otherwise the reply's error line
        // stands for it.
        result.answer = reply.ok() || !reply.body.isEmpty() ? reply.body : reply.errorLine();
    } else {
        // Not answered: a too-large answer, an unknown outcome (the request may have reached the
        // service), or else not sent at all.
        result.status =
            QLatin1String(reply.tooLarge                                        ? store::resultstatus::TooLarge
                          : reply.noAnswer == paycell::Reply::NoAnswer::Unknown ? store::resultstatus::NoAnswer
                                                                                : store::resultstatus::NotSent);
        result.answer = reply.errorLine();
    }
    return result;
}

void PaymentResultFetch::take(paycell::PendingReply *pending, const DaySale &sale, const QDateTime &askedAt)
{
    // A reply already given up by tooSlow is no longer in m_underWay, so its late finish is
    // ignored.
    if (!m_underWay.removeOne(pending))
        return; // given up already (tooSlow)
    pending->deleteLater();
    const paycell::Reply &reply = pending->reply();
    const PaymentResult result = resultOf(sale, reply, askedAt);
    // A 401 before the renewal waits in m_again; after it, the 401 is kept and keep stops the
    // batch.
    if (reply.answered && reply.status == 401 && !m_renewed) {
        m_again << Again{sale, result}; // asked again after the renewal
    } else {
        keep(sale, result, true);
    }
    launch();
}

// The sale took longer than its own time: abandoned and stored as without
// an answer (it may have reached the service), and the batch goes on.
void PaymentResultFetch::tooSlow(paycell::PendingReply *pending, const DaySale &sale, const QDateTime &askedAt)
{
    if (!m_underWay.removeOne(pending))
        return;
    // Disconnected, so a reply that finishes late does not reach take.
    pending->disconnect(this);
    pending->deleteLater(); // closes its connection
    PaymentResult result;
    result.receiptId = sale.sale.id;
    result.orderCode = sale.sale.orderCode;
    result.askedAt = askedAt;
    result.status = QLatin1String(store::resultstatus::NoAnswer);
    // Shown in seconds with decimals: a saleMs of 1500 gives 1.5.
    result.answer = QStringLiteral("Hata: cevap alınamadı - %1 saniyede gelmedi").arg(m_limits.saleMs / 1000.0);
    log::warning(QStringLiteral("Tahsilat sonucu (sipariş %1): cevap %2 saniyede gelmedi")
                     .arg(outsidetext::logged(sale.sale.orderCode.trimmed()))
                     .arg(m_limits.saleMs / 1000.0));
    // stopOnFailure is false: one slow sale is stored and the batch goes on with the rest.
    keep(sale, result, false);
    launch();
}

// Stores one answer and tells the window; an answer that shows the rest
// would fare no better stops the batch.
void PaymentResultFetch::keep(const DaySale &sale, const PaymentResult &result, bool stopOnFailure)
{
    // Payment answers count as answered. TooLarge and the states after it, plus OtherOrder and
    // Unreadable, count as failed. The rest, such as 404, 401 or 5xx, count as refused.
    const PaymentState state = readPaymentResult(result).state;
    if (answersPayment(state))
        ++m_tally.answered;
    else if (state >= PaymentState::TooLarge || state == PaymentState::OtherOrder || state == PaymentState::Unreadable)
        ++m_tally.failed;
    else
        ++m_tally.refused;
    ++m_kinds[int(state)];
    ResultStep step{sale.sale.id, result, {}};
    // A failed write still emits the step, with storeError set, and stops the batch; m_stored
    // grows only on success.
    if (const store::StoreStatus written = m_store->writePaymentResult(result); !written) {
        step.storeError = written.error();
        log::error(QStringLiteral("Tahsilat sonucu yazılamadı (sipariş %1): %2")
                       .arg(outsidetext::logged(sale.sale.orderCode.trimmed()), written.error()));
        stop(QStringLiteral("Hata: yerel veritabanı yazılamadı"));
    } else {
        ++m_stored;
        // NotSent and 401 stop the batch only when stopOnFailure is set, which take does and
        // tooSlow and renewAndGoOn do not.
        if (stopOnFailure && state == PaymentState::NotSent)
            stop(QStringLiteral("ÖDEME SERVİSİNE ULAŞILAMADI: ") + result.answer);
        else if (stopOnFailure && result.status == QLatin1String("401"))
            stop(QStringLiteral("Ödeme servisi yetki vermedi (401): BAĞLAN ile yeniden bağlanınız"));
    }
    Q_EMIT answered(step);
}

void PaymentResultFetch::stop(const QString &why)
{
    // Only the first reason is kept, so the summary names what stopped the batch first.
    if (m_stopText.isEmpty())
        m_stopText = why;
}

void PaymentResultFetch::end(bool cancelled)
{
    m_running = false;
    if (m_batchTimer)
        m_batchTimer->stop();
    // Only kept results are counted; requests abandoned on cancel or out of time count among the
    // sales not asked.
    const qsizetype asked = m_tally.answered + m_tally.refused + m_tally.failed;
    // Each kind of answer once, in the table's words ("2 ÖDENDİ, 1 CEVAP
    // ÇOK BÜYÜK"); the service's statuses the table does not know together.
    QStringList kinds;
    for (int state = 0; state < m_kinds.size(); ++state) {
        if (m_kinds.at(state) > 0)
            kinds << QStringLiteral("%1 %2").arg(m_kinds.at(state)).arg(kindWords(PaymentState(state)));
    }
    QString text = QStringLiteral("%1 SATIŞ SORULDU").arg(asked);
    if (!kinds.isEmpty())
        text += QStringLiteral(": ") + kinds.join(QStringLiteral(", "));
    // Example: 5 queued, 3 kept, then out of time gives "3 SATIŞ SORULDU: 2 ÖDENDİ, 1 CEVAP
    // ALINAMADI (SÜRE DOLDU: 30 SN; 2 SATIŞ SORULMADI)".
    const qsizetype rest = m_total - asked;
    if (cancelled && rest > 0)
        text += QStringLiteral(" (VAZGEÇİLDİ, %1 SATIŞ SORULMADI)").arg(rest);
    else if (!m_stopText.isEmpty() && rest > 0)
        text += QStringLiteral(" (%1; %2 SATIŞ SORULMADI)").arg(m_stopText).arg(rest);
    else if (!m_stopText.isEmpty())
        text += QStringLiteral(" (%1)").arg(m_stopText);
    log::info(QStringLiteral("Tahsilat sonuçları: ") + outsidetext::logged(text));
    Q_EMIT finished(text);
}

QByteArray daySalesCsv(const QDate &day, const QList<DaySale> &sales, const DayTotals &totals)
{
    QString text = csvLine({QStringLiteral("Tarih saat"), QStringLiteral("Sipariş kodu"), QStringLiteral("Toplam"),
                            QStringLiteral("Nakit"), QStringLiteral("Kart"), QStringLiteral("Gönderim durumu"),
                            QStringLiteral("Tahsilat sonucu")});
    for (const DaySale &sale : sales) {
        const PendingSale &s = sale.sale;
        text += csvLine({
            s.orderDate.isValid() ? s.orderDate.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString(),
            csvField(s.orderCode.trimmed(), true),
            csvAmount(valueforms::kurusOf(s.total)),
            csvAmount(valueforms::kurusOf(s.cash)),
            csvAmount(valueforms::kurusOf(s.card)),
            csvField(dayStateText(sale), true),
            csvField(sale.result ? resultShortText(*sale.result) : QString(), true),
        });
    }
    // A blank line separates the sales from the totals block.
    text += QStringLiteral("\r\n");
    text += csvLine({QStringLiteral("Toplamlar (%1)").arg(day.toString(QStringLiteral("dd.MM.yyyy"))),
                     QStringLiteral("Satış sayısı"), QStringLiteral("Toplam"), QStringLiteral("Nakit"),
                     QStringLiteral("Kart")});
    for (const TotalRow &row : totalRows(totals)) {
        text += csvLine({row.name, QString::number(row.sum.count), csvAmount(row.sum.total), csvAmount(row.sum.cash),
                         csvAmount(row.sum.card)});
    }
    // The UTF-8 byte order mark lets spreadsheet programs read the Turkish letters as UTF-8.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QString daySalesCsvName(const QDate &day)
{
    return QStringLiteral("gunun-satislari-%1.csv").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

Result<QString> writeDaySalesCsv(const QString &folder, const QDate &day, const QList<DaySale> &sales,
                                 const DayTotals &totals)
{
    const QString path = QDir(folder).filePath(daySalesCsvName(day));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file untouched.
    QSaveFile out(path);
    const auto failed = [&] {
        const QString text = QStringLiteral("Günün satışları %1 dosyasına yazılamadı: %2")
                                 .arg(QDir::toNativeSeparators(path), out.errorString());
        log::error(text);
        return failure(text);
    };
    if (!out.open(QIODevice::WriteOnly))
        return failed();
    const QByteArray bytes = daySalesCsv(day, sales, totals);
    // A short write and a failed commit both report the same error, naming the path.
    if (out.write(bytes) != bytes.size() || !out.commit())
        return failed();
    log::info(QStringLiteral("Günün satışları dışa aktarıldı: %1 (%2 satış)")
                  .arg(QDir::toNativeSeparators(path))
                  .arg(sales.size()));
    return path;
}

} // namespace zelta::handover
