#include "paycellwindow.h"

#include "apppaths.h"
#include "customerpanel.h"
#include "messages.h"
#include "handover/paymentscreen.h"
#include "handover/samplesale.h"
#include "handover/sendlastsale.h"
#include "paycell/auth.h"
#include "ui_paycell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QProcess>
#include <QUrl>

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

    if (startup::tokenExpired(ui->tokenkulanmatarihi->text(), QDate::currentDate()))
        authenticate();

    ui->satisturu->setCurrentIndex(0);
    ui->cihazno->setCurrentIndex(0);
    ui->posserinolistesi->setCurrentIndex(0);

    ui->mesajframe->setGeometry(0, 0, width(), height());
    ui->mesajframe->show();
    ui->mesajframe->raise();

    queryDeviceStatus();

    if (m_mode == startup::RunMode::Gonder) {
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
    const paycell::AuthResult r = paycell::authenticate(
        m_session, {ui->api_key->text(), ui->secret_key->text(), ui->merchant_id->text()});
    if (!r.attempted)
        return;
    ui->baglanticevap->setPlainText(r.answerBox);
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

void PaycellWindow::queryDeviceStatus()
{
    if (ui->posserinolistesi->currentText().isEmpty()) {
        messages::show(this, QStringLiteral("CİHAZ SEÇİNİZ"));
        if (isVisible())
            ui->posserinolistesi->setFocus();
        return;
    }
}

void PaycellWindow::sendLastSale()
{
    const handover::SendResult r =
        handover::sendLastSale(m_session, {ui->posserinolistesi->currentText(), ui->cihazno->currentText()});
    if (!r.receiptFound) {
        if (!r.storeError.isEmpty())
            ui->baglanticevap->setPlainText(QStringLiteral("Hata: yerel veritabanı okunamadı - ") + r.storeError);
        return;
    }
    ui->Text1->setPlainText(r.orderDocument);
    if (r.answerChanged)
        ui->baglanticevap->setPlainText(r.answerBox);
    if (r.endProgram)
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
    const handover::PaymentScreenResult r = handover::startPaymentScreen(
        m_session, ui->satisno->currentText(), ui->posserinolistesi->currentText());
    ui->Text1->setPlainText(r.requestText);
    ui->baglanticevap->setPlainText(r.answerBox);
}

void PaycellWindow::fetchPaymentResult(bool allTransactions)
{
    ui->baglanticevap->setPlainText(handover::fetchPaymentResult(m_session, ui->satisno->currentText(),
                                                                 ui->Text1->toPlainText(), allTransactions));
}

void PaycellWindow::startUpdater()
{
    const QString updater = zelta::programPath(m_session.appFolder(), QLatin1String(zelta::UpdaterProgram));
    if (!QProcess::startDetached(updater, {}, m_session.appFolder())) {
        messages::show(this, QStringLiteral("GÜNCELLEME PROGRAMI BAŞLATILAMADI: ") + updater);
        return;
    }
    endProgram();
}

void PaycellWindow::openWebSite()
{
    if (!QDesktopServices::openUrl(QUrl(QString::fromLatin1(WebSite))))
        messages::show(this, QStringLiteral("WEB SİTESİ AÇILAMADI: ") + QString::fromLatin1(WebSite));
}

void PaycellWindow::endProgram()
{
    if (m_ended)
        return;
    m_ended = true;
    hide();
    Q_EMIT programEnded();
}
