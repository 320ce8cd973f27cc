#include "paycellwindow.h"

#include "handover/gonderrun.h"

#include "apppaths.h"
#include "customerpanel.h"
#include "daysalesdialog.h"
#include "handovernotice.h"
#include "log/log.h"
#include "messages.h"
#include "pendingsalesdialog.h"
#include "valueforms/valueforms.h"
#include "waitindicator.h"
#include "handover/paymentscreen.h"
#include "inquiries/inquiries.h"
#include "synchronisation/categories.h"
#include "synchronisation/devices.h"
#include "synchronisation/mirrors.h"
#include "handover/cashierwords.h"
#include "handover/confirmations.h"
#include "handover/daysales.h"
#include "handover/handoverplan.h"
#include "handover/pendingsales.h"
#include "handover/samplesale.h"
#include "handover/tillstate.h"
#include "handover/sendlastsale.h"
#include "paycell/auth.h"
#include "valueforms/outsidetext.h"
#include "valueforms/textbounds.h"
#include "ui_paycell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>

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

// The title bar and borders a window manager usually puts around a window,
// until the real ones are known (after the window is first shown).
constexpr QMargins AssumedFrame(4, 30, 4, 4);

// The service says whether a device is online as true or false.
QString yesNo(const QString &value)
{
    if (value == QLatin1String("true"))
        return QStringLiteral("EVET");
    if (value == QLatin1String("false"))
        return QStringLiteral("HAYIR");
    return value;
}

bool isEnterKey(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// Lets the thread's events run (painting, the window manager's answers) for
// `ms`, with user input held back.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// `text` as the current entry of `list`: picked when listed, else put
// first; a blank entry left from a start without a device goes.
void showAsCurrent(QComboBox *list, const QString &text)
{
    if (!text.isEmpty()) {
        for (int i = list->count() - 1; i >= 0; --i) {
            if (list->itemText(i).trimmed().isEmpty())
                list->removeItem(i);
        }
    }
    int index = list->findText(text);
    if (index < 0) {
        list->insertItem(0, text);
        index = 0;
    }
    list->setCurrentIndex(index);
}

} // namespace

const char PaycellWindow::WebSite[] = "https://www.zorozuva.com.tr";

PaycellWindow::PaycellWindow(const QString &appFolder, startup::RunMode mode, startup::Clock clock, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::paycell>())
    , m_session(appFolder)
    , m_storeWatch(appFolder)
    , m_mode(mode)
    , m_clock(std::move(clock))
{
    m_form = new QWidget;
    ui->setupUi(m_form);
    m_technician = addTechnicianButtons(m_form);
    m_designSize = m_form->size();
    setWindowTitle(m_form->windowTitle());
    // The order-code field starts empty: a code picked by mistake from the
    // form's examples would start a payment for somebody else's order.
    ui->satisno->clear();
    m_customerPanel = new CustomerPanel(m_form);
    m_customerPanel->hide();

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus); // a click on a key keeps the focus in its field
    m_scroll->setWidget(m_form);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette grey = m_scroll->viewport()->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    m_scroll->viewport()->setPalette(grey);
    m_scroll->viewport()->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetNoConstraint); // fitTo() sizes the window
    layout->addWidget(m_scroll);

    m_scaler.add(m_form); // the customer panel with it
    int smallestKey = m_designSize.height();
    for (int i = 0; i <= 50; ++i) {
        if (const QPushButton *key = m_customerPanel->key(i)) {
            const QRect design = m_scaler.designGeometry(key);
            smallestKey = std::min({smallestKey, design.width(), design.height()});
        }
    }
    m_smallestFactor = std::min(1.0, double(MinKeyPixels) / smallestKey);

    m_wait = new WaitIndicator(this);
    m_session.client().setBusyHandler([this](bool busy) {
        const paycell::Wait &wait = m_session.client().currentWait();
        if (busy && wait.cancellable)
            m_wait->begin(wait.what, [this] { m_session.client().cancelWait(); });
        else if (busy)
            m_wait->begin(wait.what);
        else
            m_wait->end();
    });
    connectHandlers();
    fitToScreen();
}

