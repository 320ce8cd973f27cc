// KURULUM and TANI as a technician meets them: a fresh till opens on
// KURULUM; each step is done against the stand-in service and restaurant
// (a PASSIVE device shown but not chosen, a refusal saying what to check);
// KURULUM TAMAM opens the sales panel. TANI on a broken till marks what
// fails. ZELTA_SCREENSHOTS=<folder> keeps a picture of every step at
// 1024×768.
#include "apppaths.h"
#include "diagnosis/setupsteps.h"
#include "messages.h"
#include "paycellwindow.h"
#include "sandboxprocess.h"
#include "settings/settingsfile.h"
#include "technicianforms.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QComboBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using zelta::gui::DiagnosisDialog;
using zelta::gui::PaycellWindow;
using zelta::gui::SetupDialog;
using zelta::setup::Step;
using zelta::testing::SandboxProcess;

namespace {

// A stand-in restaurant in `folder`: its settings file naming a SQLite
// database, and its ticket file.
QString makeRestaurant(const QString &folder)
{
    QDir().mkpath(folder);
    const QString db = QDir(folder).filePath("restaurant.db");
    {
        // A named connection keeps this setup apart from any default connection; it is removed
        // only after the scope closes, since Qt warns when a connection is removed while a
        // QSqlDatabase handle to it still exists.
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "restoran-kur");
        d.setDatabaseName(db);
        // The adisyon table is created only when the file opens; nothing here reports a failed
        // open.
        if (d.open())
            QSqlQuery(d).exec("CREATE TABLE adisyon (id INTEGER PRIMARY KEY)");
        d.close();
    }
    QSqlDatabase::removeDatabase("restoran-kur");
    // The settings file is a small XML document whose ConnectionString names SQLite and the
    // database path built above.
    QFile settings(QDir(folder).filePath("ZeltaSettings.txt"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(("<?xml version=\"1.0\"?>\n<SettingsObject><DatabaseSettings><ConnectionString>Provider=SQLite;"
                        "Data Source="
                        + db + "</ConnectionString></DatabaseSettings></SettingsObject>\n")
                           .toUtf8());
    // The ticket file holds the single line "1\r\n".
    QFile ticket(QDir(folder).filePath("yazarkasa.txt"));
    if (ticket.open(QIODevice::WriteOnly))
        ticket.write("1\r\n");
    // The path comes from the QFile's name, so it is returned whether or not the write succeeded.
    return settings.fileName();
}

} // namespace

// Qt Test runs initTestCase once, then init, one test slot and cleanup for each test slot in
// declared order, so every test gets its own temporary folder and window.
class TestTechnicianForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void setupStepByStep();
    void diagnosisOfABrokenTill();
    void technicianButtonsOnTheForm();

private:
    // The window at 1024×768 with `dialog` over it, kept as `name` when
    // pictures are asked for.
    void picture(QWidget *dialog, const QString &name);

    std::unique_ptr<SandboxProcess> m_sandbox;
    // Replaced in each init; the old QTemporaryDir is destroyed then and removes its folder, so no
    // settings carry from one test to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reset in cleanup so each test builds its own window over its own settings.
    std::unique_ptr<PaycellWindow> m_window;
    // The app folder inside the temporary folder; settingsFilePath(m_app) gives each test's
    // settings file.
    QString m_app;
};

void TestTechnicianForms::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    QVERIFY(m_sandbox->started());
    // Both handlers are replaced with silent ones so no modal box blocks a test; every
    // confirmation answers yes.
    zelta::gui::setMessageHandler([](QWidget *, const QString &) {});
    zelta::gui::setConfirmHandler([](QWidget *, const QString &) { return true; });
}

void TestTechnicianForms::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_app = QDir(m_dir->path()).filePath("app");
    QDir().mkpath(m_app);
}

void TestTechnicianForms::cleanup()
{
    m_window.reset();
}

void TestTechnicianForms::picture(QWidget *dialog, const QString &name)
{
    const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS");
    // With no folder named, no picture is taken and nothing is checked.
    if (folder.isEmpty())
        return;
    QVERIFY(QDir().mkpath(folder));
    QPixmap screen(1024, 768);
    // The dark grey shows wherever neither the window nor the dialog covers the 1024×768 frame.
    screen.fill(QColor(40, 40, 40));
    QPainter painter(&screen);
    if (m_window)
        painter.drawPixmap(0, 0, m_window->grab());
    if (dialog) {
        // The dialog is capped at 1000×740 so it fits inside the frame; a 1200×800 dialog becomes
        // 1000×740.
        dialog->resize(qMin(dialog->width(), 1000), qMin(dialog->height(), 740));
        // Texts set just now are laid out before the picture.
        dialog->layout()->activate();
        // Pending events are handled so the new layout is painted before the grab.
        QCoreApplication::processEvents();
        const QPixmap shot = dialog->grab();
        // Centred in the frame: a 1000×740 shot lands at ((1024-1000)/2, (768-740)/2) = (12, 14).
        painter.drawPixmap((1024 - shot.width()) / 2, (768 - shot.height()) / 2, shot);
    }
    // Painting is ended before the pixmap is saved.
    painter.end();
    QVERIFY(screen.save(QDir(folder).filePath(name + ".png")));
}

