#include "tillstate.h"

#include "apppaths.h"
#include "pendingsales.h"
#include "store/store.h"
#include "valueforms/valueforms.h"

#include <QFile>
#include <QFileInfo>

namespace zelta::handover {
namespace {

QString momentText(const QDateTime &at, const QDateTime &now)
{
    if (!at.isValid())
        return QStringLiteral("?");
    return at.date() == now.date() ? at.toString(QStringLiteral("HH:mm"))
                                   : at.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// What became of the sale, in a few words.
QString outcomeText(const store::PendingSale &sale)
{
    if (sale.journalOpen)
        return QStringLiteral("GÖNDERİLİYOR");
    if (!sale.waits)
        return QStringLiteral("CİHAZA GÖNDERİLDİ");
    const QString why = sale.lastError.isEmpty() ? QString() : QStringLiteral(": ") + sale.lastError;
    if (sale.orderKnown)
        return QStringLiteral("ÖDEMESİ CİHAZA GÖNDERİLEMEDİ") + why;
    return QStringLiteral("GÖNDERİLEMEDİ") + why;
}

// How the payment service answered the newest request of a hand-over.
void describeService(const store::LastHandover &last, const QDateTime &now, TillState &state)
{
    const QString when = momentText(last.lastAnswerAt.isValid() ? last.lastAnswerAt : last.lastRequestAt, now);
    const QString &status = last.lastStatus;
    if (status.isEmpty()) {
        state.service = QStringLiteral("ÖDEME SERVİSİNİN CEVABI BEKLENİYOR (%1)").arg(when);
    } else if (status == QLatin1String(store::journalstatus::NotSent)) {
        state.service = QStringLiteral("ÖDEME SERVİSİNE ULAŞILAMADI (%1)").arg(when);
        state.serviceDown = true;
    } else if (status == QLatin1String(store::journalstatus::NoAnswer)
               || status == QLatin1String(store::journalstatus::Interrupted)) {
        state.service = QStringLiteral("ÖDEME SERVİSİ CEVAP VERMEDİ (%1)").arg(when);
        state.serviceDown = true;
    } else if (status.startsWith(QLatin1Char('5'))) {
        state.service = QStringLiteral("ÖDEME SERVİSİ HATA VERDİ: %1 (%2)").arg(status, when);
        state.serviceDown = true;
    } else {
        state.service = QStringLiteral("ÖDEME SERVİSİ CEVAP VERİYOR (son istek %1)").arg(when);
    }
}

} // namespace

TillState tillState(const QString &appFolder, const QDateTime &now)
{
    TillState state;
    state.lastSale = QStringLiteral("HENÜZ SATIŞ GÖNDERİLMEDİ");
    // Without a store nothing was sold here yet; looking must not make one.
    if (!QFile::exists(storeFilePath(appFolder)))
        return state;
    auto opened = store::Store::open(appFolder);
    if (!opened) {
        state.problem = store::notOpenText(opened.error());
        state.lastSale = QStringLiteral("SATIŞLAR OKUNAMADI");
        state.lastSaleFailed = true;
        return state;
    }
    const auto last = opened->lastHandover();
    const auto pending = opened->pendingSales(pendingSince(now));
    if (!last || !pending) {
        state.problem = !last ? last.error() : pending.error();
        state.lastSale = QStringLiteral("SATIŞLAR OKUNAMADI");
        state.lastSaleFailed = true;
        return state;
    }
    state.pending = int(pending->size());
    if (!last->has_value())
        return state;
    const store::LastHandover &l = **last;
    const std::optional<qint64> total = valueforms::kurusOf(l.sale.total);
    state.lastSale = QStringLiteral("SON SATIŞ %1 · %2 · %3")
                         .arg(momentText(l.sale.orderDate, now),
                              total ? valueforms::kurusText(*total) + QStringLiteral(" TL") : QStringLiteral("-"),
                              outcomeText(l.sale));
    state.lastSaleFailed = l.sale.waits && !l.sale.journalOpen;
    describeService(l, now, state);
    return state;
}

bool StoreWatch::changed()
{
    QString seen;
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        const QFileInfo file(storeFilePath(m_folder) + suffix);
        seen += QStringLiteral("%1:%2:%3;")
                    .arg(file.exists())
                    .arg(file.size())
                    .arg(file.lastModified().toMSecsSinceEpoch());
    }
    const bool differs = seen != m_seen;
    m_seen = seen;
    return differs;
}

} // namespace zelta::handover