PaycellWindow::~PaycellWindow() = default;

void PaycellWindow::connectHandlers()
{
    connect(ui->baglan, &QPushButton::clicked, this, [this] { authenticate(); });
    connect(ui->kaydet, &QPushButton::clicked, this, &PaycellWindow::saveSettings);
    connect(ui->posdurumusorgula, &QPushButton::clicked, this, &PaycellWindow::queryDeviceStatus);
    connect(ui->sonsatisigonder, &QPushButton::clicked, this, &PaycellWindow::askAndSendLastSale);
    connect(ui->orneksatis, &QPushButton::clicked, this, [this] { writeSampleSale(); });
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
    connect(ui->satisigonder, &QPushButton::clicked, this, &PaycellWindow::sendOrderText);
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
    connect(ui->bekleyensatislar, &QPushButton::clicked, this, &PaycellWindow::openPendingSales);
    connect(ui->bekleyenbuton, &QPushButton::clicked, this, &PaycellWindow::openPendingSales);
    connect(ui->gununsatislari, &QPushButton::clicked, this, &PaycellWindow::openDaySales);
    connect(ui->gununsatislaributon, &QPushButton::clicked, this, &PaycellWindow::openDaySales);
    connect(m_technician.setup, &QPushButton::clicked, this, &PaycellWindow::openSetup);
    connect(m_technician.diagnosis, &QPushButton::clicked, this, &PaycellWindow::openDiagnosis);
    // What other consoles (run mode "gonder") do shows on the panel without
    // a click: at once when the store changes, and every minute anyway (the
    // times it shows, the 30 days of the pending sales).
    auto *storeTimer = new QTimer(this);
    storeTimer->setInterval(StoreWatchIntervalMs);
    connect(storeTimer, &QTimer::timeout, this, [this] {
        if (isVisible() && m_storeWatch.changed())
            refreshTillState();
    });
    storeTimer->start();
    auto *minuteTimer = new QTimer(this);
    minuteTimer->setInterval(TillStateIntervalMs);
    connect(minuteTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            refreshTillState();
    });
    minuteTimer->start();
    connect(ui->kapat, &QPushButton::clicked, this, &PaycellWindow::endProgram);
    // The secret key and the token are shown only while their button is held.
    for (auto [button, field] : {std::pair{ui->secretgoster, ui->secret_key}, std::pair{ui->tokengoster, ui->token}}) {
        connect(button, &QToolButton::pressed, field, [field] { field->setEchoMode(QLineEdit::Normal); });
        connect(button, &QToolButton::released, field, [field] { field->setEchoMode(QLineEdit::Password); });
    }
    connect(m_customerPanel, &CustomerPanel::closeRequested, this, &PaycellWindow::endProgram);
    connect(m_customerPanel, &CustomerPanel::pictureClicked, this, &PaycellWindow::openWebSite);
    ui->min->installEventFilter(this);
    ui->gizleme->installEventFilter(this);
    ui->gizleme->setFocusPolicy(Qt::NoFocus);
    ui->Image1->installEventFilter(this);
    for (QPushButton *button : m_form->findChildren<QPushButton *>())
        button->installEventFilter(this);
}

bool PaycellWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched == ui->min) {
            const QString text = key->text();
            if (!text.isEmpty() && !startup::minKeyAccepted(text.front()))
                return true; // the key is discarded
        } else if (auto *button = qobject_cast<QPushButton *>(watched); button && isEnterKey(key)) {
            // Enter presses the focused button, as Space does.
            if (button->isEnabled())
                button->click();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ui->gizleme)
            uncover();
        else if (watched == ui->Image1)
            openWebSite();
    }
    return QWidget::eventFilter(watched, event);
}

void PaycellWindow::fitToScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QMargins frame = AssumedFrame;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (isVisible() && outer != inner) {
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    fitTo(screen->availableGeometry(), frame);
}