void TestTechnicianForms::setupStepByStep()
{
    const QString restaurant = makeRestaurant(QDir(m_dir->path()).filePath("restoran"));
    // Both values go into the settings file of this test's app folder, and the ticket file path
    // points into the same restaurant folder.
    const QString settings = zelta::settingsFilePath(m_app);
    // What the installer wrote: the restaurant's files, nothing of Paycell.
    QVERIFY(zelta::settings::writeValue("ayar", "restoranayardosyasi", restaurant, settings));
    QVERIFY(zelta::settings::writeValue("ayar", "adisyondosyasi",
                                        QDir(m_dir->path()).filePath("restoran/yazarkasa.txt"), settings));

    m_window = std::make_unique<PaycellWindow>(m_app, zelta::startup::RunMode::Normal);
    m_window->fitTo(QRect(0, 0, 1024, 768), QMargins());
    m_window->start();
    SetupDialog *setup = nullptr;
    // QTRY_VERIFY keeps handling events and retrying until the condition holds or its timeout
    // passes, because the dialog appears only after start returns.
    QTRY_VERIFY((setup = m_window->findChild<SetupDialog *>()) != nullptr);
    QTRY_VERIFY(setup->isVisible());
    QCOMPARE(setup->shownStep(), Step::Service);
    // An empty address field shows the default service address as its hint.
    QCOMPARE(setup->addressField()->placeholderText(),
             zelta::settings::defaultOf(zelta::settings::Key::ServiceAddress));
    picture(setup, "kurulum-1-hizmet");

    // Refused credentials: the step says what to check and stays open.
    setup->addressField()->setText(m_sandbox->baseAddress());
    setup->apiKeyField()->setText(SandboxProcess::ApiKey);
    // A wrong secret key while the other three credentials are right, so the refusal comes from
    // the service itself.
    setup->secretKeyField()->setText("yanlis");
    setup->merchantIdField()->setText(SandboxProcess::MerchantId);
    setup->connectButton()->click();
    QVERIFY2(setup->stepMessage(Step::Service).contains("kabul edilmedi"),
             qPrintable(setup->stepMessage(Step::Service)));
    QCOMPARE(setup->shownStep(), Step::Service);
    QCOMPARE(setup->progress().service, zelta::setup::StepState::Failed); // marked ✗, not left open
    picture(setup, "kurulum-1-hizmet-hata");

    // Only the secret is corrected; the other fields keep their text and the same button is
    // pressed again.
    setup->secretKeyField()->setText(SandboxProcess::SecretKey);
    setup->connectButton()->click();
    QVERIFY2(setup->stepMessage(Step::Service).startsWith("BAĞLANDI"), qPrintable(setup->stepMessage(Step::Service)));
    QCOMPARE(setup->shownStep(), Step::Device);
    // A successful connection stores a token in the settings file and moves on to the device step.
    QVERIFY(!zelta::settings::readValue("ayar", "Paycell_token", settings).isEmpty());

    setup->listButton()->click();
    QTableWidget *table = setup->deviceTable();
    QCOMPARE(table->rowCount(), 3);
    int passive = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->text() == "PC2023B000417")
            passive = r;
    }
    QVERIFY(passive >= 0);
    // The PASSIVE device is shown with why, and cannot be chosen.
    QVERIFY(!(table->item(passive, 0)->flags() & Qt::ItemIsSelectable));
    QVERIFY(table->item(passive, 6)->text().startsWith("PASİF"));
    // Selecting a row whose item is not selectable must leave the choose button disabled.
    table->selectRow(passive);
    QVERIFY(!setup->chooseButton()->isEnabled());
    picture(setup, "kurulum-2-cihaz");
    // Any other row will do: row 0, or row 1 when row 0 is the passive one.
    table->selectRow(passive == 0 ? 1 : 0);
    QVERIFY(setup->chooseButton()->isEnabled());
    setup->chooseButton()->click();
    QCOMPARE(setup->shownStep(), Step::Restaurant);
    QVERIFY(!zelta::settings::readValue("ayar", "Paycell_serinosu", settings).isEmpty());

    // The restaurant step is checked as it opens.
    QVERIFY2(setup->progress().restaurant == zelta::setup::StepState::Done,
             qPrintable(setup->stepMessage(Step::Restaurant)));
    picture(setup, "kurulum-3-restoran");
    // A file that is not there: the step fails and says so.
    setup->restaurantField()->setText(QDir(m_dir->path()).filePath("yok/ZeltaSettings.txt"));
    setup->checkRestaurantButton()->click();
    QCOMPARE(setup->progress().restaurant, zelta::setup::StepState::Failed);
    QVERIFY(!setup->finishButton()->isEnabled());
    picture(setup, "kurulum-3-restoran-hata");
    setup->restaurantField()->setText(restaurant);
    setup->checkRestaurantButton()->click();
    QCOMPARE(setup->progress().restaurant, zelta::setup::StepState::Done);

    // The sample-sale step is shown directly rather than reached through the earlier steps.
    setup->showStep(Step::SampleSale);
    picture(setup, "kurulum-4-ornek-satis");
    // The sample's question and its answer stand over KURULUM, not behind it.
    QList<QWidget *> boxParents;
    // The guard puts the silent handlers back however the test ends, including an early return
    // from a failed QVERIFY or QCOMPARE, so no handler is left holding a reference to boxParents
    // after it is gone.
    const auto quiet = qScopeGuard([] {
        zelta::gui::setMessageHandler([](QWidget *, const QString &) {});
        zelta::gui::setConfirmHandler([](QWidget *, const QString &) { return true; });
    });
    // Every confirmation and message raised while the sample sale runs records its parent widget.
    zelta::gui::setConfirmHandler([&](QWidget *parent, const QString &) {
        boxParents << parent;
        return true;
    });
    zelta::gui::setMessageHandler([&](QWidget *parent, const QString &) { boxParents << parent; });
    // The sample button has no accessor, so it is found by its text.
    const auto buttons = setup->findChildren<QPushButton *>();
    const auto sample = std::find_if(buttons.cbegin(), buttons.cend(),
                                     [](const QPushButton *b) { return b->text() == "ÖRNEK SATIŞ GÖNDER"; });
    QVERIFY(sample != buttons.cend());
    (*sample)->click();
    // Exactly two boxes are raised, each parented to the setup dialog.
    QCOMPARE(boxParents, (QList<QWidget *>{setup, setup}));
    QCOMPARE(setup->progress().sampleSale, zelta::setup::StepState::Done);
    setup->showStep(Step::Finished);
    QVERIFY(setup->finishButton()->isEnabled());
    picture(setup, "kurulum-5-tamam");
    setup->finishButton()->click();
    // Finishing removes the setup dialog from the window and shows the sales panel's message
    // frame.
    QTRY_VERIFY(!m_window->findChild<SetupDialog *>());
    QVERIFY(zelta::testing::control<QWidget>(m_window.get(), "mesajframe")->isVisible());
    QVERIFY(zelta::setup::isSetUp(zelta::settings::Settings(settings)));
    picture(nullptr, "kurulum-sonra-panel");

    // The technician's form shows what KURULUM stored, and its KAYDET keeps it.
    const QString serial = zelta::settings::readValue("ayar", "Paycell_serinosu", settings);
    const QString branch = zelta::settings::readValue("ayar", "Paycell_cihazno", settings);
    // The form's combo boxes must show the serial and branch that setup wrote, and saving them
    // must write the same values back.
    QCOMPARE(zelta::testing::control<QComboBox>(m_window.get(), "posserinolistesi")->currentText(), serial);
    QCOMPARE(zelta::testing::control<QComboBox>(m_window.get(), "cihazno")->currentText(), branch);
    zelta::testing::control<QPushButton>(m_window.get(), "kaydet")->click();
    QCOMPARE(zelta::settings::readValue("ayar", "Paycell_serinosu", settings), serial);
    QCOMPARE(zelta::settings::readValue("ayar", "Paycell_cihazno", settings), branch);
}

