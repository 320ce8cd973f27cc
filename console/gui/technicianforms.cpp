/*
 * Builds the technician tools: the KURULUM and TANI buttons added to the form, the diagnosis
 * dialog, and the setup dialog. DiagnosisDialog owns one diagnosis::Run at a time, fills its table
 * row by row as findings arrive, and keeps the last report text for the support bundle;
 * isRunning() blocks both actions while a run is in progress. SetupDialog adds its pages in the
 * same order as its step list and the setup::Step values, so a list row, a page index and
 * int(step) name the same step. Its m_facts combine what refresh() reads from the settings
 * (credentials, token, device) with what the dialog's own actions find (connected, restaurant,
 * sampleSale); progressOf turns the facts into m_progress, which drives the step marks, the finish
 * page and the next step shown after a successful action.
 */
#include "technicianforms.h"

#include "apppaths.h"
#include "diagnosis/supportbundle.h"
#include "handover/confirmations.h"
#include "log/log.h"
#include "session/consolesession.h"
#include "settings/settings.h"
#include "valueforms/outsidetext.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelta::gui {
namespace {

using settings::Key;

// Pass is green and Warn is orange; Fail breaks out of the switch, so it and any other value are
// shown in red.
QColor colourOf(diagnosis::Verdict verdict)
{
    switch (verdict) {
    case diagnosis::Verdict::Pass:
        return QColor(0, 128, 0);
    case diagnosis::Verdict::Warn:
        return QColor(200, 110, 0);
    case diagnosis::Verdict::Fail:
        break;
    }
    return QColor(200, 0, 0);
}

// Every large button is at least 36 px tall and uses the bold form of its own font.
QPushButton *bigButton(const QString &text, QWidget *parent = nullptr)
{
    auto *button = new QPushButton(text, parent);
    button->setMinimumHeight(36);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    return button;
}

// Plain text, so words from outside the program are shown as written and never read as markup.
QLabel *wrapped(const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *heading(const QString &text)
{
    QLabel *label = wrapped(text);
    QFont font = label->font();
    // Headings are 1.3 times the label's point size and bold.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Bundles go to the desktop when the system reports one and the folder exists; otherwise they go
// to the application folder.
QString bundleFolderDefault(const QString &appFolder)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QDir(desktop).exists() ? desktop : appFolder;
}

} // namespace

// Both widgets are looked up by object name, and if either is missing the returned struct holds
// null buttons. The strip below gununsatislari has that button's width and height, starts 4 px
// under it, and is split into two buttons with a 4 px gap; for a width of 200, half is 98, KURULUM
// is 98 wide at x, and TANI is 98 wide at x + 102.
TechnicianButtons addTechnicianButtons(QWidget *form)
{
    TechnicianButtons buttons;
    auto *daySales = form->findChild<QPushButton *>(QStringLiteral("gununsatislari"));
    auto *answers = form->findChild<QPlainTextEdit *>(QStringLiteral("baglanticevap2"));
    if (!daySales || !answers)
        return buttons;
    const QRect under = daySales->geometry().translated(0, daySales->height() + 4);
    const int half = (under.width() - 4) / 2;
    buttons.setup = new QPushButton(QStringLiteral("KURULUM"), daySales->parentWidget());
    buttons.setup->setObjectName(QStringLiteral("kurulumbuton"));
    buttons.setup->setGeometry(under.x(), under.y(), half, under.height());
    buttons.diagnosis = new QPushButton(QStringLiteral("TANI"), daySales->parentWidget());
    buttons.diagnosis->setObjectName(QStringLiteral("tanibuton"));
    buttons.diagnosis->setGeometry(under.x() + half + 4, under.y(), under.width() - half - 4, under.height());
    for (QPushButton *button : {buttons.setup, buttons.diagnosis}) {
        button->setFont(daySales->font());
        // Each new button copies the font and style sheet of gununsatislari, so both look like the
        // day-sales button.
        button->setStyleSheet(daySales->styleSheet());
        button->setToolTip(button == buttons.setup ? QStringLiteral("Kurulum adımları: hizmet, cihaz, restoran")
                                                   : QStringLiteral("Bütün denetimler ve DESTEK PAKETİ"));
    }
    // baglanticevap2's top moves down to 5 px past the strip's bottom row while its bottom stays
    // in place, so the box loses as much height as it moved.
    const int taken = under.bottom() + 5 - answers->y();
    answers->setGeometry(answers->geometry().adjusted(0, taken, 0, 0));
    return buttons;
}

// --- TANI ------------------------------------------------------------------

DiagnosisDialog::DiagnosisDialog(const QString &appFolder, QWidget *parent)
    : QDialog(parent)
    , m_appFolder(appFolder)
    , m_bundleFolder(bundleFolderDefault(appFolder))
{
    // The bundle folder is chosen once, when the dialog is built.
    setWindowTitle(QStringLiteral("TANI - Zelta POS Paycell"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading(QStringLiteral("TANI: bu kasanın bütün denetimleri")));
    // Three columns: the verdict mark, the check's name, and the advice with figures.
    m_table = new QTableWidget(0, 3, this);
    m_table->setHorizontalHeaderLabels({QString(), QStringLiteral("Denetim"), QStringLiteral("Sonuç ve yapılacak")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(true);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Rows grow to fit wrapped advice text.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_table, 1);
    m_status = wrapped();
    layout->addWidget(m_status);
    auto *buttons = new QHBoxLayout;
    m_run = bigButton(QStringLiteral("TANI"));
    m_bundle = bigButton(QStringLiteral("DESTEK PAKETİ"));
    QPushButton *close = bigButton(QStringLiteral("KAPAT"));
    buttons->addWidget(m_run);
    buttons->addWidget(m_bundle);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_run, &QPushButton::clicked, this, &DiagnosisDialog::runChecks);
    connect(m_bundle, &QPushButton::clicked, this, &DiagnosisDialog::writeBundle);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    resize(980, 680);
}

DiagnosisDialog::~DiagnosisDialog() = default;

bool DiagnosisDialog::isRunning() const
{
    // False before the first TANI, because no runner exists yet.
    return m_runner && !m_runner->isFinished();
}

QString DiagnosisDialog::statusText() const
{
    return m_status->text();
}

void DiagnosisDialog::runChecks()
{
    if (isRunning())
        return;
    // One row per check in allChecks() order, filled with placeholders; showFinding later fills
    // the row whose index the run reports.
    const QList<diagnosis::Check> checks = diagnosis::allChecks();
    m_table->setRowCount(int(checks.size()));
    for (int row = 0; row < checks.size(); ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(QStringLiteral("…")));
        m_table->setItem(row, 1, new QTableWidgetItem(checks.at(row).name));
        m_table->setItem(row, 2, new QTableWidgetItem(QStringLiteral("denetleniyor")));
    }
    // Both buttons stay off until the finished handler turns them back on, so no second run and no
    // bundle can start while results are still coming in.
    m_run->setEnabled(false);
    m_bundle->setEnabled(false);
    m_status->setText(QStringLiteral("Denetleniyor… (en çok %1 saniye)").arg(diagnosis::DeadlineMs / 1000));
    // Settings as they are now: KURULUM may have changed them.
    const diagnosis::Environment environment = m_environment ? *m_environment : diagnosis::Environment::of(m_appFolder);
    // The earlier runner, which has already finished because of the guard above, is destroyed here
    // together with its connections.
    m_runner = std::make_unique<diagnosis::Run>(checks, environment);
    connect(m_runner.get(), &diagnosis::Run::findingReady, this, &DiagnosisDialog::showFinding);
    connect(m_runner.get(), &diagnosis::Run::finished, this, [this] {
        // The report is built from the findings and the elapsed time; its last line becomes the
        // status text, and the findings are logged.
        const diagnosis::Outcome outcome{m_runner->findings(), m_runner->elapsedMs()};
        m_report = diagnosis::reportText(outcome, m_appFolder, QDateTime::currentDateTime());
        const QStringList lines = m_report.trimmed().split(QLatin1Char('\n'));
        m_status->setText(lines.last());
        diagnosis::logFindings(outcome.findings);
        m_run->setEnabled(true);
        m_bundle->setEnabled(true);
        Q_EMIT checksFinished();
    });
    // The run starts only after both signals are connected, so no finding or finish signal is
    // missed.
    m_runner->start();
}

void DiagnosisDialog::showFinding(int row, const diagnosis::Finding &f)
{
    // The mark is bold, 1.4 times the point size, centred, and coloured by its verdict.
    auto *mark = new QTableWidgetItem(diagnosis::markOf(f.verdict));
    QFont bold = mark->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    mark->setFont(bold);
    mark->setForeground(colourOf(f.verdict));
    mark->setTextAlignment(Qt::AlignCenter);
    m_table->setItem(row, 0, mark);
    // Figures, when there are any, follow the advice on their own line in parentheses.
    const QString text =
        outsidetext::shown(f.advice) + (f.figures.isEmpty() ? QString() : QStringLiteral("\n(%1)").arg(f.figures));
    auto *advice = new QTableWidgetItem(text);
    // Passing advice uses the normal text colour; warnings and failures use their verdict colour.
    advice->setForeground(f.verdict == diagnosis::Verdict::Pass ? palette().text().color() : colourOf(f.verdict));
    m_table->setItem(row, 2, advice);
}

void DiagnosisDialog::writeBundle()
{
    if (isRunning())
        return;
    // A bundle can be written before any run: it then carries the text "(TANI çalıştırılmadı)" in
    // place of a report.
    const Result<QString> written = diagnosis::writeBundle(
        m_appFolder, m_bundleFolder, m_report.isEmpty() ? QStringLiteral("(TANI çalıştırılmadı)") : m_report,
        QDateTime::currentDateTime());
    // The diagnosis' summary stays above what the bundle did.
    const QString summary = m_report.trimmed().section(QLatin1Char('\n'), -1);
    const QString above = summary.isEmpty() ? QString() : summary + QLatin1Char('\n');
    // On failure the error is logged and shown under the summary, and m_lastBundle keeps its
    // earlier value.
    if (!written) {
        log::error(written.error());
        m_status->setText(above + written.error());
        return;
    }
    m_lastBundle = *written;
    log::info(QStringLiteral("DESTEK PAKETİ yazıldı: %1").arg(QDir::toNativeSeparators(*written)));
    m_status->setText(above
                      + QStringLiteral("DESTEK PAKETİ yazıldı: %1\nBu dosyayı destek ekibine gönderin; içinde Paycell "
                                       "bilgileri ve token yoktur.")
                            .arg(QDir::toNativeSeparators(*written)));
}

// --- KURULUM ---------------------------------------------------------------

SetupDialog::SetupDialog(ConsoleSession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    // The step list sits on the left with KAPAT below it; the pages are stacked on the right,
    // added in setup::Step order.
    setWindowTitle(QStringLiteral("KURULUM - Zelta POS Paycell"));
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    left->addWidget(heading(QStringLiteral("KURULUM")));
    m_steps = new QListWidget(this);
    m_steps->setMinimumWidth(260);
    m_steps->setMaximumWidth(300);
    QFont stepsFont = m_steps->font();
    stepsFont.setPointSizeF(stepsFont.pointSizeF() * 1.15);
    m_steps->setFont(stepsFont);
    left->addWidget(m_steps, 1);
    QPushButton *close = bigButton(QStringLiteral("KAPAT"));
    left->addWidget(close);
    layout->addLayout(left);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(servicePage());
    m_pages->addWidget(devicePage());
    m_pages->addWidget(restaurantPage());
    m_pages->addWidget(samplePage());
    m_pages->addWidget(finishedPage());
    layout->addWidget(m_pages, 1);
    // Clicking a list row only switches the page; the automatic restaurant check runs only through
    // showStep().
    connect(m_steps, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // KAPAT rejects the dialog; only SATIŞ PANELİNİ AÇ accepts it.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // refresh() runs first so m_progress.current is known before the first page is shown.
    refresh();
    showStep(m_progress.current);
    resize(1000, 600);
}

SetupDialog::~SetupDialog() = default;

QWidget *SetupDialog::servicePage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->addWidget(heading(QStringLiteral("1. Paycell hizmeti")));
    l->addWidget(wrapped(QStringLiteral("Paycell'in verdiği üç bilgiyi yazıp BAĞLAN'a basın: bağlantı denenir, "
                                        "token alınır.")));
    // The settings are read once, when the page is built; the fields do not follow later changes
    // in the file.
    const settings::Settings s = settings::Settings(m_session.settingsFile()).snapshot();
    auto field = [l](const QString &label, const QString &value) {
        l->addWidget(new QLabel(label));
        auto *edit = new QLineEdit(value);
        l->addWidget(edit);
        return edit;
    };
    m_address = field(QStringLiteral("Hizmet adresi"), s.stored(Key::ServiceAddress).trimmed());
    m_address->setObjectName(QStringLiteral("kurulum_adres"));
    // The placeholder and the note below the field both show the default service address.
    m_address->setPlaceholderText(settings::defaultOf(Key::ServiceAddress));
    l->addWidget(wrapped(QStringLiteral("Boş bırakılırsa programın kendi adresi kullanılır: %1")
                             .arg(settings::defaultOf(Key::ServiceAddress))));
    m_apiKey = field(QStringLiteral("Api Key"), s.stored(Key::ApiKey));
    m_secretKey = field(QStringLiteral("Secret Key"), s.stored(Key::SecretKey));
    // The secret key is masked while it is typed.
    m_secretKey->setEchoMode(QLineEdit::Password);
    m_merchantId = field(QStringLiteral("Merchant_id"), s.stored(Key::MerchantId));
    m_connect = bigButton(QStringLiteral("BAĞLAN"));
    l->addWidget(m_connect);
    m_serviceMessage = wrapped();
    l->addWidget(m_serviceMessage);
    l->addStretch();
    connect(m_connect, &QPushButton::clicked, this, &SetupDialog::connectService);
    return page;
}

QWidget *SetupDialog::devicePage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->addWidget(heading(QStringLiteral("2. POS cihazı")));
    l->addWidget(wrapped(QStringLiteral("LİSTELE'ye basın, bu kasanın cihazını tabloda seçip SEÇ'e basın. PASİF "
                                        "cihazlar gösterilir ama seçilemez.")));
    m_list = bigButton(QStringLiteral("LİSTELE"));
    l->addWidget(m_list);
    m_devices = new QTableWidget(0, 7, page);
    m_devices->setHorizontalHeaderLabels({QStringLiteral("Seri no"), QStringLiteral("Ad"), QStringLiteral("Şube"),
                                          QStringLiteral("Durum"), QStringLiteral("Çevrimiçi"), QStringLiteral("Pil"),
                                          QStringLiteral("Not")});
    m_devices->verticalHeader()->hide();
    m_devices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_devices->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_devices->setSelectionMode(QAbstractItemView::SingleSelection);
    m_devices->setWordWrap(true);
    m_devices->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_devices->horizontalHeader()->setSectionResizeMode(6, QHeaderView::Stretch);
    m_devices->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    l->addWidget(m_devices, 1);
    m_choose = bigButton(QStringLiteral("SEÇ"));
    m_choose->setEnabled(false);
    l->addWidget(m_choose);
    m_deviceMessage = wrapped();
    l->addWidget(m_deviceMessage);
    connect(m_list, &QPushButton::clicked, this, &SetupDialog::listDevices);
    connect(m_choose, &QPushButton::clicked, this, &SetupDialog::chooseDevice);
    // SEÇ is enabled only when the current row lies within m_rows, that device is selectable, and
    // a row is actually selected.
    connect(m_devices, &QTableWidget::itemSelectionChanged, this, [this] {
        const int row = m_devices->currentRow();
        m_choose->setEnabled(row >= 0 && row < m_rows.size() && m_rows.at(row).selectable
                             && !m_devices->selectedItems().isEmpty());
    });
    return page;
}

