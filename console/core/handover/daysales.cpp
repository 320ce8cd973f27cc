#include "daysales.h"

#include "apppaths.h"
#include "json/jsonreader.h"
#include "log/log.h"
#include "paycell/service.h"
#include "session/consolesession.h"
#include "valueforms/valueforms.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace zelta::handover {
namespace {

using store::PaymentResult;

bool noAnswer(const PaymentResult &result)
{
    return result.status == QLatin1String(store::resultstatus::NotSent)
           || result.status == QLatin1String(store::resultstatus::NoAnswer);
}

QString shortAnswer(const QString &answer)
{
    const json::ReadResult read = json::readDocument(answer);
    if (read.errors.isEmpty() && read.value.isObject()) {
        const json::Object object = read.value.toObject();
        for (const char16_t *key : {u"status", u"result"}) {
            if (object.contains(key))
                return object.value(key).text().simplified();
        }
    }
    return valueforms::leadingCharacters(answer.simplified(), ShortAnswerChars);
}

// A CSV field: quoted when it holds the separator, a quote or a line break.
// A text that a spreadsheet would take for a formula keeps an apostrophe in
// front (the answers are the payment service's texts).
QString csvField(QString text, bool isText)
{
    // No control character but line breaks and tabs reaches the file (a NUL
    // ends the text for many programs), nor a bidirectional control.
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\n' && u != u'\r' && u != u'\t') || (u >= 0x7F && u < 0xA0)
               || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    if (isText && !text.isEmpty()
        && (text.front() == u'=' || text.front() == u'+' || text.front() == u'-' || text.front() == u'@'))
        text.prepend(u'\'');
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        return u'"' + text.replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    return text;
}

// An amount for the spreadsheet: a decimal comma, no thousands separator;
// empty for no number.
QString csvAmount(const std::optional<qint64> &kurus)
{
    return kurus ? valueforms::kurusText(*kurus).replace(u'.', u',') : QString();
}

QString csvLine(const QStringList &fields)
{
    return fields.join(u';') + QStringLiteral("\r\n");
}

} // namespace

store::StoreResult<QList<DaySale>> daySales(store::Store &store, const QDate &day)
{
    const auto receipts = store.daySales(day);
    if (!receipts)
        return zelta::failure(receipts.error(), receipts.kind());
    QList<DaySale> sales;
    sales.reserve(receipts->size());
    for (const store::DayReceipt &receipt : *receipts) {
        DaySale &sale = sales.emplace_back();
        sale.sale = saleOf(receipt.receipt, handoverState(receipt.journal));
        sale.category = dayCategoryOf(sale.sale);
        sale.result = receipt.result;
    }
    return sales;
}

DayTotals dayTotals(const QList<DaySale> &sales)
{
    DayTotals totals;
    for (const DaySale &sale : sales) {
        DayTotals::Sum &sum = sale.category == DayCategory::Sent     ? totals.sent
                              : sale.category == DayCategory::Failed ? totals.failed
                                                                     : totals.pending;
        ++sum.count;
        sum.total += valueforms::kurusOf(sale.sale.total).value_or(0);
        sum.cash += valueforms::kurusOf(sale.sale.cash).value_or(0);
        sum.card += valueforms::kurusOf(sale.sale.card).value_or(0);
    }
    return totals;
}

Result<DayReading> readDay(const QString &appFolder, const QDate &day)
{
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
    const QString &reason = sale.sale.lastError;
    switch (sale.category) {
    case DayCategory::Sent:
        return QStringLiteral("GÖNDERİLDİ");
    case DayCategory::Failed:
        return reason.isEmpty() ? QStringLiteral("HATA") : QStringLiteral("HATA: ") + reason;
    case DayCategory::Pending:
        break;
    }
    // "Not sent yet" is what BEKLİYOR says already.
    if (reason.isEmpty() || reason == QStringLiteral("Henüz gönderilmedi"))
        return QStringLiteral("BEKLİYOR");
    return QStringLiteral("BEKLİYOR: ") + reason;
}

QString amountText(const QVariant &stored)
{
    const std::optional<qint64> kurus = valueforms::kurusOf(stored);
    return kurus ? amountText(*kurus) : QStringLiteral("-");
}

QString amountText(qint64 kurus)
{
    return valueforms::kurusText(kurus) + QStringLiteral(" TL");
}

QString resultShortText(const PaymentResult &result)
{
    if (noAnswer(result))
        return QStringLiteral("CEVAP ALINAMADI");
    if (!resultAnswered(result))
        return QStringLiteral("REDDEDİLDİ (%1)").arg(result.status);
    return shortAnswer(result.answer);
}

