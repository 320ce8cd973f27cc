#include "paycellwindow.h"

#include "apppaths.h"
#include "customerpanel.h"
#include "messages.h"
#include "handover/paymentscreen.h"
#include "inquiries/inquiries.h"
#include "synchronisation/categories.h"
#include "synchronisation/devices.h"
#include "synchronisation/mirrors.h"
#include "handover/samplesale.h"
#include "handover/sendlastsale.h"
#include "paycell/auth.h"
#include "ui_paycell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QProcess>
#include <QUrl>

namespace zelta::gui {
namespace {

// Two buttons of the form have object names outside ASCII. The names are the
// form's contract and stay as they are, but code never uses the members uic
// makes of them: it finds the two buttons by name here, the one place that
// spells those names.
QPushButton *exemptionCodesButton(const QWidget *form)
{
    return form->findChild<QPushButton *>(QStringLiteral("mufşyetbuton"));
}

QPushButton *orderDetailButton(const QWidget *form)
{
    return form->findChild<QPushButton *>(QStringLiteral("siparisdetayınıgetir"));
}

} // namespace

const char PaycellWindow::WebSite[] = "https://www.zorozuva.com.tr";

PaycellWindow::PaycellWindow(const QString &appFolder, startup::RunMode mode, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::paycell>())
    , m_session(appFolder)
    , m_mode(mode)
{
    ui->setupUi(this);
    m_customerPanel = new CustomerPanel(this);
    m_customerPanel->hide();

    m_session.client().setBusyHandler([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    connectHandlers();
}

PaycellWindow::~PaycellWindow() = default;

void PaycellWindow::connectHandlers()
{
    connect(ui->baglan, &QPushButton::clicked, this, &PaycellWindow::authenticate);
    connect(ui->kaydet, &QPushButton::clicked, this, &PaycellWindow::saveSettings);
    connect(ui->posdurumusorgula, &QPushButton::clicked, this, &PaycellWindow::queryDeviceStatus);
    connect(ui->sonsatisigonder, &QPushButton::clicked, this, &PaycellWindow::sendLastSale);
    connect(ui->orneksatis, &QPushButton::clicked, this, &PaycellWindow::writeSampleSale);
    connect(ui->odemeekraninagec, &QPushButton::clicked, this, &PaycellWindow::startPaymentScreen);
    connect(ui->tahsilatsonucugetir, &QPushButton::clicked, this, [this] { fetchPaymentResult(false); });
    connect(ui->tahsilatsonucugetirtumu, &QPushButton::clicked, this, [this] { fetchPaymentResult(true); });
    connect(ui->posislemleri, &QPushButton::clicked, this, &PaycellWindow::listDevices);
    connect(exemptionCodesButton(this), &QPushButton::clicked, this,
            [this] { refreshMirror(sync::exemptionCodesMirror()); });
    connect(ui->odemetipleri, &QPushButton::clicked, this, [this] { refreshMirror(sync::paymentTypesMirror()); });
    connect(ui->kategorilistele, &QPushButton::clicked, this, [this] { refreshMirror(sync::categoriesMirror()); });
    connect(ui->urunlistele, &QPushButton::clicked, this, [this] { refreshMirror(sync::productsMirror()); });
    connect(ui->kategoriekle, &QPushButton::clicked, this, &PaycellWindow::addCategory);
    connect(ui->satisigonder, &QPushButton::clicked, this,
            [this] { showAnswer(inquiries::sendOrder(m_session, textOf(ui->Text1), ui->merchant_id->text())); });
    connect(ui->siparisbilgifisi, &QPushButton::clicked, this,
            [this] { showAnswer(inquiries::printOrderReceipt(m_session)); });
    connect(orderDetailButton(this), &QPushButton::clicked, this,
            [this] { showAnswer(inquiries::fetchOrder(m_session, ui->satisno->currentText())); });
    connect(ui->siparislistesigetir, &QPushButton::clicked, this,
            [this] { showAnswer(inquiries::listOrders(m_session)); });
    connect(ui->tahsilatlistesi, &QPushButton::clicked, this,
            [this] { showAnswer(inquiries::listTransactions(m_session)); });
    connect(ui->tahsilatsorgula, &QPushButton::clicked, this,
            [this] { showAnswer(inquiries::fetchTransaction(m_session)); });
    connect(ui->Command2, &QPushButton::clicked, this, &PaycellWindow::startUpdater);
    connect(ui->kapat, &QPushButton::clicked, this, &PaycellWindow::endProgram);
    connect(m_customerPanel, &CustomerPanel::closeRequested, this, &PaycellWindow::endProgram);
    connect(m_customerPanel, &CustomerPanel::pictureClicked, this, &PaycellWindow::openWebSite);
    ui->min->installEventFilter(this);
    ui->gizleme->installEventFilter(this);
    ui->Image1->installEventFilter(this);
}

bool PaycellWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->min && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        if (!text.isEmpty() && !startup::minKeyAccepted(text.front()))
            return true; // the key is discarded
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ui->gizleme)
            ui->mesajframe->hide();
        else if (watched == ui->Image1)
            openWebSite();
    }
    return QWidget::eventFilter(watched, event);
}