QWidget *SetupDialog::restaurantPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->addWidget(heading(QStringLiteral("3. Restoran programı")));
    l->addWidget(wrapped(QStringLiteral("Restoran programının ayar dosyasını (ZeltaSettings.txt) gösterip DENE'ye "
                                        "basın: dosya, ODBC sürücüsü ve veritabanı bağlantısı denenir.")));
    l->addWidget(new QLabel(QStringLiteral("Restoran programının ayar dosyası")));
    m_restaurantFile =
        new QLineEdit(settings::Settings(m_session.settingsFile()).get(Key::RestaurantSettingsFile), page);
    l->addWidget(m_restaurantFile);
    m_checkRestaurant = bigButton(QStringLiteral("DENE"));
    l->addWidget(m_checkRestaurant);
    m_restaurantMessage = wrapped();
    l->addWidget(m_restaurantMessage);
    l->addStretch();
    connect(m_checkRestaurant, &QPushButton::clicked, this, &SetupDialog::checkRestaurant);
    return page;
}

QWidget *SetupDialog::samplePage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->addWidget(heading(QStringLiteral("4. Örnek satış (isteğe bağlı)")));
    l->addWidget(wrapped(
        handover::sampleSaleLead()
        + QStringLiteral(" Siparişin servise ulaştığı GÜNÜN SATIŞLARI'nda (ÖRNEK · GÖNDERİLDİ) ve GELEN CEVAP'ta "
                         "görülür. "
                         "İstemezseniz bu adımı geçin.")));
    QPushButton *send = bigButton(QStringLiteral("ÖRNEK SATIŞ GÖNDER"));
    l->addWidget(send);
    QPushButton *skip = bigButton(QStringLiteral("GEÇ"));
    l->addWidget(skip);
    m_sampleMessage = wrapped();
    l->addWidget(m_sampleMessage);
    l->addStretch();
    connect(send, &QPushButton::clicked, this, &SetupDialog::sendSample);
    // GEÇ moves to the finish page without sending a sample sale.
    connect(skip, &QPushButton::clicked, this, [this] { showStep(setup::Step::Finished); });
    return page;
}

