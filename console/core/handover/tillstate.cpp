/*
 * Builds what the console's grey panel and its failure notices say, by reading the store and its
 * send journal again on every call. tillState starts from storeState, which reads the newest
 * hand-over and the pending sales. It then lays setup gaps and then an unwritable folder over that
 * result, so the later one owns the heading and the last-sale line. failureNotice turns one
 * SendResult into a notice, opening the store itself only when the caller has none open.
 * StoreWatch keeps a fingerprint of the store's files between calls to changed(), so the panel
 * need only be rebuilt when they move.
 */
#include "tillstate.h"

#include "apppaths.h"
#include "cashierwords.h"
#include "folderaccess.h"
#include "pendingsales.h"
#include "settings/settings.h"
#include "startup/startup.h"
#include "store/store.h"
#include "valueforms/valueforms.h"

#include <QFile>
#include <QFileInfo>

namespace zelta::handover {
namespace {

// A moment on the same date as `now` shows only its time, e.g. "14:02"; one from another day also
// shows its date. An invalid moment shows "?".
QString momentText(const QDateTime &at, const QDateTime &now)
{
    if (!at.isValid())
        return QStringLiteral("?");
    return at.date() == now.date() ? at.toString(QStringLiteral("HH:mm"))
                                   : at.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// What became of the sale, and why when it failed (for a notice).
QString outcomeText(const PendingSale &sale)
{
    // An open journal row means the send is still running, so it is shown in place of the stored
    // state.
    const QString state = sale.journalOpen ? QStringLiteral("GÖNDERİLİYOR") : saleStateText(sale);
    // The last error is added only while the sale still waits; a sale that no longer waits shows
    // its state alone.
    return !sale.waits || sale.lastError.isEmpty() ? state : state + QStringLiteral(": ") + sale.lastError;
}

// How the payment service answered the newest request of a hand-over.
void describeService(const LastHandover &last, const QDateTime &now, TillState &state)
{
    // The answer's moment is used when there is one; while the row is open it has none, so the
    // request's moment is shown instead.
    const QString when = momentText(last.lastAnswerAt.isValid() ? last.lastAnswerAt : last.lastRequestAt, now);
    const QString &status = last.lastStatus;
    // An empty status is the newest row still waiting for its end.
    if (status.isEmpty()) {
        state.service = QStringLiteral("ÖDEME SERVİSİNİN CEVABI BEKLENİYOR (%1)").arg(when);
    } else if (status == QLatin1String(store::journalstatus::NotSent)) {
        state.service = QStringLiteral("ÖDEME SERVİSİNE ULAŞILAMADI (%1)").arg(when);
        state.serviceDown = true;
        state.serviceHeading = QStringLiteral("ÖDEME SERVİSİNE ULAŞILAMIYOR");
    } else if (status == QLatin1String(store::journalstatus::NoAnswer)
               || status == QLatin1String(store::journalstatus::Interrupted)) {
        state.service = QStringLiteral("ÖDEME SERVİSİ CEVAP VERMEDİ (%1)").arg(when);
        state.serviceDown = true;
        state.serviceHeading = QStringLiteral("ÖDEME SERVİSİ CEVAP VERMİYOR");
    } else if (status.startsWith(QLatin1Char('5'))) {
        state.service = QStringLiteral("ÖDEME SERVİSİ HATA VERDİ: %1 (%2)").arg(status, when);
        state.serviceDown = true;
        state.serviceHeading = QStringLiteral("ÖDEME SERVİSİ HATA VERİYOR");
    } else {
        state.service = QStringLiteral("ÖDEME SERVİSİ CEVAP VERİYOR (son istek %1)").arg(when);
    }
}

QString amountOf(const QVariant &total)
{
    return valueforms::displayAmount(total);
}

// The heading over the panel: the worst of what it shows, in a few words.
QString headingOf(const TillState &state, bool sending, bool lastFailed)
{
    // The tests run from worst to mildest, and only the first that holds names the heading: a
    // store read problem, a running send, the service, the last sale's failure, then the pending
    // count.
    if (!state.problem.isEmpty())
        return QStringLiteral("SATIŞLAR OKUNAMIYOR");
    if (sending)
        return QStringLiteral("SATIŞINIZ GÖNDERİLİYOR");
    if (state.serviceDown)
        return state.serviceHeading;
    if (lastFailed)
        return QStringLiteral("SON SATIŞ CİHAZA GÖNDERİLEMEDİ");
    if (state.pending > 0)
        return QStringLiteral("BEKLEYEN SATIŞ VAR");
    return QStringLiteral("SATIŞLARINIZ YAZARKASAYA GÖNDERİLİYOR");
}

// The first line of an answer box, for a notice.
QString firstLine(const QString &text)
{
    // Section 0 is the text up to the first newline, or all of it when there is none; an empty
    // text gives "".
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

// What the store tells of the till.
TillState storeState(const QString &appFolder, const QDateTime &now)
{
    TillState state;
    state.lastSale = QStringLiteral("HENÜZ SATIŞ GÖNDERİLMEDİ");
    // Without a store nothing was sold here yet; looking must not make one.
    if (!QFile::exists(storeFilePath(appFolder)))
        return state;
    auto opened = store::Store::open(appFolder);
    // Both failure paths clear pendingKnown, so the zero in `pending` is never shown as a real
    // count.
    if (!opened) {
        state.problem = store::notOpenText(opened.error());
        state.lastSale = QStringLiteral("SATIŞLAR OKUNAMADI");
        state.lastSaleFailed = true;
        state.pendingKnown = false;
        state.heading = headingOf(state, false, false);
        return state;
    }
    const auto last = lastHandover(*opened);
    const auto pending = pendingSales(*opened, pendingSince(now));
    if (!last || !pending) {
        // When both reads failed, only the lastHandover error is reported.
        state.problem = !last ? last.error() : pending.error();
        state.lastSale = QStringLiteral("SATIŞLAR OKUNAMADI");
        state.lastSaleFailed = true;
        state.pendingKnown = false;
        state.heading = headingOf(state, false, false);
        return state;
    }
    state.pending = int(pending->size());
    // With no journal row yet, every pending sale counts as newer than the last hand-over.
    if (!last->has_value()) {
        state.newerWaiting = state.pending;
        if (state.pending > 0) {
            state.lastSale = QStringLiteral("%1 SATIŞ GÖNDERİLMEYİ BEKLİYOR").arg(state.pending);
            state.lastSaleFailed = true;
        }
        state.heading = headingOf(state, false, false);
        return state;
    }
    const LastHandover &l = **last;
    // Newer means a greater receipt id. With the last hand-over's sale at id 40 and pending ids
    // 38, 41 and 43, newerWaiting is 2.
    for (const PendingSale &sale : *pending) {
        if (sale.id > l.sale.id)
            ++state.newerWaiting;
    }
    // A sample has no amount: it is named as what it is.
    state.lastSale = QStringLiteral("SON SATIŞ %1 · %2 · %3")
                         .arg(momentText(l.sale.orderDate, now),
                              l.sale.sample ? QStringLiteral("ÖRNEK") : valueforms::displayAmount(l.sale.total),
                              l.sale.journalOpen ? QStringLiteral("GÖNDERİLİYOR") : saleStateText(l.sale));
    if (state.newerWaiting > 0)
        state.lastSale += QStringLiteral(" · SONRA %1 SATIŞ BEKLİYOR").arg(state.newerWaiting);
    // A waiting sale whose row is still open is being sent, not failed. The line still turns red
    // when newer sales wait.
    const bool lastFailed = l.sale.waits && !l.sale.journalOpen;
    state.lastSaleFailed = lastFailed || state.newerWaiting > 0;
    describeService(l, now, state);
    state.heading = headingOf(state, l.sale.journalOpen, lastFailed);
    return state;
}

// What of the till's set-up is missing for a sale to go out, in words; ""
// when nothing is.
QString setupMissing(const QString &appFolder)
{
    // The setup is read from the settings file inside `appFolder`.
    const startup::StoredSetup stored = startup::storedSetup(settings::Settings(settingsFilePath(appFolder)));
    // Credentials are checked before the device, so only the first gap is named.
    if (!stored.credentials)
        return QStringLiteral("Paycell bilgileri girilmemiş");
    if (!stored.device)
        return QStringLiteral("POS cihazı seçilmemiş");
    return {};
}

} // namespace

TillState tillState(const QString &appFolder, const QDateTime &now)
{
    // The later overlays replace the heading and the last-sale line but keep the pending count.
    TillState state = storeState(appFolder, now);
    // Without the service's credentials or a device no sale can go out:
    // the panel says so rather than that sales are being handed over.
    if (const QString missing = setupMissing(appFolder); !missing.isEmpty()) {
        state.lastSale = QStringLiteral("SATIŞLAR GÖNDERİLEMEZ: %1; teknik servis KURULUM'u tamamlamalı").arg(missing);
        state.lastSaleFailed = true;
        state.heading = QStringLiteral("KURULUM TAMAMLANMADI");
    }
    // A folder or store this account cannot write loses every sale to come:
    // that is the panel's first line, in red, whatever the store holds.
    if (const std::optional<QString> unwritable = folderaccess::writeProblem(appFolder)) {
        state.lastSale = *unwritable;
        state.lastSaleFailed = true;
        state.problem = state.problem.isEmpty() ? *unwritable : *unwritable + QStringLiteral("; ") + state.problem;
        state.heading = QStringLiteral("SATIŞLAR KAYDEDİLEMİYOR");
    }
    return state;
}

std::optional<FailureNotice> failureNotice(const QString &appFolder, const SendResult &result, store::Store *opened)
{
    if (!result.receiptFound) {
        // A receipt that was not found, together with a lock timeout or a store error, still gets
        // a notice. A store error's own text is shown only when it begins "Hata: "; otherwise a
        // fixed phrase is used.
        if (result.sendLockTimedOut || !result.storeError.isEmpty()) {
            FailureNotice notice{QStringLiteral("-"),
                                 QStringLiteral("SATIŞ GÖNDERİLEMEDİ: ")
                                     + (result.sendLockTimedOut || result.storeError.startsWith(QLatin1String("Hata: "))
                                            ? firstLine(result.storeError)
                                            : QStringLiteral("yerel veritabanı okunamadı"))};
            notice.advice = words::asLine(
                words::sentenceOf(result.sendLockTimedOut ? words::Failure::SendBusy : words::Failure::StoreFailed)
                    .next);
            return notice;
        }
        // Without such an error, only a changed, non-empty answer box makes a notice.
        if (result.answerChanged && !result.answerBox.isEmpty())
            return FailureNotice{QStringLiteral("-"), firstLine(result.answerBox)};
        return std::nullopt; // nothing waited
    }
    // This bare notice is what is returned when the store cannot be opened or the sale cannot be
    // read.
    FailureNotice notice{QStringLiteral("-"), QStringLiteral("GÖNDERİLEMEDİ: ") + firstLine(result.answerBox)};
    // A store opened here lives in openedNow until the return, and `opened` points into it.
    std::optional<store::Store> openedNow;
    if (!opened) {
        auto openedHere = store::Store::open(appFolder);
        if (!openedHere)
            return notice;
        opened = &openedNow.emplace(std::move(*openedHere));
    }
    const auto sale = saleState(*opened, result.receiptId);
    if (!sale || !sale->has_value())
        return notice;
    // A sale that no longer waits reached the device, so there is no notice even though this run
    // reported a failure.
    if (!(*sale)->waits)
        return std::nullopt;
    // The sale's own amount, state, order code and next step replace the bare notice's text.
    notice.amount = amountOf((*sale)->total);
    notice.reason = outcomeText(**sale);
    notice.orderCode = (*sale)->orderCode.trimmed();
    notice.advice = words::asLine((*sale)->nextStep);
    if ((*sale)->sample)
        notice.title = QStringLiteral("ÖRNEK SATIŞ GÖNDERİLEMEDİ");
    return notice;
}

QString noticeLogLine(const FailureNotice &notice, bool shown)
{
    // When the notice was not shown, the fourth argument is an empty string, so nothing follows
    // the reason.
    return QStringLiteral("%1 (%2): %3%4")
        .arg(notice.title, notice.amount, notice.reason,
             shown ? QStringLiteral("; kasada uyarı gösterildi") : QString());
}

FailureNotice noDeviceNotice(const QString &appFolder)
{
    FailureNotice notice{QStringLiteral("-"),
                         QStringLiteral("CİHAZ SEÇİLMEMİŞ: satış gönderilmedi; ayarlardan POS cihazını seçiniz")};
    // With no store file there is no sale to name, and the notice keeps "-" as its amount.
    if (!QFile::exists(storeFilePath(appFolder)))
        return notice;
    auto opened = store::Store::open(appFolder);
    if (!opened)
        return notice;
    // The amount is filled only when the read succeeds and finds a receipt; any failure keeps "-".
    if (const auto newest = opened->newestUnsentReceipt(); newest && newest->has_value())
        notice.amount = amountOf((*newest)->total);
    return notice;
}

bool StoreWatch::changed()
{
    QString seen;
    // The main file and its "-wal" file each add "exists:size:mtime;" to the fingerprint, so a
    // write still in the write-ahead log is noticed too.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        const QFileInfo file(storeFilePath(m_folder) + suffix);
        seen += QStringLiteral("%1:%2:%3;")
                    .arg(file.exists())
                    .arg(file.size())
                    .arg(file.lastModified().toMSecsSinceEpoch());
    }
    // `m_seen` starts empty and a fingerprint never is, so the first call always reports a change.
    const bool differs = seen != m_seen;
    m_seen = seen;
    return differs;
}

} // namespace zelta::handover
