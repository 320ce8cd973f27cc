#pragma once

#include "session/consolesession.h"
#include "startup/startup.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;

namespace Ui {
class paycell;
}

namespace zelta::sync {
struct Mirror;
}

namespace zelta::gui {

class CustomerPanel;

// The console's one window. Each Click handler reads the controls its
// operation needs, calls the operation (in the console's core library) and
// writes back what changed.
class PaycellWindow : public QWidget
{
    Q_OBJECT

public:
    PaycellWindow(const QString &appFolder, startup::RunMode mode, QWidget *parent = nullptr);
    ~PaycellWindow() override;

    // The start sequence, run before the window is first shown. In run mode
    // "gonder" it may end the program (see hasEnded()).
    void start();

    // True once the program has ended (KAPAT, GÜNCELLE, a finished hand-over,
    // run mode "gonder" without a device).
    bool hasEnded() const { return m_ended; }

    ConsoleSession &session() { return m_session; }
    CustomerPanel *customerPanel() const { return m_customerPanel; }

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

private:
    void connectHandlers();
    void authenticate();
    void saveSettings();
    void queryDeviceStatus();
    void listDevices();
    void refreshMirror(const sync::Mirror &mirror);
    void addCategory();
    void showAnswer(const QString &text);
    void tell(const QString &text);
    static QString textOf(const QPlainTextEdit *box);
    void sendLastSale();
    void writeSampleSale();
    void startPaymentScreen();
    void fetchPaymentResult(bool allTransactions);
    void startUpdater();
    void openWebSite();
    void endProgram();

    std::unique_ptr<Ui::paycell> ui;
    CustomerPanel *m_customerPanel = nullptr;
    ConsoleSession m_session;
    startup::RunMode m_mode;
    bool m_ended = false;
    bool m_sending = false;        // SON SATIŞI GÖNDER waits for the service
    bool m_closeRequested = false; // closing waits for that send
};

} // namespace zelta::gui