QWidget *SetupDialog::finishedPage()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    m_finishedTitle = heading(QStringLiteral("KURULUM TAMAM"));
    QFont big = m_finishedTitle->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    m_finishedTitle->setFont(big);
    l->addWidget(m_finishedTitle);
    m_finishedMessage = wrapped();
    l->addWidget(m_finishedMessage);
    m_finish = bigButton(QStringLiteral("SATIŞ PANELİNİ AÇ"));
    l->addWidget(m_finish);
    l->addStretch();
    // The only way the dialog accepts: it logs, emits setupCompleted, and then closes. The button
    // is enabled only when canFinish is set.
    connect(m_finish, &QPushButton::clicked, this, [this] {
        log::info(QStringLiteral("KURULUM TAMAM"));
        Q_EMIT setupCompleted();
        accept();
    });
    return page;
}

void SetupDialog::say(QLabel *label, const QString &text, bool ok)
{
    label->setText(text);
    // Success messages are bold green, failures bold red.
    label->setStyleSheet(ok ? QStringLiteral("color: rgb(0, 110, 0); font-weight: bold")
                            : QStringLiteral("color: rgb(190, 0, 0); font-weight: bold"));
}

void SetupDialog::refresh()
{
    // Credentials, token and device are read again from the settings on each call, while
    // connected, restaurant and sampleSale keep the values the dialog's actions set.
    const setup::Facts stored = setup::Facts::of(settings::Settings(m_session.settingsFile()));
    m_facts.credentials = stored.credentials;
    m_facts.token = stored.token;
    m_facts.device = stored.device;
    m_progress = setup::progressOf(m_facts);
    const auto mark = [](setup::StepState state) {
        return state == setup::StepState::Done     ? QStringLiteral("✓ ")
               : state == setup::StepState::Failed ? QStringLiteral("✗ ")
                                                   : QStringLiteral("○ ");
    };
    const QStringList names{QStringLiteral("1. Paycell hizmeti"), QStringLiteral("2. POS cihazı"),
                            QStringLiteral("3. Restoran programı"), QStringLiteral("4. Örnek satış (isteğe bağlı)"),
                            QStringLiteral("5. KURULUM TAMAM")};
    // The fifth entry is Done when the setup can finish and Open otherwise.
    const QList<setup::StepState> states{m_progress.service, m_progress.device, m_progress.restaurant,
                                         m_progress.sampleSale,
                                         m_progress.canFinish ? setup::StepState::Done : setup::StepState::Open};
    // The current row is kept, and the list is rebuilt with its signals blocked, so clear() and
    // setCurrentRow() do not switch the page.
    const int current = m_steps->currentRow();
    const QSignalBlocker block(m_steps);
    m_steps->clear();
    for (int i = 0; i < names.size(); ++i) {
        auto *item = new QListWidgetItem(mark(states.at(i)) + names.at(i), m_steps);
        item->setForeground(states.at(i) == setup::StepState::Done     ? QColor(0, 110, 0)
                            : states.at(i) == setup::StepState::Failed ? QColor(190, 0, 0)
                                                                       : palette().text().color());
    }
    m_steps->setCurrentRow(current);
    m_finishedTitle->setText(m_progress.canFinish ? QStringLiteral("KURULUM TAMAM")
                                                  : QStringLiteral("KURULUM henüz tamam değil"));
    // Only the first three steps are listed as remaining; the sample sale is optional and never
    // appears here.
    QStringList open;
    if (m_progress.service != setup::StepState::Done)
        open << QStringLiteral("1. Paycell hizmeti");
    if (m_progress.device != setup::StepState::Done)
        open << QStringLiteral("2. POS cihazı");
    if (m_progress.restaurant != setup::StepState::Done)
        open << QStringLiteral("3. Restoran programı");
    m_finishedMessage->setText(m_progress.canFinish
                                   ? QStringLiteral("Bu kasa satışları Paycell'e aktarmaya hazır. Adımlara "
                                                    "teknisyen ekranındaki KURULUM düğmesiyle yeniden "
                                                    "ulaşabilirsiniz.")
                                   : QStringLiteral("Kalan adımlar: %1.").arg(open.join(QStringLiteral(", "))));
    m_finish->setEnabled(m_progress.canFinish);
}