void PaycellWindow::start()
{
    const startup::SettingsFields f = startup::loadSettingsFields(m_session.settingsFile());
    ui->api_key->setText(f.apiKey);
    ui->secret_key->setText(f.secretKey);
    ui->merchant_id->setText(f.merchantId);
    ui->token->setText(f.token);
    m_session.setToken(f.token);
    ui->posserinolistesi->addItem(f.serialNo);
    ui->cihazno->addItem(f.branchCode);
    ui->min->setText(f.min);
    ui->max->setText(f.max);
    ui->tokenkulanmatarihi->setText(f.tokenExpiry);

    if (startup::tokenNeedsRenewal(ui->tokenkulanmatarihi->text(), QDateTime::currentDateTime()))
        authenticate();

    ui->satisturu->setCurrentIndex(0);
    ui->cihazno->setCurrentIndex(0);
    ui->posserinolistesi->setCurrentIndex(0);

    ui->mesajframe->setGeometry(0, 0, width(), height());
    ui->mesajframe->show();
    ui->mesajframe->raise();

    queryDeviceStatus();

    if (m_mode == startup::RunMode::Gonder) {
        // Without a device nothing is sent (the receipt stays unsent for a
        // later console); the status query has said why.
        if (ui->posserinolistesi->currentText().isEmpty()) {
            endProgram();
            return;
        }
        sendLastSale();
        if (m_ended)
            return;
    }
    if (m_mode == startup::RunMode::Fatura) {
        m_customerPanel->setGeometry(0, 0, width(), height());
        m_customerPanel->show();
        m_customerPanel->raise(); // above the message panel
        setFocusProxy(m_customerPanel->firstField());
        m_customerPanel->firstField()->setFocus();
    }
}

void PaycellWindow::authenticate()
{
    const paycell::AuthResult r =
        m_session.authenticate({ui->api_key->text(), ui->secret_key->text(), ui->merchant_id->text()});
    if (!r.attempted)
        return;
    showAnswer(r.answerBox);
    if (r.tokenReceived) {
        ui->token->setText(r.token);
        ui->tokenkulanmatarihi->setText(r.expiry);
    }
}

void PaycellWindow::saveSettings()
{
    startup::SettingsFields f;
    f.apiKey = ui->api_key->text();
    f.secretKey = ui->secret_key->text();
    f.merchantId = ui->merchant_id->text();
    f.serialNo = ui->posserinolistesi->currentText();
    f.branchCode = ui->cihazno->currentText();
    f.min = ui->min->text();
    f.max = ui->max->text();
    startup::saveSettingsFields(m_session.settingsFile(), f);
    authenticate();
}