void TestTechnicianForms::diagnosisOfABrokenTill()
{
    // Listening on port 0 lets the system choose a free port; the server accepts connections but
    // never answers, so service requests run into their timeout.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QString settings = zelta::settingsFilePath(m_app);
    // Every address and file points somewhere that fails: the silent server and two files under a
    // missing folder.
    QVERIFY(zelta::settings::writeValues(
        "ayar",
        {{"Paycell_apiadresi", QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())},
         {"Paycell_api_key", "k-1234"},
         {"Paycell_secret_key", "s-1234"},
         {"Paycell_merchant_id", "m-1234"},
         {"restoranayardosyasi", QDir(m_dir->path()).filePath("yok/ZeltaSettings.txt")},
         {"adisyondosyasi", QDir(m_dir->path()).filePath("yok/yazarkasa.txt")}},
        settings));
    m_window = std::make_unique<PaycellWindow>(m_app, zelta::startup::RunMode::Normal);
    m_window->fitTo(QRect(0, 0, 1024, 768), QMargins());
    // The dialog is a stack object with the window as parent; it is destroyed at the end of this
    // function, before cleanup resets the window.
    DiagnosisDialog dialog(m_app, m_window.get());
    zelta::diagnosis::Environment env = zelta::diagnosis::Environment::of(m_app);
    // A 1.5 s request timeout lets the checks against the silent server end well inside the 20 s
    // wait below.
    env.requestTimeoutMs = 1500;
    dialog.setEnvironment(env);
    dialog.setBundleFolder(QDir(m_dir->path()).filePath("paket"));
    dialog.resize(1000, 740);
    dialog.show();
    // The spy is made before the checks run so the finishing signal cannot be missed.
    QSignalSpy finished(&dialog, &DiagnosisDialog::checksFinished);
    dialog.runChecks();
    QVERIFY(finished.wait(20000));
    QStringList failed;
    // Column 0 holds the ✗ mark and column 1 the check's name.
    for (int r = 0; r < dialog.table()->rowCount(); ++r) {
        if (dialog.table()->item(r, 0)->text() == "✗")
            failed << dialog.table()->item(r, 1)->text();
    }
    for (const char *name : {"Hizmet adresi ve sertifika", "Token", "POS cihazı", "Restoran programının ayar dosyası",
                             "Fiş dosyasının klasörü"})
        QVERIFY2(failed.contains(QString::fromUtf8(name)), qPrintable(failed.join(", ")));
    QVERIFY(dialog.statusText().startsWith("Sonuç:"));
    picture(&dialog, "tani-hatalar");
    // The bundle goes to the "paket" folder given above, and its path is read back through
    // lastBundle.
    dialog.writeBundle();
    QVERIFY2(QFile::exists(dialog.lastBundle()), qPrintable(dialog.statusText()));
    // The summary stays, the bundle's line under it.
    QVERIFY(dialog.statusText().startsWith("Sonuç:") && dialog.statusText().contains("\nDESTEK PAKETİ yazıldı: "));
    picture(&dialog, "tani-destek-paketi");
}