void SetupDialog::showStep(setup::Step step)
{
    m_steps->setCurrentRow(int(step));
    m_pages->setCurrentIndex(int(step));
    // The restaurant check runs by itself when that step is shown while m_facts.restaurant tests
    // false.
    if (step == setup::Step::Restaurant && !m_facts.restaurant)
        checkRestaurant();
}

setup::Step SetupDialog::shownStep() const
{
    // The shown step is read from the page index, which matches the Step values because of the
    // order the pages were added.
    return setup::Step(m_pages->currentIndex());
}

QString SetupDialog::stepMessage(setup::Step step) const
{
    switch (step) {
    case setup::Step::Service:
        return m_serviceMessage->text();
    case setup::Step::Device:
        return m_deviceMessage->text();
    case setup::Step::Restaurant:
        return m_restaurantMessage->text();
    case setup::Step::SampleSale:
        return m_sampleMessage->text();
    case setup::Step::Finished:
        break;
    }
    // The Finished step, and any value outside the enum, gives the finish page's message.
    return m_finishedMessage->text();
}

void SetupDialog::connectService()
{
    // The address is passed as typed; the credentials follow in the order api key, secret key,
    // merchant id.
    const Result<QString> connected = setup::connectService(
        m_session, m_address->text(), {m_apiKey->text(), m_secretKey->text(), m_merchantId->text()});
    // Whether or not the connection works, the result is shown, logged and recorded, and
    // settingsChanged is emitted; only a success moves on to the step progressOf now names as
    // current.
    m_facts.connected = bool(connected);
    say(m_serviceMessage, connected ? *connected : connected.error(), bool(connected));
    log::write(connected ? log::Level::Info : log::Level::Warning,
               QStringLiteral("KURULUM BAĞLAN: %1").arg(connected ? *connected : connected.error()));
    refresh();
    Q_EMIT settingsChanged();
    if (connected)
        showStep(m_progress.current);
}

