#pragma once

#include "technicianforms.h"

#include "handover/tillstate.h"
#include "session/consolesession.h"
#include "startup/startup.h"

#include "formscaler.h"
#include "handovernotice.h"

#include <QMargins>
#include <QWidget>

#include <memory>

class QPlainTextEdit;
class QScrollArea;

namespace Ui {
class paycell;
}

namespace zelta::sync {
struct DeviceStatus;
struct Mirror;
} // namespace zelta::sync

namespace zelta::handover {
struct GonderOutcome;
struct SendInputs;
struct SendResult;
} // namespace zelta::handover

namespace zelta::gui {

class CustomerPanel;
class HandoverNotice;
class WaitIndicator;

// The console's one window. Each Click handler reads the controls its
// operation needs, calls the operation (in the console's core library) and
// writes back what changed.
//
// The window holds the form `paycell` (with the customer panel over it) in a
// scroll area. The form keeps its design size where the screen has room for
// it; on a smaller screen it is scaled down as a whole, and where scaling
// would make the keyboard's keys smaller than MinKeyPixels it keeps that
// scale and the scroll area scrolls. The form's colours and fonts belong to
// the form alone: the message boxes of the window keep the style's own.
class PaycellWindow : public QWidget
{
    Q_OBJECT

public:
    // `clock` tells the window the present moment: whether the stored token
    // is renewed at start (in run mode "gonder" too), and the day the panel's
    // times are read against.
    PaycellWindow(const QString &appFolder, startup::RunMode mode, startup::Clock clock = startup::systemClock(),
                  QWidget *parent = nullptr);
    ~PaycellWindow() override;

    // The start sequence. The window (outside run mode "gonder", where nobody
    // is at it) is shown and painted, with its panels in place, before the
    // first request, so that a slow service never leaves a blank screen. In
    // run mode "gonder" it may end the program (see hasEnded()).
    void start();

    // Run mode "uyari": shows `notice` at the till as a failed hand-over's,
    // and ends with it (at once when the settings ask for no notice).
    void showNoticeOnly(const handover::FailureNotice &notice);
    // Run mode "gonder", run by the core already (handover::runGonder): shows
    // what needs a person (the notice, or the window when there was nothing
    // to send) and ends the program otherwise. Lines in `run.unattended` go
    // out through unattendedMessage().
    void showGonderOutcome(const handover::GonderOutcome &run);

    // Sizes the window for a screen whose free area is `available`, with
    // `frame` around the window's client area (title bar and borders), and
    // places it in the middle of that area.
    void fitTo(const QRect &available, const QMargins &frame);
    // The form's scale: 1 at design size.
    double scaleFactor() const { return m_scaler.factor(); }
    // The form's size at scale 1 (the design's 1204 × 639 pixels).
    QSize designSize() const { return m_designSize; }
    // The smallest side of a keyboard key after scaling never drops below this.
    static constexpr int MinKeyPixels = 40;

    // The wait in progress (empty text when none runs).
    WaitIndicator *waitIndicator() const { return m_wait; }

    // How often the panel's state of the sales (and the count on BEKLEYEN
    // SATIŞLAR) is read again, and how often the store is looked at for a
    // change that makes it read at once.
    static constexpr int TillStateIntervalMs = 60 * 1000;
    static constexpr int StoreWatchIntervalMs = 1500;

    // True once the program has ended (KAPAT, GÜNCELLE, a finished hand-over,
    // run mode "gonder" without a device).
    bool hasEnded() const { return m_ended; }
    // The program's exit status (startup::GonderExit in run mode "gonder",
    // 0 otherwise).
    int exitCode() const { return int(m_exit); }

    ConsoleSession &session() { return m_session; }
    CustomerPanel *customerPanel() const { return m_customerPanel; }

    // The notice of a run of "gonder" whose sale did not reach the device
    // (handovernotice.h), once it was shown; null otherwise.
    HandoverNotice *failureNotice() const { return m_notice; }

    // The result in words of the last action of the window (SON SATIŞI
    // GÖNDER, ÖDEME EKRANINA GEÇ, SİPARİŞ GÖNDER, ÖRNEK SATIŞ), as it was said.
    QString lastResult() const { return m_lastResult; }

    // The product family's web site, opened by the pictures.
    static const char WebSite[];

Q_SIGNALS:
    // The program ends: nothing of the window may run after this.
    void programEnded();

    // A message for the person at the console, in run mode "gonder" where
    // nobody is there: it is also in the answer box, and no box waits for it.
    // The program's main writes it out.
    void unattendedMessage(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

private:
    void connectHandlers();
    void runStartSequence();
    void showFields(const startup::SettingsFields &fields);
    void fitToScreen();
    void placePanels();
    void showAndPaint();
    void uncover();
    QWidget *cover() const;
    void focusUnlessCovered(QWidget *widget);
    bool authenticate(const QString &answerPrefix = QString());
    void saveSettings();
    void queryDeviceStatus();
    void showDeviceStatus(const sync::DeviceStatus &status);
    void listDevices();
    void refreshMirror(const sync::Mirror &mirror);
    void addCategory();
    void showAnswer(const QString &text);
    // `over`: the window the box stands over (this one when null).
    void tell(const QString &text, QWidget *over = nullptr);
    static QString textOf(const QPlainTextEdit *box);
    handover::SendInputs sendInputs() const;
    void showHandover(const handover::SendResult &r);
    void askAndSendLastSale();
    void sendLastSale(const handover::SendInputs &inputs);
    void sendOrderText();
    void showFailureNotice(const handover::FailureNotice &notice, bool endsRun);
    QString nothingNewText() const;
    void fillOrderCodes();
    void refreshTillState();
    void openPendingSales();
    void openDaySales();
    void writeSampleSale(QWidget *over = nullptr);
    void startPaymentScreen();
    void fetchPaymentResult(bool allTransactions);
    void startUpdater();
    void openWebSite();
    void endProgram();
    void openSetup();
    void openDiagnosis();

    std::unique_ptr<Ui::paycell> ui;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_form = nullptr; // the form `paycell`
    CustomerPanel *m_customerPanel = nullptr;
    WaitIndicator *m_wait = nullptr;
    FormScaler m_scaler;
    QSize m_designSize;
    double m_smallestFactor = 0.0; // keys keep MinKeyPixels
    ConsoleSession m_session;
    handover::StoreWatch m_storeWatch;
    QString m_tillProblem; // the store's last read failure, logged once
    HandoverNotice *m_notice = nullptr;
    TechnicianButtons m_technician; // KURULUM and TANI
    QString m_lastResult;
    int m_noticeSeconds = HandoverNotice::CloseAfterMs / 1000; // uyarisuresi
    startup::RunMode m_mode;
    startup::Clock m_clock;
    bool m_ended = false;
    startup::GonderExit m_exit = startup::GonderExit::HandedOver;
    bool m_sending = false;        // SON SATIŞI GÖNDER waits for the service
    bool m_starting = false;       // start() runs
    bool m_closeRequested = false; // closing waits for that send or for the start
};

} // namespace zelta::gui
