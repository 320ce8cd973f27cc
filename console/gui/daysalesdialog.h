#pragma once

#include "daysalesmodel.h"
#include "handover/daysales.h"
#include "handover/tillstate.h"
#include "paycell/auth.h"
#include "startup/startup.h"
#include "store/daysales.h"

#include <QDate>
#include <QDialog>
#include <QMargins>

#include <functional>
#include <memory>

namespace Ui {
class gununsatislari;
}

namespace zelta {
class ConsoleSession;
}

namespace zelta::handover {
class PaymentResultFetch;
}

namespace zelta::gui {

// GÜNÜN SATIŞLARI (form `gununsatislari`): every receipt of one day, newest
// first, with its hand-over state and the payment result the service gave,
// the chosen sale's fields below the list (a tap shows them: `ayrinti` the
// receipt and its hand-over with the whole reason wrapped, `tahsilatayrinti`
// the payment result, each scrolling when longer), the day's totals below that, SONUÇLARI GETİR with its progress and
// VAZGEÇ, and the export of the shown day as a CSV file. What it shows is
// read from the store (handover/daysales.h); nothing here changes a
// receipt, its send state or the send journal.
class DaySalesDialog : public QDialog
{
    Q_OBJECT

public:
    // `credentials` gives the window's credentials at the moment of a
    // request, for the one token renewal after an answer 401. It opens on
    // `day` (today by `clock` when invalid); BUGÜN and the latest day the
    // picker offers are today by `clock`.
    DaySalesDialog(ConsoleSession &session, std::function<paycell::Credentials()> credentials,
                   QWidget *parent = nullptr, const QDate &day = QDate(),
                   startup::Clock clock = startup::systemClock());
    ~DaySalesDialog() override;

    // The size it has where the screen has room, as the till view's form.
    static constexpr QSize DesignSize{1204, 639};
    // How often the store's files are looked at for changes.
    static constexpr int RefreshMs = 2000;
    // Sizes the window for a screen whose free area is `available` (with
    // `frame` around the client area): its design size, or the room there
    // is on a smaller screen (the list then shows fewer rows), in the middle.
    void fitTo(const QRect &available, const QMargins &frame);

    // Reads and shows the day: the list, then the totals; the chosen sale
    // stays chosen. It is read again when the store changes (as the panel
    // is) and at BUGÜN.
    void showDay(const QDate &day);
    QDate day() const;
    const DaySalesModel &model() const { return *m_model; }
    const handover::DayTotals &totals() const { return m_totals; }
    // The bounds of the next SONUÇLARI GETİR (tests shorten them).
    void setFetchLimits(const handover::FetchLimits &limits) { m_fetchLimits = limits; }
    // A batch of SONUÇLARI GETİR is under way.
    bool isFetching() const { return m_fetch != nullptr; }

    void done(int result) override;

Q_SIGNALS:
    // The token was renewed during SONUÇLARI GETİR (the window shows it).
    void tokenRenewed(const zelta::paycell::AuthResult &renewal);
    // A batch of SONUÇLARI GETİR is over; `summary` is what the window shows.
    void fetchFinished(const QString &summary);

private:
    void fetchResults();
    void fetchDone(const QString &summary);
    void exportCsv();
    void showFullResult(const QModelIndex &index);
    void setFetching(bool fetching);
    void showTotals();
    void showDetail(int row);
    void showProgress();
    void refreshIfChanged();
    qint64 selectedReceipt() const;
    void selectReceipt(qint64 receiptId);

    std::unique_ptr<Ui::gununsatislari> ui;
    ConsoleSession &m_session;
    std::function<paycell::Credentials()> m_credentials;
    DaySalesModel *m_model = nullptr;
    startup::Clock m_clock;
    handover::DayTotals m_totals;
    handover::StoreWatch m_storeWatch;
    handover::FetchLimits m_fetchLimits;
    std::unique_ptr<handover::PaymentResultFetch> m_fetch;
    QString m_exportFolder; // the folder of the last export, where the next one starts
};

} // namespace zelta::gui
