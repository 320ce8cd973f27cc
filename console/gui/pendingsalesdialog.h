#pragma once

#include "handover/pendingsales.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class bekleyensatislar;
}

namespace zelta {
class ConsoleSession;
}

namespace zelta::gui {

// The pending sales (form `bekleyensatislar`): the sales of the last days
// that were not handed over or whose payment did not start on the device,
// newest first, with the two actions on the selected one. Each action asks
// for confirmation, showing the sale's amounts and the payments the device
// will show, and then runs while the window shows that it waits.
class PendingSalesDialog : public QDialog
{
    Q_OBJECT

public:
    // `inputs` gives the device and the credentials as the window holds
    // them at the moment of an action.
    PendingSalesDialog(ConsoleSession &session, std::function<handover::SendInputs()> inputs,
                       QWidget *parent = nullptr);
    ~PendingSalesDialog() override;

    // Reads the list again; the selection stays on the same sale if it is
    // still listed.
    void refresh();
    const QList<handover::PendingSale> &sales() const { return m_sales; }
    // Selects the row of the sale with `receiptId`; false when not listed.
    bool select(qint64 receiptId);

    // The result line of the last action, in words, as shown.
    QString resultLine() const { return m_result; }

    // The date and state texts of a row, as the list shows them.
    static QString dateText(const handover::PendingSale &sale);

Q_SIGNALS:
    // An action was confirmed and begins to send.
    void actionStarted();
    // An action ran: the window shows what was sent and answered.
    void handedOver(const zelta::handover::SendResult &result);

private:
    void act(handover::PendingAction action);
    void updateButtons();
    void showResult(const QString &orderCode, const QString &text);
    const handover::PendingSale *selectedSale() const;

    std::unique_ptr<Ui::bekleyensatislar> ui;
    ConsoleSession &m_session;
    std::function<handover::SendInputs()> m_inputs;
    QList<handover::PendingSale> m_sales;
    QString m_result;
};

} // namespace zelta::gui