void PaycellWindow::fitTo(const QRect &available, const QMargins &frame)
{
    const QSize room = available.size().shrunkBy(frame);
    const double fits =
        std::min({1.0, double(room.width()) / m_designSize.width(), double(room.height()) / m_designSize.height()});
    // Below the smallest scale the form keeps its size and scrolls.
    m_scaler.apply(std::max(fits, m_smallestFactor));
    const QSize formSize = FormScaler::scaled(QRect(QPoint(), m_designSize), m_scaler.factor()).size();
    m_form->setFixedSize(formSize);
    placePanels();
    const bool whole = formSize.width() <= room.width() && formSize.height() <= room.height();
    // (The scroll area would keep bars it once needed: it is told.)
    const Qt::ScrollBarPolicy bars = whole ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    m_scroll->setHorizontalScrollBarPolicy(bars);
    m_scroll->setVerticalScrollBarPolicy(bars);
    const QSize client = whole ? formSize : room;
    resize(client);
    // A window's position is that of its frame.
    const QSize spare = room - client;
    move(available.topLeft() + QPoint(spare.width() / 2, spare.height() / 2));
}

// The panels that cover the window are given the form's whole area.
void PaycellWindow::placePanels()
{
    ui->mesajframe->setGeometry(m_form->rect());
    m_customerPanel->setGeometry(m_form->rect());
}

void PaycellWindow::showAndPaint()
{
    show();
    QElapsedTimer waited;
    waited.start();
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < 2000)
        runEventsFor(10);
    if (windowHandle())
        connect(windowHandle(), &QWindow::screenChanged, this, &PaycellWindow::fitToScreen, Qt::UniqueConnection);
    fitToScreen(); // now with the frame the window manager gave
    repaint();
}

// The comma label puts the message panel aside. The focus goes to a button
// that opens a list: a key typed at once (the panel's own Enter, a stray
// one) changes no field, least of all the api key.
void PaycellWindow::uncover()
{
    ui->mesajframe->hide();
    ui->bekleyensatislar->setFocus(Qt::OtherFocusReason);
}

// The panel that lies on top and covers the controls, if any.
QWidget *PaycellWindow::cover() const
{
    if (!m_customerPanel->isHidden())
        return m_customerPanel;
    if (!ui->mesajframe->isHidden())
        return ui->mesajframe;
    return nullptr;
}

void PaycellWindow::focusUnlessCovered(QWidget *widget)
{
    const QWidget *top = cover();
    if (isVisible() && (!top || top->isAncestorOf(widget)))
        widget->setFocus();
}

// Tab and Shift+Tab stay on the panel that covers the window: a key typed
// into a control under it would change a field nobody sees.
bool PaycellWindow::focusNextPrevChild(bool next)
{
    QWidget *top = cover();
    if (!top)
        return QWidget::focusNextPrevChild(next);
    QWidget *from = focusWidget() ? focusWidget() : top;
    QWidget *w = from;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (top->isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w != from);
    return true;
}

void PaycellWindow::start()
{
    // The window is on the screen while the start sequence waits for the
    // service: a close that arrives meanwhile ends the program after it.
    m_starting = true;
    runStartSequence();
    m_starting = false;
    if (m_closeRequested)
        endProgram();
}

void PaycellWindow::showNoticeOnly(const handover::FailureNotice &notice)
{
    m_noticeSeconds = startup::loadSettingsFields(m_session.settingsFile()).noticeSeconds;
    // A ticket the store could not keep, or one that may have been skipped:
    // no list holds it, the cashier starts it by hand.
    handover::FailureNotice atTill = notice;
    atTill.pendingListHoldsIt = false;
    atTill.advice = handover::words::tillAdvice(notice.reason);
    showFailureNotice(atTill, true);
}