void TestTechnicianForms::technicianButtonsOnTheForm()
{
    // Only an API key is written before the window is built.
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_api_key", "k-1234", zelta::settingsFilePath(m_app)));
    m_window = std::make_unique<PaycellWindow>(m_app, zelta::startup::RunMode::Normal);
    auto *setup = zelta::testing::control<QPushButton>(m_window.get(), "kurulumbuton");
    auto *diagnosis = zelta::testing::control<QPushButton>(m_window.get(), "tanibuton");
    auto *answers = zelta::testing::control<QWidget>(m_window.get(), "baglanticevap2");
    auto *daySales = zelta::testing::control<QWidget>(m_window.get(), "gununsatislari");
    // Positions are compared before start and fitTo, so the form's own layout is checked.
    for (const QWidget *button : {static_cast<QWidget *>(setup), static_cast<QWidget *>(diagnosis)}) {
        QVERIFY(!button->geometry().intersects(answers->geometry()));
        QVERIFY(!button->geometry().intersects(daySales->geometry()));
    }
    QVERIFY(!setup->geometry().intersects(diagnosis->geometry()));
    m_window->start();
    // Checked immediately after start, without waiting.
    QVERIFY(!m_window->findChild<SetupDialog *>()); // set up once: no KURULUM at the start
    m_window->fitTo(QRect(0, 0, 1024, 768), QMargins());
    // The message frame is hidden so the picture shows the technician's form.
    zelta::testing::control<QWidget>(m_window.get(), "mesajframe")->hide();
    picture(nullptr, "teknisyen-formu");
    setup->click();
    // Clicking the setup button opens the setup dialog, polled for as at the start of
    // setupStepByStep.
    QTRY_VERIFY(m_window->findChild<SetupDialog *>());
    // Opened from the form, KURULUM shows the first step not done.
    QCOMPARE(m_window->findChild<SetupDialog *>()->shownStep(), Step::Service);
}

// QTEST_MAIN provides main, which runs every private slot of the class as a test.
QTEST_MAIN(TestTechnicianForms)
#include "tst_technicianforms.moc"
