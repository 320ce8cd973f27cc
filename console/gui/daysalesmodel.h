#pragma once

#include "handover/daysales.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

namespace zelta::gui {

// The day's sales as the list GÜNÜN SATIŞLARI shows them: one row per
// receipt, read from the store in one query (Store::daySales), so that the
// view paints only the rows it shows however long the day was. Its texts
// are the hand-over's (handover/daysales.h); the payment result of a row is
// replaced as the service's answer comes.
class DaySalesModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn, OrderCodeColumn, TotalColumn, CashColumn, CardColumn, StateColumn, ResultColumn };
    static constexpr int ColumnCount = ResultColumn + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setSales(QList<handover::DaySale> sales);
    const QList<handover::DaySale> &sales() const { return m_sales; }
    const handover::DaySale *saleAt(int row) const;
    // Shows a new answer for the receipt `receiptId` (nothing when not listed).
    void setResult(qint64 receiptId, const store::PaymentResult &result);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString text(const handover::DaySale &sale, int column) const;
    static QVariant foreground(const handover::DaySale &sale, int column);

    QList<handover::DaySale> m_sales;
    QHash<qint64, int> m_rowOf; // receipt id -> row
};

} // namespace zelta::gui