void PaycellWindow::showFields(const startup::SettingsFields &f)
{
    ui->api_key->setText(f.apiKey);
    ui->secret_key->setText(f.secretKey);
    ui->merchant_id->setText(f.merchantId);
    ui->token->setText(f.token);
    m_session.setToken(f.token);
    // Shown again after KURULUM changed the file: the stored device is the
    // current one (KAYDET writes what the lists show).
    showAsCurrent(ui->posserinolistesi, f.serialNo);
    showAsCurrent(ui->cihazno, f.branchCode);
    ui->min->setText(f.min);
    ui->max->setText(f.max);
    ui->tokenkulanmatarihi->setText(f.tokenExpiry);
    m_noticeSeconds = f.noticeSeconds;

    ui->satisturu->setCurrentIndex(0);

    placePanels();
    ui->mesajframe->show();
    ui->mesajframe->raise();
    if (m_mode == startup::RunMode::Fatura) {
        m_customerPanel->show();
        m_customerPanel->raise(); // above the message panel
        setFocusProxy(m_customerPanel->firstField());
        m_customerPanel->firstField()->setFocus();
    } else {
        // Nothing under the panel takes keys; the comma label opens the
        // technician's form by a click or a tap only.
        ui->bekleyenbuton->setFocus();
    }
}

void PaycellWindow::runStartSequence()
{
    // Nobody is at the console in run mode "gonder": the run is the core's,
    // and the window shows only what needs a person.
    if (m_mode == startup::RunMode::Gonder) {
        showGonderOutcome(handover::runGonder(m_session, m_clock()));
        return;
    }
    const startup::SettingsFields f = startup::loadSettingsFields(m_session.settingsFile());
    showFields(f);
    showAndPaint();

    // A settings file that cannot be read is named as such, rather than
    // taken for a till without credentials or device: nothing is asked of
    // the service with what could be read of it.
    if (const Status settings = startup::checkSettingsFile(m_session.settingsFile()); !settings) {
        log::error(settings.error());
        showAnswer(settings.error());
        showMessage(this, settings.error());
        return;
    }

    // A till not set up yet: the settings are open and the first box to fill
    // has the focus; nothing is asked of the service without a key, and no
    // box asks for a device that cannot be listed yet.
    if (m_mode == startup::RunMode::Normal && startup::isFirstStart(f)) {
        ui->mesajframe->hide();
        ui->api_key->setFocus(Qt::OtherFocusReason);
        showAnswer(QString::fromUtf8(startup::FirstStartText));
        log::info(QStringLiteral("İlk açılış: api key kayıtlı değil, KURULUM açıldı"));
        openSetup();
        return;
    }

    if (startup::tokenNeedsRenewal(ui->tokenkulanmatarihi->text(), m_clock()))
        authenticate();

    queryDeviceStatus();
}

void PaycellWindow::showGonderOutcome(const handover::GonderOutcome &run)
{
    showFields(run.fields);
    if (run.device)
        showDeviceStatus(*run.device);
    showAnswer(run.answerBox);
    if (run.handover && run.handover->receiptFound && !run.handover->orderDocument.isEmpty())
        ui->Text1->setPlainText(run.handover->orderDocument);
    for (const QString &line : run.unattended)
        Q_EMIT unattendedMessage(line);
    m_exit = run.exit;
    if (run.notice) {
        showFailureNotice(*run.notice, true);
        return;
    }
    // With nothing to send the window stays for the person at the till.
    if (run.nothingToSend) {
        showAndPaint();
        return;
    }
    endProgram();
}

