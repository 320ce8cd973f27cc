#pragma once

#include "handover/tillstate.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zelta::gui {

// What a run of `gonder` that did not put its sale on the device leaves at
// the till: a small window in a corner of the screen, over every other
// window, that never takes the focus from the program in front (the
// restaurant program goes on taking keys) and never waits for an answer.
// It shows the sale's amount and why, and a button to the pending sales; it
// closes when tapped anywhere else, or by itself after CloseAfterMs.
// Object name "satisuyarisi"; its labels "uyaribaslik", "uyaritutar" and
// "uyarisebep", its button "uyaribekleyen".
class HandoverNotice : public QWidget
{
    Q_OBJECT

public:
    static constexpr int CloseAfterMs = 60 * 1000;

    explicit HandoverNotice(const handover::FailureNotice &notice, QWidget *parent = nullptr);

    // Shows the notice in the bottom right corner of the screen and starts
    // its time; `closeAfterMs` is the product's minute (tests shorten it).
    void showAtCorner(int closeAfterMs = CloseAfterMs);

Q_SIGNALS:
    // The notice has gone: tapped, timed out, or (toPendingSales) its button
    // pressed.
    void closed(bool toPendingSales);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QTimer m_timer;
    bool m_closed = false;
    bool m_toPendingSales = false;
};

} // namespace zelta::gui
