#pragma once

#include "paycell/auth.h"
#include "sendpolicy.h"
#include "result.h"
#include "store/store.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace zelta {
class ConsoleSession;
}

// GÜNÜN SATIŞLARI: every receipt of one day from the local store, with its
// hand-over state, the payment result the service gives for it, and the
// day's totals, for the manager who compares at closing time what the
// restaurant program sold, what reached the payment service and what the
// device collected. Nothing here changes a receipt, its send state or the
// send journal; the only thing written is the service's answers, into
// `tahsilatsonucu`.
namespace zelta::handover {

// A receipt of the day as the list shows it.
struct DaySale
{
    PendingSale sale; // the receipt and what its journal says (as the pending sales read it)
    DayCategory category = DayCategory::Pending;
    std::optional<store::PaymentResult> result; // the newest stored answer, if the service was asked
    bool sample = false;                        // a receipt of ÖRNEK SATIŞ GÖNDER: listed, kept out of the totals
};

// Whether a stored receipt is the sample sale's (ÖRNEK SATIŞ GÖNDER): the
// sample's software id (`saleId`, which alone tells whether its lines need a
// look) and its two fixed lines.
bool mayBeSampleReceipt(const QString &saleId);
bool isSampleReceipt(const QString &saleId, const QList<store::StoredLine> &lines);

// The day's figures in kuruş. An amount that is no number is counted, not
// summed (the list shows it "-"). Sample receipts are counted apart and in
// no sum.
struct DayTotals
{
    struct Sum
    {
        qint64 count = 0;
        qint64 total = 0; // `toplam`
        qint64 cash = 0;  // `nakit`
        qint64 card = 0;  // `POS`
    };
    Sum sent;
    Sum failed;
    Sum pending;
    Sum paid; // the sales whose newest payment result says paid (among the three above)
    qint64 samples = 0;
};

// Every receipt of `day` in `store` (Store::daySales), newest first, with its
// category.
store::StoreResult<QList<DaySale>> daySales(store::Store &store, const QDate &day);
DayTotals dayTotals(const QList<DaySale> &sales);

// The day as read from the store of `appFolder`: the list and the totals. A
// folder without a store has an empty day; looking does not make one.
struct DayReading
{
    QList<DaySale> sales;
    DayTotals totals;
};
Result<DayReading> readDay(const QString &appFolder, const QDate &day);

// The hand-over state in words: GÖNDERİLDİ, BEKLİYOR or HATA, the last two
// followed by the reason where there is one ("HATA: Sipariş alınmadı: …");
// a sample receipt starts "ÖRNEK · ".
QString dayStateText(const DaySale &sale);

// An amount as the window shows it ("1.234,50 TL", "-" for no number).
QString amountText(const QVariant &stored);
QString amountText(qint64 kurus);

// What a stored payment result says about the sale's payment.
enum class PaymentState {
    // The service answered about this order:
    Paid,        // ÖDENDİ
    Waiting,     // CİHAZDA BEKLİYOR: started, not yet paid on the device
    NotStarted,  // BAŞLAMADI: the order is there, no payment was started
    Declined,    // ÖDENEMEDİ: the device or the bank refused it
    Cancelled,   // İPTAL EDİLDİ
    OtherStatus, // a status this table does not know: shown as it came
    // An answer 200 that is not about this order's payment:
    OtherOrder, // CEVAP BAŞKA SİPARİŞE AİT: it names another order
    Unreadable, // CEVAP ANLAŞILAMADI: no JSON object
    // The service answered with another status:
    UnknownOrder, // SERVİSTE YOK (404): the service does not know the order
    Unauthorized, // YETKİ VERİLMEDİ (401, 403)
    ServiceError, // SERVİS HATASI (5xx)
    Refused,      // REDDEDİLDİ (any other status)
    // No answer:
    TooLarge, // CEVAP ÇOK BÜYÜK
    NoAnswer, // CEVAP ALINAMADI: time-out, connection dropped
    NotSent,  // SERVİSE ULAŞILAMADI: nothing reached the service
};

// One payment of the answer's `payments`.
struct PaymentPart
{
    QString method;               // "Kart", "Nakit", or the service's `payment_type` as it came
    std::optional<qint64> amount; // kuruş
    QString words;                // its status in the list's words
    QString device;               // `serial_no`
    QString paidAt;               // `paid_at` as it came
};

// A stored payment result read for a person.
struct PaymentReading
{
    PaymentState state = PaymentState::NoAnswer;
    QString words;         // the list's words ("ÖDENDİ", "SERVİSTE YOK (404)", an unknown status as it came)
    QString serviceStatus; // the answer's `status` as it came ("" when none)
    QString otherOrder;    // OtherOrder: the order the answer names
    std::optional<qint64> paidAmount; // `paid_amount` in kuruş
    QList<PaymentPart> parts;
};
PaymentReading readPaymentResult(const store::PaymentResult &result);

// Whether the state is an answer of the service about the order's payment.
bool answersPayment(PaymentState state);

// A payment result in a few words for its column (readPaymentResult's words).
inline constexpr qsizetype ShortAnswerChars = 40;
QString resultShortText(const store::PaymentResult &result);

// A sale for a person who wants to read all of it, field by field: its
// receipt, its hand-over (the whole reason) and its payment result (when
// it was asked, what the service said, each payment); never the answer's
// JSON as it came, only its fields.
struct DetailField
{
    QString label;
    QString value;
};
QList<DetailField> saleDetail(const DaySale &sale);
// Its two halves: the receipt and its hand-over; the payment result.
QList<DetailField> handoverDetail(const DaySale &sale);
QList<DetailField> paymentDetail(const DaySale &sale);
// The fields as lines "LABEL: value", for a message or a plain-text pane.
QString detailText(const QList<DetailField> &fields);

// The totals as the window and the CSV file name them, in this order:
// GÖNDERİLEN, ÖDENEN, HATALI, BEKLEYEN and TÜM SATIŞLAR (sent, failed and
// pending added up).
struct TotalRow
{
    QString name;
    DayTotals::Sum sum;
};
QList<TotalRow> totalRows(const DayTotals &totals);
// "GÖNDERİLEN: 812 SATIŞ, 40.312,50 TL (NAKİT 12.000,00 TL, KART 28.312,50 TL)"
QString totalText(const TotalRow &row);

// Whether the service is to be asked for the sale's payment result: its
// order reached the service (marked "1", or taken by the journal's account)
// and no stored answer says it is paid. A waiting, refused or failed one is
// asked again.
bool needsPaymentResult(const DaySale &sale);

// Whether a stored payment result is the service's answer about this
// order's payment (answered 200, about this order, readable).
bool resultAnswered(const store::PaymentResult &result);

// The sales of a day (newest first, as daySales() gives them) that
// SONUÇLARI GETİR asks, in the order it asks them: those that
// needsPaymentResult(), oldest first, but a sale whose last answer was of no
// use (none, too large, unreadable, about another order, a service error)
// after all the others, so that it never holds them up.
QList<DaySale> salesToAsk(const QList<DaySale> &day);

// One answer of SONUÇLARI GETİR, as stored.
struct ResultStep
{
    qint64 receiptId = 0;
    store::PaymentResult result; // what the service said (or that it said nothing)
    QString storeError;          // the answer could not be stored (for the log)
};

// The bounds of SONUÇLARI GETİR.
struct FetchLimits
{
    qint64 answerBytes = qint64(256) << 10; // one answer's body
    int saleMs = 15000;                     // one sale's request, from sent to answered
    int batchMs = 120000;                   // the whole batch
};

// SONUÇLARI GETİR: asks GET /v1/payment/<order code>/result for each sale
// of the day that needsPaymentResult(), oldest first (those whose last
// answer was of no use after the others), at most AtOnce at a time, without
// holding the window: its events and clicks go on, so that a progress bar
// moves and a cancel is taken at once. Each sale has its own bounds (the
// answer's size, the time it takes): a sale over them, or answered with
// something of no use, is stored as such and the batch goes on. The whole
// batch has a bound in time too: once over, what is under way is abandoned
// and the rest is not asked. Each answer is stored as it comes (answered()),
// and finished() tells how the batch went.
//
// The token rules of the hand-over apply: the session's token is sent as it
// stands; after an answer 401 no new request goes out, and once the
// requests under way are in, the token is renewed once with the window's
// credentials (a short wait of the window, as at BAĞLAN) and the sales
// answered 401 are asked again. A 401 after that renewal, a request that
// reached no service (connection refused, name unknown: the rest would fare
// the same) and a store that cannot be written end the batch: what was under
// way comes in, nothing more is asked.
class PaymentResultFetch : public QObject
{
    Q_OBJECT

public:
    static constexpr int AtOnce = 3;