bool PaycellWindow::authenticate(const QString &answerPrefix)
{
    const paycell::AuthResult r =
        m_session.authenticate({ui->api_key->text(), ui->secret_key->text(), ui->merchant_id->text()});
    if (!r.attempted)
        return false;
    showAnswer(answerPrefix + r.answerBox);
    if (r.tokenReceived) {
        ui->token->setText(r.token);
        ui->tokenkulanmatarihi->setText(r.expiry);
    }
    return true;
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
    if (const Status saved = startup::saveSettingsFields(m_session.settingsFile(), f); !saved) {
        log::error(QStringLiteral("Ayarlar kaydedilemedi: ") + saved.error());
        showAnswer(QStringLiteral("Hata: AYARLAR KAYDEDİLEMEDİ: ") + saved.error());
        return;
    }
    // The confirmation stays above the answer of the reconnection.
    const QString saved = QString::fromUtf8(startup::SavedText);
    showAnswer(saved);
    authenticate(saved + QLatin1String("\r\n"));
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
    // It may hold a whole answer of the service: plain, bounded, and never
    // the token in clear (BAĞLAN, KAYDET).
    ui->baglanticevap->setPlainText(outsidetext::shown(
        textbounds::bounded(handover::words::masked(text), INT_MAX, textbounds::ScrollingCharacters)));
}

// In run mode "gonder" the exporter started the console and nobody is at it:
// a box would wait for ever and keep the program from ending. The text goes
// into the answer box instead and out through unattendedMessage().
void PaycellWindow::tell(const QString &text, QWidget *over)
{
    if (m_mode == startup::RunMode::Gonder) {
        showAnswer(text);
        Q_EMIT unattendedMessage(text);
        return;
    }
    showMessage(over ? over : this, text);
}

void PaycellWindow::queryDeviceStatus()
{
    const QString serial = ui->posserinolistesi->currentText();
    if (serial.isEmpty()) {
        tell(QStringLiteral("CİHAZ SEÇİNİZ"));
        focusUnlessCovered(ui->posserinolistesi);
        return;
    }
    showDeviceStatus(sync::queryDeviceStatus(m_session, serial));
}

void PaycellWindow::showDeviceStatus(const sync::DeviceStatus &r)
{
    showAnswer(r.answerBox);
    if (r.battery)
        ui->batery_status->setText(*r.battery);
    if (r.version)
        ui->app_version->setText(*r.version);
    if (r.online)
        ui->online_status->setText(yesNo(*r.online));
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
        focusUnlessCovered(ui->kategoriadi);
        return;
    }
    const sync::CategoryAdd r = sync::addCategory(m_session, name);
    showAnswer(r.answerBox);
    if (r.added)
        ui->kategoriadi->clear();
}

handover::SendInputs PaycellWindow::sendInputs() const
{
    handover::SendInputs inputs;
    inputs.serialText = ui->posserinolistesi->currentText();
    inputs.branchCodeText = ui->cihazno->currentText();
    inputs.credentials = {ui->api_key->text(), ui->secret_key->text(), ui->merchant_id->text()};
    return inputs;
}

// What a hand-over sent and was answered: the order document in the request
// box, the answer in the answer box, a renewed token in its fields.
void PaycellWindow::showHandover(const handover::SendResult &r)
{
    if (r.renewal && r.renewal->tokenReceived) {
        ui->token->setText(r.renewal->token);
        ui->tokenkulanmatarihi->setText(r.renewal->expiry);
    }
    if (r.receiptFound && !r.orderDocument.isEmpty())
        ui->Text1->setPlainText(r.orderDocument);
    if (const std::optional<QString> answer = handover::answerBoxAfter(r))
        showAnswer(*answer);
    refreshTillState();
}

// SON SATIŞI GÖNDER VE ÖDEME EKRANI: the plan for the sale it would send is
// confirmed first, and only that plan is carried out. Handed over, the
// program ends; otherwise the notice says why and the window stays.
void PaycellWindow::askAndSendLastSale()
{
    const auto plan = handover::lastSalePlan(m_session.appFolder());
    if (!plan) {
        log::error(QStringLiteral("Gönderilecek satış okunamadı: ") + plan.error());
        tell(handover::words::sentence(handover::words::Failure::StoreFailed));
        return;
    }
    if (!plan->has_value()) {
        m_lastResult = nothingNewText();
        tell(m_lastResult);
        return;
    }
    if (!confirm(this, handover::planConfirmation(**plan, ui->posserinolistesi->currentText())))
        return;
    handover::SendInputs inputs = sendInputs();
    inputs.confirmedPlan = **plan;
    sendLastSale(inputs);
}

