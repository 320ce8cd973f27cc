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
};

// The day's figures in kuruş. An amount that is no number is counted, not
// summed (the list shows it "-").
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
// followed by the reason where there is one ("HATA: Sipariş alınmadı: …").
QString dayStateText(const DaySale &sale);

// An amount as the window shows it ("40.50 TL", "-" for no number).
QString amountText(const QVariant &stored);
QString amountText(qint64 kurus);

// A payment result in a few words for its column: of an answer 200 the value
// of its `status` or `result` key when it is a JSON object that has one,
// otherwise its first ShortAnswerChars characters; a refusal as REDDEDİLDİ
// with its status; no answer as CEVAP ALINAMADI.
inline constexpr qsizetype ShortAnswerChars = 40;
QString resultShortText(const store::PaymentResult &result);
// The whole of it, for a person who wants to read it: when it was asked, the
// status, and the answer as the service gave it.
QString resultFullText(const store::PaymentResult &result);

// The totals as the window and the CSV file name them, in this order:
// GÖNDERİLEN, HATALI, BEKLEYEN and TÜM SATIŞLAR (the three added up).
struct TotalRow
{
    QString name;
    DayTotals::Sum sum;
};
QList<TotalRow> totalRows(const DayTotals &totals);
// "GÖNDERİLEN: 812 SATIŞ, 40312.50 TL (NAKİT 12000.00 TL, KART 28312.50 TL)"
QString totalText(const TotalRow &row);

// Whether the service is to be asked for the sale's payment result: its
// order reached the service (marked "1", or taken by the journal's account)
// and no answer 200 is stored for it yet. A refused or failed request is
// asked again.
bool needsPaymentResult(const DaySale &sale);

// Whether a stored payment result is the service's answer 200: it said how
// the payment stands.
bool resultAnswered(const store::PaymentResult &result);

// One answer of SONUÇLARI GETİR, as stored.
struct ResultStep
{
    qint64 receiptId = 0;
    store::PaymentResult result; // what the service said (or that it said nothing)
    QString storeError;          // the answer could not be stored (for the log)
};

// SONUÇLARI GETİR: asks GET /v1/payment/<order code>/result for each sale
// of the day that needsPaymentResult(), oldest first, at most AtOnce at a
// time, without holding the window: its events and clicks go on, so that a
// progress bar moves and a cancel is taken at once. Each answer is stored
// as it comes (answered()), and finished() tells how the batch went.
//
// The token rules of the hand-over apply: the session's token is sent as it
// stands; after an answer 401 no new request goes out, and once the
// requests under way are in, the token is renewed once with the window's
// credentials (a short wait of the window, as at BAĞLAN) and the sales
// answered 401 are asked again. A 401 after that renewal, a request that
// got no answer at all (the rest would wait for the same time-out) and a
// store that cannot be written end the batch: what was under way comes in,
// nothing more is asked.
class PaymentResultFetch : public QObject
{
    Q_OBJECT

public:
    static constexpr int AtOnce = 3;

    // The day's sales to ask, read from the store of the session's folder;
    // nothing is sent before run().
    static Result<std::unique_ptr<PaymentResultFetch>>
    prepare(ConsoleSession &session, const paycell::Credentials &credentials, const QDate &day);
    ~PaymentResultFetch() override;

    qsizetype total() const { return m_total; }
    // Answers stored so far.
    qsizetype stored() const { return m_stored; }
    bool isRunning() const { return m_running; }

    void run();
    // Stops the batch: nothing more is sent, the requests under way are
    // abandoned (their answers are not stored) and finished() comes at once.
    void cancel();

    // How the batch went.
    struct Tally
    {
        int answered = 0; // answered 200
        int refused = 0;  // answered otherwise
        int failed = 0;   // no answer
    };
    const Tally &tally() const { return m_tally; }

Q_SIGNALS:
    void answered(const zelta::handover::ResultStep &step);
    // The token was renewed after an answer 401 (its token is the session's now).
    void tokenRenewed(const zelta::paycell::AuthResult &renewal);
    // The batch is over: the line the window shows ("12 SATIŞ SORULDU: 10
    // CEVAP, 1 RED, 1 CEVAPSIZ", and why it stopped early), also in the log.
    void finished(const QString &summary);

private:
    PaymentResultFetch(ConsoleSession &session, const paycell::Credentials &credentials,
                       std::optional<store::Store> store, QList<DaySale> toAsk);
    void launch();
    static store::PaymentResult resultOf(const DaySale &sale, const paycell::Reply &reply,
                                         const QDateTime &askedAt);
    void take(paycell::PendingReply *pending, const DaySale &sale, const QDateTime &askedAt);
    void keep(const DaySale &sale, const store::PaymentResult &result, bool stopOnFailure);
    void stop(const QString &why);
    void end(bool cancelled);

    ConsoleSession &m_session;
    paycell::Credentials m_credentials;
    std::optional<store::Store> m_store; // none without a store: nothing to ask
    qsizetype m_total = 0;
    QList<DaySale> m_queue; // not asked yet
    qsizetype m_stored = 0;        // answers stored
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