void SetupDialog::listDevices()
{
    const Result<QList<setup::DeviceRow>> rows = setup::listDevices(m_session);
    if (!rows) {
        // When listing fails, the error is shown and the rows from the last listing stay in the
        // table.
        say(m_deviceMessage, rows.error(), false);
        return;
    }
    m_rows = *rows;
    m_devices->setRowCount(int(m_rows.size()));
    // The stored serial number selects its row, but only when that device is selectable.
    const QString chosen = settings::Settings(m_session.settingsFile()).stored(Key::SerialNo).trimmed();
    for (int r = 0; r < m_rows.size(); ++r) {
        const setup::DeviceRow &row = m_rows.at(r);
        const QStringList cells{row.serial,
                                row.name,
                                row.branch,
                                row.status,
                                row.online,
                                row.battery,
                                row.selectable ? QString() : row.why};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(outsidetext::shown(cells.at(c), outsidetext::Lines::Single));
            if (!row.selectable) {
                // Shown, not chosen: a PASSIVE device takes no sale.
                item->setFlags(Qt::ItemIsEnabled);
                item->setForeground(QColor(150, 150, 150));
                item->setToolTip(row.why);
            }
            m_devices->setItem(r, c, item);
        }
        if (row.selectable && row.serial == chosen)
            m_devices->selectRow(r);
    }
    // The message counts every listed device, selectable or not.
    say(m_deviceMessage, QStringLiteral("%1 cihaz listelendi.").arg(m_rows.size()), true);
}

