#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace zelta::gui {

// Shows that the console waits (for the payment service, for another
// console's send): a busy cursor and the short text "Bekleniyor… N sn" on top
// of the window (or of the dialog open over it), counting the seconds while
// the window repaints. The person's
// input made during the wait (clicks, keys, wheel, touch) is discarded: a
// click on a button while a request runs must not start a second request
// when the first ends, and keys typed into the void must not land in a field.
//
// Waits nest (a wait inside a wait is one wait). The waiting code runs the
// thread's events with user input held back by the platform; at the end of
// the wait those held-back events are delivered once more while the input is
// still being discarded, so that nothing of it is replayed afterwards.
class WaitIndicator : public QObject
{
    Q_OBJECT

public:
    // `window` shows the text; it is not owned.
    explicit WaitIndicator(QWidget *window);
    ~WaitIndicator() override;

    // A wait for `what` (shown under the seconds when given). With `giveUp`,
    // the wait offers VAZGEÇ, which calls it: the one control that takes
    // the person's input while the wait runs.
    void begin(const QString &what = QString(), std::function<void()> giveUp = {});
    void end();
    bool isWaiting() const { return m_depth > 0; }

    // The text shown now (empty when no wait runs).
    QString text() const;

    static const char WaitText[]; // "Bekleniyor…"
    // VAZGEÇ while a wait offers it; nothing otherwise.
    QPushButton *giveUpButton() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tick();
    void place();

    QLabel *label();
    QPushButton *button();
    QString shownText(qint64 seconds) const;
    bool forGiveUp(const QEvent *event) const;

    QWidget *m_window;
    QPointer<QLabel> m_label;       // a child of the window or of the dialog over it
    QPointer<QPushButton> m_button; // VAZGEÇ, beside the label
    QString m_what;
    std::function<void()> m_giveUp;
    QTimer m_ticker;
    QElapsedTimer m_clock;
    int m_depth = 0;
};

} // namespace zelta::gui
