/*
 * Reads the pending sales from the local store into a table and runs one of two hand-over actions
 * on the selected sale. refresh() replaces m_sales, and the table rows, selectedSale() and
 * select() all index that list by row, so each row always matches the sale at the same position.
 * act() asks the core for a plan, asks the person to confirm it, emits actionStarted, carries the
 * plan out, emits handedOver, and then reads the list again. showResult() writes a result line
 * stamped with the time into the label sonuc.
 */
#include "pendingsalesdialog.h"

#include "handover/cashierwords.h"
#include "handover/confirmations.h"
#include "handover/daysales.h"
#include "valueforms/outsidetext.h"
#include "log/log.h"
#include "messages.h"
#include "session/consolesession.h"
#include "valueforms/textbounds.h"
#include "ui_bekleyensatislar.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTime>

#include <algorithm>

namespace zelta::gui {
namespace {

// Column positions in the order refresh() builds a row's cells; TotalColumn through CardColumn is
// the range of amount columns that are right-aligned.
enum Column { DateColumn, OrderCodeColumn, TotalColumn, CashColumn, CardColumn, StateColumn, ErrorColumn };

} // namespace

PendingSalesDialog::PendingSalesDialog(ConsoleSession &session, std::function<handover::SendInputs()> inputs,
                                       QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::bekleyensatislar>())
    , m_session(session)
    , m_inputs(std::move(inputs))
{
    ui->setupUi(this);
    // The heading names handover::PendingDays, the number of days the pending list covers.
    ui->baslik->setText(QStringLiteral("SON %1 GÜNÜN GÖNDERİLEMEYEN YA DA ÖDEMESİ BAŞLATILAMAYAN SATIŞLARI")
                            .arg(handover::PendingDays));
    QHeaderView *header = ui->satislar->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column fits its contents except the error column, which takes the width that is left.
    header->setSectionResizeMode(ErrorColumn, QHeaderView::Stretch);
    connect(ui->gonder, &QPushButton::clicked, this, [this] { act(handover::PendingAction::Send); });
    connect(ui->odemebaslat, &QPushButton::clicked, this, [this] { act(handover::PendingAction::StartPaymentOnly); });
    connect(ui->kapat, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->satislar, &QTableWidget::itemSelectionChanged, this, &PendingSalesDialog::updateButtons);
    // Filling the table here means a row is already selected and the buttons are set when the
    // dialog first shows.
    refresh();
}

PendingSalesDialog::~PendingSalesDialog() = default;

QString PendingSalesDialog::dateText(const handover::PendingSale &sale)
{
    // A sale without a valid order date shows "-" in place of a time stamp.
    return sale.orderDate.isValid() ? sale.orderDate.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                    : QStringLiteral("-");
}

void PendingSalesDialog::refresh()
{
    // The selected sale's id is taken before m_sales is replaced, because the pointer points into
    // the old list; an id of 0 stands for no selection.
    const handover::PendingSale *selected = selectedSale();
    const qint64 keep = selected ? selected->id : 0;
    const auto sales = handover::readPendingSales(m_session.appFolder(), QDateTime::currentDateTime());
    if (sales) {
        m_sales = *sales;
    } else {
        log::warning(QStringLiteral("Bekleyen satışlar okunamadı: ") + sales.error());
        // On a read failure the list is emptied, so the table has no rows and the label shows the
        // read error.
        m_sales.clear();
        ui->sonuc->setText(QStringLiteral("Hata: yerel veritabanı okunamadı"));
    }
    QTableWidget *table = ui->satislar;
    // clearContents() deletes the old items, and setRowCount() then sizes the table to the new
    // list.
    table->clearContents();
    table->setRowCount(int(m_sales.size()));
    for (int row = 0; row < m_sales.size(); ++row) {
        const handover::PendingSale &sale = m_sales.at(row);
        const QString state = handover::saleStateText(sale);
        // The cells follow the Column order; a sample sale's state reads "ÖRNEK · " followed by
        // its state text.
        const QStringList cells{dateText(sale),
                                sale.orderCode.trimmed(),
                                handover::amountText(sale.total),
                                handover::amountText(sale.cash),
                                handover::amountText(sale.card),
                                sale.sample ? QStringLiteral("ÖRNEK · ") + state : state,
                                outsidetext::shown(sale.lastError, outsidetext::Lines::Single)};
        for (int column = 0; column < cells.size(); ++column) {
            // textbounds::cellText bounds what the cell shows, while the tooltip carries the text
            // in full.
            auto *item = new QTableWidgetItem(textbounds::cellText(cells.at(column)));
            item->setToolTip(textbounds::toolTipText(cells.at(column))); // a long error is cut in its cell
            if (column >= TotalColumn && column <= CardColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, column, item);
        }
    }
    // "BEKLEYEN SATIŞ YOK" appears only after a successful read, so a read error already in the
    // label is not overwritten.
    if (m_sales.isEmpty() && sales)
        ui->sonuc->setText(QStringLiteral("BEKLEYEN SATIŞ YOK"));
    // The previously selected sale is selected again by its id; when nothing was selected or the
    // sale is gone, the first row is selected, and an empty list is left with no selection.
    if (!keep || !select(keep)) {
        if (!m_sales.isEmpty())
            table->selectRow(0);
    }
    // Called directly so the buttons and the detail text match the table even when no selection
    // signal fired, as happens with an empty list.
    updateButtons();
}

bool PendingSalesDialog::select(qint64 receiptId)
{
    // A linear search by id; the first matching row is selected.
    for (int row = 0; row < m_sales.size(); ++row) {
        if (m_sales.at(row).id == receiptId) {
            ui->satislar->selectRow(row);
            return true;
        }
    }
    return false;
}

const handover::PendingSale *PendingSalesDialog::selectedSale() const
{
    const QList<QTableWidgetSelectionRange> ranges = ui->satislar->selectedRanges();
    if (ranges.isEmpty())
        return nullptr;
    // Only the top row of the first selected range counts, and a row past the end of m_sales gives
    // null.
    const int row = ranges.first().topRow();
    return row >= 0 && row < m_sales.size() ? &m_sales.at(row) : nullptr;
}

void PendingSalesDialog::updateButtons()
{
    const handover::PendingSale *sale = selectedSale();
    ui->gonder->setEnabled(sale != nullptr);
    ui->odemebaslat->setEnabled(sale != nullptr);
    // The chosen sale's whole reason, wrapped (its cell may cut it), and
    // what to do about it: read without hovering.
    QString detail;
    if (sale) {
        // For example, a sale with code "A1" and no error reads "A1: " followed by its state text;
        // an error replaces the state text, and a next step adds a second line.
        detail = sale->orderCode.trimmed() + QStringLiteral(": ")
                 + (sale->lastError.isEmpty() ? handover::saleStateText(*sale) : sale->lastError);
        if (!sale->nextStep.isEmpty())
            detail += QStringLiteral("\nNe yapmalı: ") + handover::words::asLineInPendingList(sale->nextStep);
    }
    // The text goes through outsidetext::shown and then labelText before it is put in the label.
    ui->ayrinti->setText(textbounds::labelText(outsidetext::shown(detail)));
}

void PendingSalesDialog::act(handover::PendingAction action)
{
    const handover::PendingSale *sale = selectedSale();
    if (!sale)
        return;
    // The id and code are copied now, because refresh() below replaces m_sales and `sale` would
    // then point into freed storage.
    const qint64 id = sale->id;
    const QString code = sale->orderCode.trimmed();
    // PendingAction::Send maps to HandoverAction::Send; StartPaymentOnly maps to PaymentOnly.
    const handover::HandoverAction planned = action == handover::PendingAction::Send
                                                 ? handover::HandoverAction::Send
                                                 : handover::HandoverAction::PaymentOnly;
    // `plan` is a result holding an optional plan: an error is logged and an empty plan is not,
    // but both end with the store-failure sentence and send nothing.
    const auto plan = handover::planFor(m_session.appFolder(), id, planned);
    if (!plan || !plan->has_value()) {
        if (!plan)
            log::error(QStringLiteral("Bekleyen satış %1: %2").arg(code, plan.error()));
        showResult(code, handover::words::sentence(handover::words::Failure::StoreFailed));
        return;
    }
    // m_inputs() is called at the moment of the action, so the confirmation shows the device
    // serial the window holds right now.
    const handover::Confirmation question = handover::planConfirmation(**plan, m_inputs().serialText);
    if (!confirm(this, question)) {
        // When the question could be confirmed, the person answered no; otherwise the box could
        // only refuse, and the plan's `why` is shown.
        showResult(code, question.canConfirm ? QStringLiteral("HAYIR: hiçbir şey gönderilmedi")
                                             : QStringLiteral("Hiçbir şey gönderilmedi: ") + (*plan)->why);
        return;
    }
    // carryOut runs inside this call, so actionStarted comes just before the send and handedOver
    // just after it returns.
    Q_EMIT actionStarted();
    const handover::SendResult r = handover::carryOut(m_session, m_inputs(), **plan);
    Q_EMIT handedOver(r);
    // The list is read again because the action can change the sale's state or drop it from the
    // list; when the sale is gone, select(id) finds nothing and the first row stays selected.
    refresh();
    select(id);
    showResult(code, handover::resultText(r));
}

void PendingSalesDialog::showResult(const QString &orderCode, const QString &text)
{
    // For example, code "A1" at 14:03:07 with text "x\ny" gives "A1 (14:03:07): x; y".
    m_result = QStringLiteral("%1 (%2): %3")
                   .arg(orderCode, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                        QString(text).replace(QLatin1Char('\n'), QStringLiteral("; ")));
    ui->sonuc->setTextFormat(Qt::PlainText); // the result may hold the service's words
    ui->sonuc->setText(textbounds::labelText(m_result));
    // As tall as its wrapped text: nothing of the result is cut.
    ui->sonuc->setMinimumHeight(ui->sonuc->heightForWidth(std::max(ui->sonuc->width(), width() - 40)));
}

} // namespace zelta::gui