    // The day's sales to ask, read from the store of the session's folder;
    // nothing is sent before run().
    static Result<std::unique_ptr<PaymentResultFetch>> prepare(ConsoleSession &session,
                                                               const paycell::Credentials &credentials,
                                                               const QDate &day, const FetchLimits &limits = {});
    ~PaymentResultFetch() override;

    qsizetype total() const { return m_total; }
    // Answers stored so far.
    qsizetype stored() const { return m_stored; }
    bool isRunning() const { return m_running; }
    const FetchLimits &limits() const { return m_limits; }
    // Milliseconds left of the batch's bound while it runs.
    qint64 remainingMs() const;

    void run();
    // Stops the batch: nothing more is sent, the requests under way are
    // abandoned (their answers are not stored) and finished() comes at once.
    void cancel();

    // How the batch went.
    struct Tally
    {
        int answered = 0; // answered about the payment
        int refused = 0;  // answered otherwise
        int failed = 0;   // no usable answer
    };
    const Tally &tally() const { return m_tally; }

Q_SIGNALS:
    void answered(const zelta::handover::ResultStep &step);
    // The token was renewed after an answer 401 (its token is the session's now).
    void tokenRenewed(const zelta::paycell::AuthResult &renewal);
    // The batch is over: the line the window shows ("12 SATIŞ SORULDU: 10
    // ÖDENDİ, 1 CİHAZDA BEKLİYOR, 1 CEVAP ÇOK BÜYÜK", and why it stopped
    // early), also in the log.
    void finished(const QString &summary);

private:
    PaymentResultFetch(ConsoleSession &session, const paycell::Credentials &credentials,
                       std::optional<store::Store> store, QList<DaySale> toAsk, const FetchLimits &limits);
    void launch();
    void renewAndGoOn();
    static store::PaymentResult resultOf(const DaySale &sale, const paycell::Reply &reply, const QDateTime &askedAt);
    void take(paycell::PendingReply *pending, const DaySale &sale, const QDateTime &askedAt);
    void tooSlow(paycell::PendingReply *pending, const DaySale &sale, const QDateTime &askedAt);
    void keep(const DaySale &sale, const store::PaymentResult &result, bool stopOnFailure);
    void outOfTime();
    void stop(const QString &why);
    void end(bool cancelled);