void SetupDialog::chooseDevice()
{
    const int r = m_devices->currentRow();
    if (r < 0 || r >= m_rows.size())
        return;
    // The chosen row is written to the settings file by setup::chooseDevice.
    const Status chosen = setup::chooseDevice(m_session.settingsFile(), m_rows.at(r));
    say(m_deviceMessage, chosen ? QStringLiteral("Cihaz %1 seçildi.").arg(m_rows.at(r).serial) : chosen.error(),
        bool(chosen));
    log::write(chosen ? log::Level::Info : log::Level::Warning,
               QStringLiteral("KURULUM cihaz: %1").arg(chosen ? m_rows.at(r).serial : chosen.error()));
    refresh();
    Q_EMIT settingsChanged();
    if (chosen)
        showStep(m_progress.current);
}

void SetupDialog::checkRestaurant()
{
    const QString given = m_restaurantFile->text().trimmed();
    const QString stored = settings::Settings(m_session.settingsFile()).get(Key::RestaurantSettingsFile);
    const setup::RestaurantCheck checked =
        setup::checkRestaurant(m_session.appFolder(), given == stored ? QString() : given);
    QStringList lines;
    for (const diagnosis::Finding &f : checked.findings)
        lines << QStringLiteral("%1 %2: %3").arg(diagnosis::markOf(f.verdict), f.name, f.advice);
    // One line per finding (mark, name, advice); the label is green only when the whole check
    // passed.
    say(m_restaurantMessage, lines.join(QLatin1Char('\n')), checked.passed);
    m_facts.restaurant = checked.passed;
    refresh();
}

void SetupDialog::sendSample()
{
    // Nothing happens until a sample-sale callback has been set.
    if (!m_sendSample)
        return;
    const bool sent = m_sendSample();
    // sampleSale records the callback's result, which refresh() then folds into the step marks.
    m_facts.sampleSale = sent;
    say(m_sampleMessage,
        sent ? QStringLiteral(
            "Örnek satış kaydedildi: satış panelinde SON SATIŞI GÖNDER onu sipariş olarak "
            "gönderir; cihazda ödeme başlamaz. Siparişin servise ulaştığı GÜNÜN SATIŞLARI'nda ve GELEN "
            "CEVAP'ta görülür.")
             : QStringLiteral("Örnek satış kaydedilmedi: cihazın seçili olduğuna bakın; TANI ayrıntısını gösterir."),
        sent);
    refresh();
}

} // namespace zelta::gui