// With nothing new to send: says so, and names the sales that wait.
QString PaycellWindow::nothingNewText() const
{
    QString text = QStringLiteral("GÖNDERİLECEK YENİ SATIŞ YOK.");
    const auto pending = handover::readPendingSales(m_session.appFolder(), m_clock());
    if (!pending || pending->isEmpty())
        return text;
    text += QStringLiteral(" Bekleyen satışlar (%1) BEKLEYEN SATIŞLAR'dan gönderilir:").arg(pending->size());
    for (qsizetype i = 0; i < pending->size() && i < 5; ++i) {
        const handover::PendingSale &sale = pending->at(i);
        text += QStringLiteral("\n%1 · %2 · %3")
                    .arg(sale.orderCode.trimmed(),
                         valueforms::kurusOf(sale.total) ? handover::words::moneyText(*valueforms::kurusOf(sale.total))
                                                         : QStringLiteral("-"),
                         handover::saleStateText(sale));
    }
    if (pending->size() > 5)
        text += QStringLiteral("\n… ve %1 satış daha").arg(pending->size() - 5);
    return text;
}

void PaycellWindow::sendLastSale(const handover::SendInputs &inputs)
{
    // The exchanges wait in nested event loops, where a close can arrive
    // (closeEvent, endProgram): it waits until the outcome is written, so that
    // an accepted order always gets its payments started.
    m_sending = true;
    const handover::SendResult r = handover::sendLastSale(m_session, inputs);
    m_sending = false;
    showHandover(r);
    m_lastResult = handover::resultText(r);
    if (r.handedOver || m_closeRequested) {
        endProgram();
        return;
    }
    std::optional<handover::FailureNotice> notice = handover::failureNotice(m_session.appFolder(), r);
    if (notice && m_mode != startup::RunMode::Gonder) {
        if (!m_lastResult.isEmpty())
            notice->reason = m_lastResult;
        showFailureNotice(*notice, false);
    } else if (!m_lastResult.isEmpty()) {
        tell(m_lastResult);
    }
}

void PaycellWindow::showFailureNotice(const handover::FailureNotice &notice, bool endsRun)
{
    log::warning(handover::noticeLogLine(notice, m_noticeSeconds > 0));
    if (m_noticeSeconds == 0) { // the settings ask for no notice
        if (endsRun)
            endProgram();
        return;
    }
    if (m_notice && !endsRun)
        m_notice->close();
    m_notice = new HandoverNotice(notice, this);
    // A run of "gonder" ends with the notice, or once the pending sales it
    // opened are closed; in the open window it is only said.
    connect(m_notice, &HandoverNotice::closed, this, [this, endsRun](bool toPendingSales) {
        if (toPendingSales)
            QTimer::singleShot(0, this, &PaycellWindow::openPendingSales);
        else if (endsRun)
            endProgram();
    });
    m_notice->showAtCorner(m_noticeSeconds * 1000);
}

