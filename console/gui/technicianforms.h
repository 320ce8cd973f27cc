#pragma once

#include "diagnosis/diagnosis.h"
#include "diagnosis/setupsteps.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace zelta {
class ConsoleSession;
}

// The technician's forms beside the console's own: KURULUM (the guided first
// start) and TANI (every check of the till, and DESTEK PAKETİ). What they show
// is decided in the core (diagnosis/); they only show it and call it.
namespace zelta::gui {

// Two buttons on the technician's form, KURULUM and TANI, under GÜNÜN
// SATIŞLARI (the answer box below them gives up their room). Called on the
// form before it is scaled.
struct TechnicianButtons
{
    QPushButton *setup = nullptr;     // "kurulumbuton"
    QPushButton *diagnosis = nullptr; // "tanibuton"
};
TechnicianButtons addTechnicianButtons(QWidget *form);

// TANI: the checks run side by side as the form opens (and again on TANI),
// each row filled as its finding comes: ✓ / ! / ✗, what was checked, what to
// do and what was measured. DESTEK PAKETİ writes the bundle into
// `bundleFolder` (the desktop when there is one, else the application folder).
class DiagnosisDialog : public QDialog
{
    Q_OBJECT

public:
    DiagnosisDialog(const QString &appFolder, QWidget *parent = nullptr);
    ~DiagnosisDialog() override;

    void setEnvironment(const diagnosis::Environment &environment) { m_environment = environment; }
    void setBundleFolder(const QString &folder) { m_bundleFolder = folder; }
    void runChecks();
    bool isRunning() const;
    QTableWidget *table() const { return m_table; }
    QString statusText() const;
    // Writes DESTEK PAKETİ (after the diagnosis, when one has run); its path
    // or why not is in the status line.
    void writeBundle();
    const QString &lastBundle() const { return m_lastBundle; }

Q_SIGNALS:
    void checksFinished();

private:
    void showFinding(int row, const diagnosis::Finding &finding);

    QString m_appFolder;
    std::optional<diagnosis::Environment> m_environment; // a test's; otherwise read at each run
    QString m_bundleFolder;
    QString m_lastBundle;
    QString m_report;
    QTableWidget *m_table = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_run = nullptr;
    QPushButton *m_bundle = nullptr;
    std::unique_ptr<diagnosis::Run> m_runner;
};

// KURULUM: the steps on the left, marked as done (✓), failed (✗) or open;
// the chosen step's page on the right. The last step says "KURULUM TAMAM" and
// its button closes the form for the sales panel.
class SetupDialog : public QDialog
{
    Q_OBJECT

public:
    SetupDialog(ConsoleSession &session, QWidget *parent = nullptr);
    ~SetupDialog() override;

    // The sample sale of the window (it asks first and writes the receipt);
    // true when it was sent.
    void setSampleSale(std::function<bool()> send) { m_sendSample = std::move(send); }

    void showStep(setup::Step step);
    setup::Step shownStep() const;
    const setup::Progress &progress() const { return m_progress; }

    // The buttons and fields, for the window's tests.
    QPushButton *connectButton() const { return m_connect; }
    QPushButton *listButton() const { return m_list; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *checkRestaurantButton() const { return m_checkRestaurant; }
    QPushButton *finishButton() const { return m_finish; }
    QTableWidget *deviceTable() const { return m_devices; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *apiKeyField() const { return m_apiKey; }
    QLineEdit *secretKeyField() const { return m_secretKey; }
    QLineEdit *merchantIdField() const { return m_merchantId; }
    QLineEdit *restaurantField() const { return m_restaurantFile; }
    QString stepMessage(setup::Step step) const;

Q_SIGNALS:
    // KURULUM TAMAM was pressed: the window opens on the sales panel.
    void setupCompleted();
    // The settings changed (credentials, token, device): the window shows them.
    void settingsChanged();

private:
    QWidget *servicePage();
    QWidget *devicePage();
    QWidget *restaurantPage();
    QWidget *samplePage();
    QWidget *finishedPage();
    void connectService();
    void listDevices();
    void chooseDevice();
    void checkRestaurant();
    void sendSample();
    void refresh();
    void say(QLabel *label, const QString &text, bool ok);

    ConsoleSession &m_session;
    setup::Facts m_facts;
    setup::Progress m_progress;
    QList<setup::DeviceRow> m_rows;
    std::function<bool()> m_sendSample;
    QListWidget *m_steps = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_apiKey = nullptr;
    QLineEdit *m_secretKey = nullptr;
    QLineEdit *m_merchantId = nullptr;
    QPushButton *m_connect = nullptr;
    QLabel *m_serviceMessage = nullptr;
    QPushButton *m_list = nullptr;
    QTableWidget *m_devices = nullptr;
    QPushButton *m_choose = nullptr;
    QLabel *m_deviceMessage = nullptr;
    QLineEdit *m_restaurantFile = nullptr;
    QPushButton *m_checkRestaurant = nullptr;
    QLabel *m_restaurantMessage = nullptr;
    QLabel *m_sampleMessage = nullptr;
    QLabel *m_finishedTitle = nullptr;
    QLabel *m_finishedMessage = nullptr;
    QPushButton *m_finish = nullptr;
};

} // namespace zelta::gui
