/*
 * Backs the day's sales table. setSales replaces the whole list inside a model reset and rebuilds
 * the index from receipt id to row. setResult uses that index to swap one row's payment result and
 * repaint only that row. data answers each role (text, tooltip, alignment, colour) from the cell
 * texts built by text() and the colours picked by foreground(). Rows change only in these two
 * places, so the index stays in step with m_sales.
 */
#include "daysalesmodel.h"

#include "handover/daysales.h"
#include "valueforms/textbounds.h"
#include "valueforms/outsidetext.h"

#include <QBrush>
#include <QColor>

namespace zelta::gui {

void DaySalesModel::setSales(QList<handover::DaySale> sales)
{
    // The reset brackets the swap so that views drop every index they hold before the rows change.
    beginResetModel();
    m_sales = std::move(sales);
    m_rowOf.clear();
    m_rowOf.reserve(m_sales.size());
    for (int row = 0; row < m_sales.size(); ++row)
        m_rowOf.insert(m_sales.at(row).sale.id, row);
    endResetModel();
}

const handover::DaySale *DaySalesModel::saleAt(int row) const
{
    // A negative or too-large row gives null instead of reaching at(), so callers test the result
    // for null.
    return row >= 0 && row < m_sales.size() ? &m_sales.at(row) : nullptr;
}

void DaySalesModel::setResult(qint64 receiptId, const store::PaymentResult &result)
{
    const auto found = m_rowOf.constFind(receiptId);
    // A receipt that is not on the shown list is ignored. This covers a fetch answer that arrives
    // after setSales has loaded another day.
    if (found == m_rowOf.cend())
        return;
    m_sales[*found].result = result;
    // The whole row, from column 0 to ColumnCount - 1, is announced as changed, so every cell
    // built from the sale is read again.
    Q_EMIT dataChanged(index(*found, 0), index(*found, ColumnCount - 1));
}

int DaySalesModel::rowCount(const QModelIndex &parent) const
{
    // The model is a flat table: only the invisible root has rows, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_sales.size());
}

int DaySalesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString DaySalesModel::text(const handover::DaySale &sale, int column) const
{
    const handover::PendingSale &s = sale.sale;
    switch (column) {
    case TimeColumn:
        // An invalid order time shows "-" rather than an empty cell.
        return s.orderDate.isValid() ? s.orderDate.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("-");
    case OrderCodeColumn:
        return outsidetext::shown(s.orderCode.trimmed(), outsidetext::Lines::Single);
    case TotalColumn:
        return handover::amountText(s.total);
    case CashColumn:
        return handover::amountText(s.cash);
    case CardColumn:
        return handover::amountText(s.card);
    case StateColumn:
        return outsidetext::shown(handover::dayStateText(sale), outsidetext::Lines::Single);
    case ResultColumn:
        // A sale with no result yet leaves its result cell empty.
        return sale.result ? handover::resultShortText(*sale.result) : QString();
    default:
        return {};
    }
}

// The colours say at a glance what needs a look (each dark enough to read
// on white and on the alternate rows' grey).
QVariant DaySalesModel::foreground(const handover::DaySale &sale, int column)
{
    // Order of precedence: a sample row is grey in every column, before any state or result colour
    // is looked at.
    if (sale.sample)
        return QBrush(QColor(100, 100, 100));
    if (column == StateColumn && sale.category == handover::DayCategory::Failed)
        return QBrush(QColor(170, 0, 0));
    if (column == StateColumn && sale.category == handover::DayCategory::Pending)
        return QBrush(QColor(150, 70, 0));
    // Only the result column of a row that has a result goes on; every other cell keeps the view's
    // default colour.
    if (column != ResultColumn || !sale.result)
        return {};
    switch (handover::readPaymentResult(*sale.result).state) {
    case handover::PaymentState::Paid:
        return QBrush(QColor(0, 110, 0));
    case handover::PaymentState::Waiting:
    case handover::PaymentState::NotStarted:
    case handover::PaymentState::OtherStatus:
        return QBrush(QColor(150, 70, 0));
    // Every payment state not named above falls to red.
    default:
        return QBrush(QColor(170, 0, 0));
    }
}

QVariant DaySalesModel::data(const QModelIndex &index, int role) const
{
    const handover::DaySale *sale = index.isValid() ? saleAt(index.row()) : nullptr;
    if (!sale)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return textbounds::cellText(text(*sale, index.column()));
    case Qt::ToolTipRole:
        // A long reason or answer is cut in its cell (the detail below the
        // list shows all of it, for a screen without a pointer); the
        // service's words never render as markup.
        if (index.column() == StateColumn || index.column() == ResultColumn)
            return textbounds::toolTipText(text(*sale, index.column()));
        return {};
    case Qt::TextAlignmentRole:
        // The amounts are found by the range TotalColumn..CardColumn, so the range rests on the
        // enum's order. A column inserted between them would be right-aligned too.
        if (index.column() >= TotalColumn && index.column() <= CardColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return foreground(*sale, index.column());
    default:
        return {};
    }
}

QVariant DaySalesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers, and every role but display, are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The names are indexed by section, so their order must match the Column enum. The literals
    // hold Turkish letters, which is why they are read with fromUtf8.
    static const char *const names[ColumnCount] = {
        "SAAT", "SİPARİŞ KODU", "TOPLAM", "NAKİT", "KART", "GÖNDERİM DURUMU", "TAHSİLAT SONUCU",
    };
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}

} // namespace zelta::gui
