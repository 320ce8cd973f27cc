#pragma once

#include "sendlastsale.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the grey panel of the console tells the cashier about the sales: the
// last hand-over of any console, how the payment service answered it, and
// how many sales wait in the pending sales. Read from the store and its send
// journal each time, so that every console shows what every other one did.
namespace zelta::handover {

struct TillState
{
    // The panel's heading, following the state: what the cashier should know
    // first ("SATIŞLARINIZ YAZARKASAYA GÖNDERİLİYOR" only when all is well).
    QString heading = QStringLiteral("SATIŞLARINIZ YAZARKASAYA GÖNDERİLİYOR");
    // "SON SATIŞ 14:02 · 90,00 TL · CİHAZA GÖNDERİLDİ", or its state
    // (saleStateText); " · SONRA 2 SATIŞ BEKLİYOR" after it when sales newer
    // than that hand-over wait.
    QString lastSale;
    bool lastSaleFailed = false; // the last hand-over did not reach the device, or newer sales wait
    int newerWaiting = 0;        // pending sales newer than the last hand-over
    QString service;             // "ÖDEME SERVİSİ: ULAŞILAMADI (14:02)", …
    bool serviceDown = false;    // its last request got no answer, or the service's error
    QString serviceHeading;      // the heading then: not reached, not answering, or failing
    int pending = 0;             // the pending sales (pendingsales.h)
    bool pendingKnown = true;    // false when the store could not be read: no count to show
    QString problem;             // why the store could not be read ("" when it could)
};

// The state of the till whose application folder is `appFolder`; `now` sets
// what "today" is (a time of an earlier day shows its date). A folder, store
// or log this account cannot write is the last sale's line, in red
// ("SATIŞLAR KAYDEDİLEMİYOR: … klasörüne yazılamıyor (…)"; folderaccess.h).
TillState tillState(const QString &appFolder, const QDateTime &now);

// What a run of `gonder` that did not put its sale on the device shows at
// the till: the sale's amount and why, in the words of the panel.
struct FailureNotice
{
    FailureNotice() = default;
    FailureNotice(QString amountText, QString reasonText,
                  QString titleText = QStringLiteral("SATIŞ CİHAZA GÖNDERİLEMEDİ"))
        : amount(std::move(amountText))
        , reason(std::move(reasonText))
        , title(std::move(titleText))
    {}

    QString amount; // "90,00 TL", or "-" when no sale could be read
    QString reason; // its state and its last error: "GÖNDERİLEMEDİ: Siparişin cevabı alınamadı: …"
    // What did not happen, as the notice's heading.
    QString title = QStringLiteral("SATIŞ CİHAZA GÖNDERİLEMEDİ");
    QString orderCode;                           // the sale's order code ("" when none was read)
    QDateTime at = QDateTime::currentDateTime(); // when it happened
    QString advice;                              // what to do next, a line of its own ("" when nothing to add)
    bool pendingListHoldsIt = true;              // false: no button to a list that cannot hold the sale
};

// The notice for the hand-over `result` in the folder `appFolder`; nothing
// when its sale reached the device (order taken, every payment started) or
// there was nothing to send.
// `opened`: the store when the caller has it open (nothing is opened again).
std::optional<FailureNotice> failureNotice(const QString &appFolder, const SendResult &result,
                                           store::Store *opened = nullptr);

// The notice's line in the log: "<title> (<amount>): <reason>", and
// "; kasada uyarı gösterildi" after it when it is `shown` at the till.
QString noticeLogLine(const FailureNotice &notice, bool shown);

// The notice when no device is chosen: the newest unsent sale waits.
FailureNotice noDeviceNotice(const QString &appFolder);

// Tells whether the store of a folder may have changed since the last call,
// from its files' sizes and times alone (no database is opened): cheap enough
// to ask every second or two.
class StoreWatch
{
public:
    explicit StoreWatch(QString appFolder) : m_folder(std::move(appFolder)) {}
    bool changed();

private:
    QString m_folder;
    QString m_seen;
};

} // namespace zelta::handover