// Read only for a window someone can see: run mode "gonder" ends unseen.
void PaycellWindow::refreshTillState()
{
    if (!isVisible())
        return;
    const handover::TillState state = handover::tillState(m_session.appFolder(), m_clock());
    if (state.problem != m_tillProblem && !state.problem.isEmpty())
        log::warning(QStringLiteral("Satışların durumu okunamadı: ") + state.problem);
    m_tillProblem = state.problem;
    ui->bekleyensatislar->setText(QStringLiteral("BEKLEYEN SATIŞLAR (%1)").arg(state.pending));
    ui->lblMesaj->setText(state.heading);
    // They may hold the service's words: plain text, bounded.
    ui->sonsatisdurumu->setTextFormat(Qt::PlainText);
    ui->servisdurumu->setTextFormat(Qt::PlainText);
    ui->sonsatisdurumu->setText(textbounds::labelText(state.lastSale));
    ui->servisdurumu->setText(textbounds::labelText(state.service));
    ui->bekleyenbuton->setText(!state.pendingKnown  ? QStringLiteral("BEKLEYEN SATIŞLAR OKUNAMADI")
                               : state.pending == 0 ? QStringLiteral("BEKLEYEN SATIŞ YOK")
                                                    : QStringLiteral("BEKLEYEN SATIŞLAR: %1").arg(state.pending));
    // The warning colours follow properties of the form's style sheet.
    for (auto [widget, warn] :
         {std::pair<QWidget *, bool>{ui->sonsatisdurumu, state.lastSaleFailed},
          std::pair<QWidget *, bool>{ui->servisdurumu, state.serviceDown},
          std::pair<QWidget *, bool>{ui->bekleyenbuton, state.pending > 0 || !state.pendingKnown}}) {
        if (widget->property("uyari").toBool() == warn)
            continue;
        widget->setProperty("uyari", warn);
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    fillOrderCodes();
    m_storeWatch.changed(); // what was read is what is shown
}

void PaycellWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshTillState();
}

void PaycellWindow::openPendingSales()
{
    PendingSalesDialog dialog(
        m_session, [this] { return sendInputs(); }, this);
    // A send from the list waits like SON SATIŞI GÖNDER: a close waits for it.
    connect(&dialog, &PendingSalesDialog::actionStarted, this, [this] { m_sending = true; });
    connect(&dialog, &PendingSalesDialog::handedOver, this, [this, &dialog](const handover::SendResult &r) {
        m_sending = false;
        showHandover(r);
        if (m_closeRequested)
            dialog.reject();
    });
    dialog.exec();
    refreshTillState();
    // Opened from the notice of a run of "gonder": the run ends with it.
    if (m_closeRequested || (m_notice && m_notice->isHidden()))
        endProgram();
}

void PaycellWindow::openDaySales()
{
    DaySalesDialog dialog(
        m_session, [this] { return sendInputs().credentials; }, this, QDate(), m_clock);
    if (const QScreen *screen = this->screen())
        dialog.fitTo(screen->availableGeometry(), AssumedFrame);
    connect(&dialog, &DaySalesDialog::tokenRenewed, this, [this](const paycell::AuthResult &renewal) {
        ui->token->setText(renewal.token);
        ui->tokenkulanmatarihi->setText(renewal.expiry);
    });
    dialog.exec();
}

void PaycellWindow::writeSampleSale(QWidget *over)
{
    const bool cash = ui->satisturu->currentIndex() == 0;
    if (!confirm(over ? over : this, handover::sampleSaleConfirmation(cash, ui->posserinolistesi->currentText())))
        return;
    const handover::SampleSaleResult r =
        handover::writeSampleSale(m_session.appFolder(), cash, ui->posserinolistesi->currentText());
    if (!r.written)
        log::error(QStringLiteral("Örnek satış yazılamadı: ") + r.storeError);
    refreshTillState();
    ui->satisno->setEditText(r.orderCode);
    m_lastResult = handover::sampleSaleResultText(r.written, r.orderCode, r.storeError);
    tell(m_lastResult, over);
}

// ÖDEME EKRANINA GEÇ: the sale of the order code (picked from today's and the
// pending sales, or typed) is started on the device with its own method and
// amounts, after its plan was confirmed.
void PaycellWindow::startPaymentScreen()
{
    const QString orderCode = ui->satisno->currentText().trimmed();
    if (orderCode.isEmpty()) {
        tell(QStringLiteral("SİPARİŞ NUMARASINI GİRİNİZ"));
        focusUnlessCovered(ui->satisno);
        return;
    }
    const auto plan = handover::paymentScreenPlan(m_session.appFolder(), orderCode);
    if (!plan) {
        log::error(QStringLiteral("Ödeme ekranı için sipariş okunamadı: ") + plan.error());
        tell(handover::words::sentence(handover::words::Failure::StoreFailed));
        return;
    }
    if (!plan->has_value()) {
        m_lastResult = QStringLiteral("SİPARİŞ %1 BU KASADA KAYITLI DEĞİL: ödeme ekranı bu kasanın satışları için, "
                                      "satışın kendi yöntemi ve tutarlarıyla açılır.")
                           .arg(orderCode);
        tell(m_lastResult);
        return;
    }
    if (!confirm(this, handover::planConfirmation(**plan, ui->posserinolistesi->currentText())))
        return;
    m_sending = true;
    const handover::SendResult r = handover::carryOut(m_session, sendInputs(), **plan);
    m_sending = false;
    showHandover(r);
    m_lastResult = handover::resultText(r);
    tell(m_lastResult);
    if (m_closeRequested)
        endProgram();
}