QString PaycellWindow::textOf(const QPlainTextEdit *box)
{
    // A text box holds its lines with CR LF ends; the editor keeps LF alone.
    QString text = box->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void PaycellWindow::showAnswer(const QString &text)
{
    ui->baglanticevap->setPlainText(text);
}

// In run mode "gonder" the exporter started the console and nobody is at it:
// a box would wait for ever and keep the program from ending. The text goes
// into the answer box instead and out through unattendedMessage().
void PaycellWindow::tell(const QString &text)
{
    if (m_mode == startup::RunMode::Gonder) {
        showAnswer(text);
        Q_EMIT unattendedMessage(text);
        return;
    }
    showMessage(this, text);
}

void PaycellWindow::queryDeviceStatus()
{
    const QString serial = ui->posserinolistesi->currentText();
    if (serial.isEmpty()) {
        tell(QStringLiteral("CİHAZ SEÇİNİZ"));
        if (isVisible())
            ui->posserinolistesi->setFocus();
        return;
    }
    const sync::DeviceStatus r = sync::queryDeviceStatus(m_session, serial);
    showAnswer(r.answerBox);
    if (r.battery)
        ui->batery_status->setText(*r.battery);
    if (r.version)
        ui->app_version->setText(*r.version);
    if (r.online)
        ui->online_status->setText(*r.online);
}

void PaycellWindow::listDevices()
{
    const sync::DeviceList r = sync::listDevices(m_session);
    showAnswer(r.answerBox);
    if (r.serials) {
        ui->posserinolistesi->clear();
        ui->posserinolistesi->addItems(*r.serials);
        ui->cihazno->clear();
        ui->cihazno->addItems(*r.branchCodes);
    }
    for (QComboBox *box : {ui->posserinolistesi, ui->cihazno}) {
        if (box->count() > 0)
            box->setCurrentIndex(0);
    }
}

void PaycellWindow::refreshMirror(const sync::Mirror &mirror)
{
    showAnswer(sync::refreshMirror(m_session, mirror).answerBox);
}

void PaycellWindow::addCategory()
{
    const QString name = ui->kategoriadi->text();
    if (name.isEmpty()) {
        tell(QStringLiteral("KATEGORİ ADINI GİRİNİZ"));
        ui->kategoriadi->setFocus();
        return;
    }
    const sync::CategoryAdd r = sync::addCategory(m_session, name);
    showAnswer(r.answerBox);
    if (r.added)
        ui->kategoriadi->clear();
}

void PaycellWindow::sendLastSale()
{
    // The exchanges wait in nested event loops, where a close can arrive
    // (closeEvent, endProgram): it waits until the outcome is written, so that
    // an accepted order always gets its payments started.
    m_sending = true;
    const handover::SendResult r =
        handover::sendLastSale(m_session, {ui->posserinolistesi->currentText(), ui->cihazno->currentText()});
    m_sending = false;
    if (r.receiptFound) {
        ui->Text1->setPlainText(r.orderDocument);
        if (r.answerChanged)
            showAnswer(r.answerBox);
    } else if (!r.storeError.isEmpty()) {
        showAnswer(QStringLiteral("Hata: yerel veritabanı okunamadı - ") + r.storeError);
    }
    if (r.endProgram || m_closeRequested)
        endProgram();
}

void PaycellWindow::writeSampleSale()
{
    const handover::SampleSaleResult r = handover::writeSampleSale(
        m_session.appFolder(), ui->satisturu->currentIndex() == 0, ui->posserinolistesi->currentText());
    ui->satisno->setEditText(r.orderCode);
}

void PaycellWindow::startPaymentScreen()
{
    const handover::PaymentScreenResult r =
        handover::startPaymentScreen(m_session, ui->satisno->currentText(), ui->posserinolistesi->currentText());
    ui->Text1->setPlainText(r.requestText);
    showAnswer(r.answerBox);
}

void PaycellWindow::fetchPaymentResult(bool allTransactions)
{
    showAnswer(handover::fetchPaymentResult(m_session, ui->satisno->currentText(), textOf(ui->Text1), allTransactions));
}

void PaycellWindow::startUpdater()
{
    const QString updater = programPath(m_session.appFolder(), QLatin1String(UpdaterProgram));
    if (!QProcess::startDetached(updater, {}, m_session.appFolder())) {
        tell(QStringLiteral("GÜNCELLEME PROGRAMI BAŞLATILAMADI: ") + updater);
        return;
    }
    endProgram();
}

void PaycellWindow::openWebSite()
{
    if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebSite))))
        tell(QStringLiteral("WEB SİTESİ AÇILAMADI: ") + QString::fromLatin1(WebSite));
}

void PaycellWindow::closeEvent(QCloseEvent *event)
{
    if (m_sending) {
        m_closeRequested = true; // sendLastSale() ends the program when done
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void PaycellWindow::endProgram()
{
    if (m_ended)
        return;
    if (m_sending) {
        m_closeRequested = true; // sendLastSale() ends the program when done
        return;
    }
    m_ended = true;
    hide();
    Q_EMIT programEnded();
}

} // namespace zelta::gui