    ConsoleSession &m_session;
    paycell::Credentials m_credentials;
    std::optional<store::Store> m_store; // none without a store: nothing to ask
    FetchLimits m_limits;
    qsizetype m_total = 0;
    QList<DaySale> m_queue; // not asked yet
    qsizetype m_stored = 0; // answers stored
    QList<paycell::PendingReply *> m_underWay;
    struct Again
    {
        DaySale sale;
        store::PaymentResult result;
    };
    QList<Again> m_again; // answered 401, asked again after the renewal
    bool m_renewed = false;
    bool m_running = false;
    QString m_stopText; // set: nothing more is asked
    Tally m_tally;
    QList<int> m_kinds; // answers by PaymentState, for the summary
    QTimer *m_batchTimer = nullptr;
    qint64 m_deadline = 0; // of the batch, on the monotonic clock (ms)
};

// The day as a CSV file for a spreadsheet in Turkish: UTF-8 with a byte-order
// mark, fields separated by ";", amounts with a decimal comma, lines ending
// in CR LF; a header line, one line per sale in the list's order, then an
// empty line and the totals, each under its own header.
QByteArray daySalesCsv(const QDate &day, const QList<DaySale> &sales, const DayTotals &totals);
// The file's name for `day`: gunun-satislari-YYYY-MM-DD.csv.
QString daySalesCsvName(const QDate &day);
// Writes daySalesCsv() into `folder` (replacing a file of that name whole or
// not at all); the path written.
Result<QString> writeDaySalesCsv(const QString &folder, const QDate &day, const QList<DaySale> &sales,
                                 const DayTotals &totals);

} // namespace zelta::handover