// The order-code list, read again with the panel; what is typed or picked
// stays.
void PaycellWindow::fillOrderCodes()
{
    const auto codes = handover::paymentScreenOrderCodes(m_session.appFolder(), m_clock());
    if (!codes)
        return; // the panel says when the store cannot be read
    const QStringList &items = *codes;
    QStringList shown;
    for (int i = 0; i < ui->satisno->count(); ++i)
        shown << ui->satisno->itemText(i);
    if (shown == items)
        return;
    const QString typed = ui->satisno->currentText();
    const QSignalBlocker quiet(ui->satisno);
    ui->satisno->clear();
    ui->satisno->addItems(items);
    ui->satisno->setCurrentIndex(-1);
    ui->satisno->setEditText(typed);
}

void PaycellWindow::sendOrderText()
{
    const QString document = textOf(ui->Text1);
    if (!confirm(this, handover::orderDocumentConfirmation(document)))
        return;
    const QString answer = inquiries::sendOrder(m_session, document, ui->merchant_id->text());
    showAnswer(answer);
    m_lastResult =
        handover::words::answerWords(answer, QStringLiteral("Sipariş ödeme servisine gönderildi, servis kabul etti"),
                                     QStringLiteral("Sipariş gönderilemedi: "));
    tell(m_lastResult);
}

void PaycellWindow::fetchPaymentResult(bool allTransactions)
{
    showAnswer(handover::fetchPaymentResult(m_session, ui->satisno->currentText(), textOf(ui->Text1), allTransactions));
}

void PaycellWindow::startUpdater()
{
    handover::Confirmation question;
    question.lead = QStringLiteral("Güncelleme programı açılacak ve bu pencere kapanacak. Güncelleme bitince "
                                   "program yeniden açılır; güncellemeden vazgeçilirse de açılır.");
    question.question = QStringLiteral("Güncelleme başlatılsın mı?");
    if (!confirm(this, question))
        return;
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
    if (m_sending || m_starting) {
        m_closeRequested = true; // sendLastSale() or start() ends the program when done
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

// KURULUM over the window, which shows what it changes; KURULUM TAMAM opens
// the sales panel.
void PaycellWindow::openSetup()
{
    if (findChild<SetupDialog *>())
        return;
    auto *dialog = new SetupDialog(m_session, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Its boxes stand over KURULUM, which a click would otherwise raise
    // above them.
    dialog->setSampleSale([this, dialog] {
        writeSampleSale(dialog);
        return !ui->satisno->currentText().isEmpty();
    });
    connect(dialog, &SetupDialog::settingsChanged, this,
            [this] { showFields(startup::loadSettingsFields(m_session.settingsFile())); });
    connect(dialog, &SetupDialog::setupCompleted, this, [this] {
        showFields(startup::loadSettingsFields(m_session.settingsFile()));
        showAnswer(QStringLiteral("KURULUM TAMAM")); // no longer the first start's guidance
        ui->mesajframe->show();
        refreshTillState();
        focusUnlessCovered(ui->bekleyensatislar);
    });
    dialog->show();
}

void PaycellWindow::openDiagnosis()
{
    DiagnosisDialog dialog(m_session.appFolder(), this);
    dialog.runChecks();
    dialog.exec();
}

} // namespace zelta::gui