QString resultFullText(const PaymentResult &result)
{
    QString status;
    if (noAnswer(result))
        status = QStringLiteral("CEVAP ALINAMADI (%1)").arg(result.status);
    else if (resultAnswered(result))
        status = result.status;
    else
        status = QStringLiteral("REDDEDİLDİ (%1)").arg(result.status);
    const QString asked =
        result.askedAt.isValid() ? result.askedAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("-");
    return QStringLiteral("Sipariş: %1\nSorgulama: %2\nDurum: %3\n\n%4")
        .arg(result.orderCode.trimmed(), asked, status, result.answer);
}

QList<TotalRow> totalRows(const DayTotals &totals)
{
    DayTotals::Sum all;
    for (const DayTotals::Sum *sum : {&totals.sent, &totals.failed, &totals.pending}) {
        all.count += sum->count;
        all.total += sum->total;
        all.cash += sum->cash;
        all.card += sum->card;
    }
    return {
        {QStringLiteral("GÖNDERİLEN"), totals.sent},
        {QStringLiteral("HATALI"), totals.failed},
        {QStringLiteral("BEKLEYEN"), totals.pending},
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
    return result.status == QLatin1String("200");
}

bool needsPaymentResult(const DaySale &sale)
{
    if (!sale.sale.orderKnown)
        return false;
    return !sale.result || !resultAnswered(*sale.result);
}

Result<std::unique_ptr<PaymentResultFetch>>
PaymentResultFetch::prepare(ConsoleSession &session, const paycell::Credentials &credentials, const QDate &day)
{
    if (!QFile::exists(storeFilePath(session.appFolder())))
        return std::unique_ptr<PaymentResultFetch>(new PaymentResultFetch(session, credentials, std::nullopt, {}));
    auto opened = store::Store::open(session.appFolder());
    if (!opened)
        return failure(opened.error());
    // Read again: another console may have sent or asked meanwhile.
    const auto sales = daySales(*opened, day);
    if (!sales)
        return failure(sales.error());
    QList<DaySale> toAsk;
    for (const DaySale &sale : *sales) {
        if (needsPaymentResult(sale))
            toAsk << sale;
    }
    // The oldest first: the list fills from its bottom up, as the day went.
    std::reverse(toAsk.begin(), toAsk.end());
    return std::unique_ptr<PaymentResultFetch>(
        new PaymentResultFetch(session, credentials, std::move(opened).value(), std::move(toAsk)));
}

PaymentResultFetch::PaymentResultFetch(ConsoleSession &session, const paycell::Credentials &credentials,
                                       std::optional<store::Store> store, QList<DaySale> toAsk)
    : m_session(session)
    , m_credentials(credentials)
    , m_store(std::move(store))
    , m_total(toAsk.size())
    , m_queue(std::move(toAsk))
{}

PaymentResultFetch::~PaymentResultFetch()
{
    qDeleteAll(m_underWay);
}

void PaymentResultFetch::run()
{
    if (m_running)
        return;
    m_running = true;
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

// Sends requests until AtOnce are under way; renews the token once all
// that went out is in, when one was answered 401; ends the batch when
// nothing is left to send or wait for.
void PaymentResultFetch::launch()
{
    while (m_running && m_stopText.isEmpty() && m_again.isEmpty() && !m_queue.isEmpty() && m_underWay.size() < AtOnce) {
        const DaySale sale = m_queue.takeFirst();
        const QDateTime askedAt = QDateTime::currentDateTime();
        // The code as the hand-over sent it (untrimmed).
        paycell::PendingReply *pending =
            m_session.client().start(paycell::paymentResultRequest(m_session.token(), sale.sale.orderCode), this);
        m_underWay << pending;
        connect(pending, &paycell::PendingReply::finished, this,
                [this, pending, sale, askedAt] { take(pending, sale, askedAt); });
    }
    if (!m_running || !m_underWay.isEmpty())
        return;
    if (!m_again.isEmpty()) {
        QList<Again> again = std::exchange(m_again, {});
        m_renewed = true;
        const paycell::AuthResult auth = m_session.authenticate(m_credentials);
        if (auth.tokenReceived && m_stopText.isEmpty()) {
            Q_EMIT tokenRenewed(auth);
            for (qsizetype i = again.size() - 1; i >= 0; --i)
                m_queue.prepend(again.at(i).sale);
            launch();
            return;
        }
        if (auth.tokenReceived)
            Q_EMIT tokenRenewed(auth);
        else
            stop(QStringLiteral("Ödeme servisi yetki vermedi (401) ve yeni yetki alınamadı: BAĞLAN ile yeniden "
                                "bağlanınız"));
        // Not asked again: their answers 401 stand.
        for (const Again &a : std::as_const(again))
            keep(a.sale, a.result, false);
    }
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
        result.answer = reply.ok() || !reply.body.isEmpty() ? reply.body : reply.errorLine();
    } else {
        result.status =
            QLatin1String(reply.noAnswer == paycell::Reply::NoAnswer::Unknown ? store::resultstatus::NoAnswer
                                                                              : store::resultstatus::NotSent);
        result.answer = reply.errorLine();
    }
    return result;
}

void PaymentResultFetch::take(paycell::PendingReply *pending, const DaySale &sale, const QDateTime &askedAt)
{
    m_underWay.removeOne(pending);
    pending->deleteLater();
    const paycell::Reply &reply = pending->reply();
    const PaymentResult result = resultOf(sale, reply, askedAt);
    if (reply.answered && reply.status == 401 && !m_renewed) {
        m_again << Again{sale, result}; // asked again after the renewal
    } else {
        keep(sale, result, true);
    }
    launch();
}

// Stores one answer and tells the window; an answer that shows the rest
// would fare no better stops the batch.
void PaymentResultFetch::keep(const DaySale &sale, const PaymentResult &result, bool stopOnFailure)
{
    const bool hasStatus = !noAnswer(result);
    if (resultAnswered(result))
        ++m_tally.answered;
    else if (hasStatus)
        ++m_tally.refused;
    else
        ++m_tally.failed;
    ResultStep step{sale.sale.id, result, {}};
    if (const store::StoreStatus written = m_store->writePaymentResult(result); !written) {
        step.storeError = written.error();
        log::error(QStringLiteral("Tahsilat sonucu yazılamadı (sipariş %1): %2")
                       .arg(sale.sale.orderCode.trimmed(), written.error()));
        stop(QStringLiteral("Hata: yerel veritabanı yazılamadı"));
    } else {
        ++m_stored;
        if (stopOnFailure && !hasStatus)
            stop(QStringLiteral("Ödeme servisine ulaşılamadı: ") + result.answer);
        else if (stopOnFailure && result.status == QLatin1String("401"))
            stop(QStringLiteral("Ödeme servisi yetki vermedi (401): BAĞLAN ile yeniden bağlanınız"));
    }
    Q_EMIT answered(step);
}

void PaymentResultFetch::stop(const QString &why)
{
    if (m_stopText.isEmpty())
        m_stopText = why;
}

void PaymentResultFetch::end(bool cancelled)
{
    m_running = false;
    const qsizetype asked = m_tally.answered + m_tally.refused + m_tally.failed;
    QString text = QStringLiteral("%1 SATIŞ SORULDU: %2 CEVAP, %3 RED, %4 CEVAPSIZ")
                       .arg(asked)
                       .arg(m_tally.answered)
                       .arg(m_tally.refused)
                       .arg(m_tally.failed);
    const qsizetype rest = m_total - asked;
    if (cancelled && rest > 0)
        text += QStringLiteral(" (VAZGEÇİLDİ, %1 SATIŞ SORULMADI)").arg(rest);
    else if (!m_stopText.isEmpty() && rest > 0)
        text += QStringLiteral(" (%1; %2 SATIŞ SORULMADI)").arg(m_stopText).arg(rest);
    else if (!m_stopText.isEmpty())
        text += QStringLiteral(" (%1)").arg(m_stopText);
    log::info(QStringLiteral("Tahsilat sonuçları: ") + text);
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
    text += QStringLiteral("\r\n");
    text += csvLine({QStringLiteral("Toplamlar (%1)").arg(day.toString(QStringLiteral("dd.MM.yyyy"))),
                     QStringLiteral("Satış sayısı"), QStringLiteral("Toplam"), QStringLiteral("Nakit"),
                     QStringLiteral("Kart")});
    for (const TotalRow &row : totalRows(totals)) {
        text += csvLine({row.name, QString::number(row.sum.count), csvAmount(row.sum.total), csvAmount(row.sum.cash),
                         csvAmount(row.sum.card)});
    }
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
    if (out.write(bytes) != bytes.size() || !out.commit())
        return failed();
    log::info(QStringLiteral("Günün satışları dışa aktarıldı: %1 (%2 satış)")
                  .arg(QDir::toNativeSeparators(path))
                  .arg(sales.size()));
    return path;
}

} // namespace zelta::handover
