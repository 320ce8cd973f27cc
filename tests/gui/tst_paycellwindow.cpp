#include "apppaths.h"
#include "boxwatch.h"
#include "consolecopy.h"
#include "customerpanel.h"
#include "handover/cashierwords.h"
#include "handover/sendlastsale.h"
#include "handovernotice.h"
#include "messages.h"
#include "paycellwindow.h"
#include "pendingsalesdialog.h"
#include "receiptfixture.h"
#include "sandboxprocess.h"
#include "scriptedhttpserver.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "startup/startup.h"
#include "store/store.h"
#include "waitindicator.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QDialog>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QJsonObject>
#include <QSet>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTcpServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <functional>

using zelta::gui::CustomerPanel;
using zelta::gui::PaycellWindow;
using zelta::startup::RunMode;
using zelta::testing::whenBoxOpens;

// Receives the URLs the window asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

// The contrast of text against its background in grabbed pixels, as the
// accessibility guidelines measure it: the commonest colour of the area is
// the background, the pixel farthest from it in relative luminance the ink.
struct TextContrast
{
    double ratio = 1.0;
    int inkPixels = 0; // pixels at least 3:1 against the background
};

double relativeLuminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrastRatio(QRgb a, QRgb b)
{
    double la = relativeLuminance(a);
    double lb = relativeLuminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

TextContrast textContrast(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    TextContrast out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrastRatio(it.key(), background);
        out.ratio = std::max(out.ratio, ratio);
        if (ratio >= 3.0)
            out.inkPixels += it.value();
    }
    return out;
}

// Every visible control of `window`, with its rectangle on the screen.
QList<QPair<QWidget *, QRect>> controlsOnScreen(QWidget *window)
{
    QList<QPair<QWidget *, QRect>> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisible())
            continue;
        out.append({w, QRect(w->mapToGlobal(QPoint(0, 0)), w->size())});
    }
    return out;
}

// Runs `act` once, from the event loop, as soon as `window` shows the wait
// text `text` (any wait text when empty).
void whenWaitShows(PaycellWindow &window, const QString &text, const std::function<void()> &act)
{
    auto *poll = new QTimer(&window);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, &window, [poll, &window, text, act] {
        // The seconds' line (what is awaited follows on the next).
        const QString shown = window.waitIndicator()->text().section(QLatin1Char('\n'), 0, 0);
        if (shown.isEmpty() || (!text.isEmpty() && shown != text))
            return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

// Runs `act` once, from the event loop, with the pending sales' list as soon
// as it is open (the click that opens it returns only once it is closed).
void whenPendingListOpens(PaycellWindow &window, const std::function<void(zelta::gui::PendingSalesDialog *)> &act)
{
    auto *poll = new QTimer(&window);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, &window, [poll, act] {
        auto *dialog = qobject_cast<zelta::gui::PendingSalesDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start();
}

class TestPaycellWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startFillsTheWindow();
    void emptySerialAtStart();
    void noBoxWaitsInGonderMode();
    void startInTheRunModes_data();
    void startInTheRunModes();
    void firstStartOpensTheSettings();
    void expiredTokenIsRenewedAtStart_data();
    void expiredTokenIsRenewedAtStart();
    void commaLabelUncoversTheWindow();
    void disabledButtons_data();
    void disabledButtons();
    void minKeyFilter();
    void connect_data();
    void connect();
    void busyWhileWaiting();
    void saveWritesKeysAndReconnects();
    void keyboard();
    void closeAndUpdate();
    void pictures();
    void screenshots_data();
    void screenshots();
    void sampleSaleAndHandOverFromTheWindow();
    void closeWaitsForTheSend_data();
    void closeWaitsForTheSend();
    void devicesFromTheWindow();
    void silentStatusCanBeGivenUp();
    void categoryNameRequired();
    void buttonsWithNonAsciiNames();
    void messageBoxesAreReadable_data();
    void messageBoxesAreReadable();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void scrollsWhereScalingWouldShrinkTheKeys();
    void paintedBeforeTheFirstRequest_data();
    void paintedBeforeTheFirstRequest();
    void inputDuringAWaitIsDiscarded();
    void waitForAnotherConsolesSend();
    void keyboardFocus_data();
    void keyboardFocus();
    void pendingSales();
    void retryPauseIsAWait();
    void orderCodeStartsEmpty();
    void gonderFailureIsSeenAtTheTill_data();
    void gonderFailureIsSeenAtTheTill();
    void panelTellsTheState_data();
    void panelTellsTheState();
    void panelFollowsOtherPrograms();
    void uncoveringLeavesTheFieldsAlone_data();
    void uncoveringLeavesTheFieldsAlone();
    void secretsAreMasked();
    void paymentButtonsAskFirst_data();
    void paymentButtonsAskFirst();
    void aSaleArrivingDuringTheQuestionIsNotSent();
    void planIsWhatIsSent_data();
    void planIsWhatIsSent();
    void exporterNoticeSaysWhatToDo();

private:
    PaycellWindow &window(RunMode mode = RunMode::Normal);
    template <typename T>
    T *control(const char *name)
    {
        return zelta::testing::control<T>(m_window.get(), name);
    }
    void setKey(const char *key, const QString &value)
    {
        QVERIFY(zelta::settings::writeValue("ayar", QLatin1String(key), value, m_settings).ok());
    }
    QString key(const char *key) { return zelta::settings::readValue("ayar", QLatin1String(key), m_settings); }
    // The stand-in service's credentials in the settings.
    static constexpr char StoredApiKey[] = "kurulu-api-key";
    void setSandboxCredentials()
    {
        setKey("Paycell_api_key", zelta::testing::SandboxProcess::ApiKey);
        setKey("Paycell_secret_key", zelta::testing::SandboxProcess::SecretKey);
        setKey("Paycell_merchant_id", zelta::testing::SandboxProcess::MerchantId);
    }
    void storeReceipt(double cash, double card, const QDateTime &orderDate = QDateTime::currentDateTime());
    QString sendState(const QString &orderCode = QString());
    QString sendUnsentReceipt(const QString &faultFile, const QByteArray &faults);

    std::unique_ptr<zelta::testing::SandboxProcess> m_sandbox;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PaycellWindow> m_window;
    // The window's clock tells m_now, noon of the day the run began unless a
    // test sets another moment: what the window decides by the date (the
    // token's renewal, the panel's times) is the same at any hour.
    QDateTime m_noon;
    QDateTime m_now;
    QString m_settings;
    QStringList m_messages;
    // The questions asked (their plain text) and the answers to give, in
    // order (EVET when none is left).
    QStringList m_questions;
    QList<bool> m_answers;
    void answerQuestionsHere()
    {
        zelta::gui::setConfirmHandler([this](QWidget *, const QString &text) {
            m_questions << text;
            return m_answers.isEmpty() || m_answers.takeFirst();
        });
    }
};

void TestPaycellWindow::initTestCase()
{
    m_noon = QDateTime(QDate::currentDate(), QTime(12, 0));
    m_sandbox = std::make_unique<zelta::testing::SandboxProcess>();
    QVERIFY(m_sandbox->started());
    zelta::gui::setMessageHandler([this](QWidget *, const QString &text) { m_messages << text; });
    answerQuestionsHere();
}

void TestPaycellWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = zelta::settingsFilePath(m_dir->path());
    m_now = m_noon;
    m_messages.clear();
    m_questions.clear();
    m_answers.clear();
    setKey("Paycell_apiadresi", m_sandbox->baseAddress());
    setKey("Paycell_serinosu", "PC2024A000001");
    // A till set up once: a key is stored (firstStartOpensTheSettings takes
    // it away).
    setKey("Paycell_api_key", StoredApiKey);
}

void TestPaycellWindow::cleanup()
{
    m_window.reset();
}

PaycellWindow &TestPaycellWindow::window(RunMode mode)
{
    m_window = std::make_unique<PaycellWindow>(m_dir->path(), mode, [now = m_now] { return now; });
    return *m_window;
}

void TestPaycellWindow::startFillsTheWindow()
{
    setKey("Paycell_api_key", "k");
    setKey("Paycell_secret_key", "s");
    setKey("Paycell_merchant_id", "m");
    setKey("Paycell_token", "stored-token ");
    setKey("Paycell_cihazno", "001.01.A000001");
    setKey("min", "abc");
    setKey("Paycell_tokenkulanmatarihi", m_now.date().toString("yyyy-MM-dd") + " 23:59:59");
    window().start();

    QCOMPARE(control<QLineEdit>("api_key")->text(), QStringLiteral("k"));
    QCOMPARE(control<QLineEdit>("secret_key")->text(), QStringLiteral("s"));
    QCOMPARE(control<QLineEdit>("merchant_id")->text(), QStringLiteral("m"));
    QCOMPARE(control<QLineEdit>("token")->text(), QStringLiteral("stored-token "));
    QCOMPARE(m_window->session().token(), QStringLiteral("stored-token "));
    QCOMPARE(control<QLineEdit>("min")->text(), QStringLiteral("1"));
    QCOMPARE(control<QLineEdit>("max")->text(), QStringLiteral("10000"));
    QCOMPARE(control<QComboBox>("posserinolistesi")->count(), 1);
    QCOMPARE(control<QComboBox>("posserinolistesi")->currentText(), QStringLiteral("PC2024A000001"));
    QCOMPARE(control<QComboBox>("cihazno")->currentText(), QStringLiteral("001.01.A000001"));
    QCOMPARE(control<QComboBox>("satisturu")->currentText(), QStringLiteral("Nakit"));
    QVERIFY(m_messages.isEmpty());
    QVERIFY(!m_window->hasEnded());
}

void TestPaycellWindow::emptySerialAtStart()
{
    // A stored empty serial still adds one (empty) entry; the status query
    // then asks for a device and the start sequence goes on.
    setKey("Paycell_serinosu", "");
    window(RunMode::Fatura).start();
    QCOMPARE(control<QComboBox>("posserinolistesi")->count(), 1);
    QCOMPARE(m_messages, QStringList{"CİHAZ SEÇİNİZ"});
    QVERIFY(m_window->customerPanel()->isVisibleTo(m_window.get()));
}

// Stores one receipt the console has not sent yet.
void TestPaycellWindow::storeReceipt(double cash, double card, const QDateTime &orderDate)
{
    auto store = zelta::store::Store::open(m_dir->path());
    QVERIFY2(store, qPrintable(store.error()));
    QVERIFY(zelta::testing::ReceiptFixture().at(orderDate).cash(cash).card(card).appendTo(*store));
}

// `gonderildimi` of the one stored receipt, or of the one with `orderCode`.
QString TestPaycellWindow::sendState(const QString &orderCode)
{
    QString state;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(zelta::storeFilePath(m_dir->path()));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(orderCode.isEmpty() ? "SELECT gonderildimi FROM fis"
                                          : "SELECT gonderildimi FROM fis WHERE TRIM(order_code) = ?");
            if (!orderCode.isEmpty())
                q.addBindValue(orderCode);
            if (q.exec() && q.next())
                state = q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase("check");
    return state;
}

// Started by the exporter, nobody is at the console: no box may wait. The
// text goes into the answer box and to unattendedMessage(), and without a
// device nothing is sent and the program ends.
void TestPaycellWindow::noBoxWaitsInGonderMode()
{
    setKey("Paycell_serinosu", "");
    storeReceipt(100.0, 0.0);
    const qsizetype ordersBefore = m_sandbox->recorded("POST", "/v1/orders").size();
    PaycellWindow &w = window(RunMode::Gonder);
    QSignalSpy told(&w, &PaycellWindow::unattendedMessage);
    QSignalSpy ended(&w, &PaycellWindow::programEnded);
    w.start();
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(control<QPlainTextEdit>("baglanticevap")->toPlainText(), QStringLiteral("CİHAZ SEÇİNİZ"));
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("CİHAZ SEÇİNİZ"));
    // The till sees it in the corner, without a box that waits; the window
    // itself stays hidden, and the program ends with the notice.
    QVERIFY(w.failureNotice() && w.failureNotice()->isVisible());
    QVERIFY(!w.isVisible());
    QVERIFY(w.failureNotice()->findChild<QLabel *>("uyarisebep")->text().startsWith("CİHAZ SEÇİLMEMİŞ"));
    QCOMPARE(w.failureNotice()->findChild<QLabel *>("uyaritutar")->text(), QStringLiteral("Tutar: 100,00 TL"));
    QTest::mouseClick(w.failureNotice()->findChild<QLabel *>("uyaribaslik"), Qt::LeftButton);
    QVERIFY(w.hasEnded());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), ordersBefore);
    QCOMPARE(sendState(), QStringLiteral("0"));

    // The other boxes, when the window of run mode "gonder" stays open (no
    // unsent receipt): GÜNCELLE without the updater.
    m_dir = std::make_unique<QTemporaryDir>();
    m_settings = zelta::settingsFilePath(m_dir->path());
    setKey("Paycell_apiadresi", m_sandbox->baseAddress());
    setKey("Paycell_serinosu", "PC2024A000001");
    PaycellWindow &open = window(RunMode::Gonder);
    QSignalSpy toldOpen(&open, &PaycellWindow::unattendedMessage);
    open.start();
    QVERIFY(!open.hasEnded());
    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(toldOpen.count(), 1);
    QVERIFY(control<QPlainTextEdit>("baglanticevap")->toPlainText().startsWith(QStringLiteral("GÜNCELLEME PROGRAMI")));
}

void TestPaycellWindow::startInTheRunModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("customerPanel");
    QTest::newRow("normal") << int(RunMode::Normal) << false;
    QTest::newRow("gonder without an unsent receipt") << int(RunMode::Gonder) << false;
    QTest::newRow("fatura") << int(RunMode::Fatura) << true;
}

void TestPaycellWindow::startInTheRunModes()
{
    QFETCH(int, mode);
    QFETCH(bool, customerPanel);
    PaycellWindow &w = window(RunMode(mode));
    w.start();
    QVERIFY(!w.hasEnded());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    auto *panel = control<QWidget>("mesajframe");
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->geometry(), w.rect());
    QCOMPARE(w.customerPanel()->isVisible(), customerPanel);
    if (customerPanel) {
        QCOMPARE(w.customerPanel()->geometry(), w.rect());
        QVERIFY(w.childAt(w.width() / 2, w.height() - 20) != panel); // the customer panel lies above
        QTRY_COMPARE(QApplication::focusWidget(), w.customerPanel()->firstField());
    }
}

// A till not set up yet (no api key stored, or a blank one): the console
// opens on its settings with KURULUM over them at its first step, asks
// nothing of the service, shows no device box and says in the answer box what
// to fill in. Once a key is stored it opens under its panel again.
// ZELTA_SCREENSHOTS keeps ilk-acilis.png.
void TestPaycellWindow::firstStartOpensTheSettings()
{
    setKey("Paycell_api_key", " ");
    const qsizetype requestsBefore = m_sandbox->recorded().size();
    PaycellWindow &w = window();
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!control<QWidget>("mesajframe")->isVisible());
    zelta::gui::SetupDialog *setup = nullptr;
    QTRY_VERIFY((setup = w.findChild<zelta::gui::SetupDialog *>()) && setup->isVisible());
    QCOMPARE(setup->shownStep(), zelta::setup::Step::Service);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('|')));
    QCOMPARE(control<QPlainTextEdit>("baglanticevap")->toPlainText(),
             QString::fromUtf8(zelta::startup::FirstStartText));
    QCOMPARE(m_sandbox->recorded().size(), requestsBefore);
    const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(w.grab().save(QDir(folder).filePath("ilk-acilis.png")));
    }
    // The blank stored is shown as it is, for the technician to replace.
    QCOMPARE(setup->apiKeyField()->text(), QStringLiteral(" "));

    m_window.reset();
    setKey("Paycell_api_key", StoredApiKey);
    window().start();
    QVERIFY(control<QWidget>("mesajframe")->isVisible());
}

void TestPaycellWindow::expiredTokenIsRenewedAtStart_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<bool>("renewed");
    const QDate today = m_noon.date();
    QTest::newRow("yesterday") << m_noon << today.addDays(-1).toString("yyyy-MM-dd") << true;
    QTest::newRow("today") << m_noon << today.toString("dd.MM.yyyy") << false;
    // A date alone runs to midnight, and the token is renewed in the last
    // minutes before it.
    QTest::newRow("today, just before midnight")
        << QDateTime(today, QTime(23, 59, 59)) << today.toString("dd.MM.yyyy") << true;
    QTest::newRow("empty") << m_noon << QString() << false;
    QTest::newRow("not a date") << m_noon << QStringLiteral("whenever") << true;
    // The window's clock decides, whatever the machine's says.
    QTest::newRow("the window's clock") << QDateTime(QDate(1999, 12, 31), QTime(12, 0)) << QStringLiteral("2000-01-01")
                                        << false;
}

void TestPaycellWindow::expiredTokenIsRenewedAtStart()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, expiry);
    QFETCH(bool, renewed);
    setSandboxCredentials();
    setKey("Paycell_token", "old");
    setKey("Paycell_tokenkulanmatarihi", expiry);
    m_now = now;
    window().start();
    QCOMPARE(key("Paycell_token") != QLatin1String("old"), renewed);
    QCOMPARE(m_window->session().token() != QLatin1String("old"), renewed);
    const QString shown = control<QLineEdit>("tokenkulanmatarihi")->text();
    if (!renewed) {
        QCOMPARE(shown, expiry);
        return;
    }
    QCOMPARE(control<QLineEdit>("token")->text(), key("Paycell_token"));
    QCOMPARE(shown, key("Paycell_tokenkulanmatarihi"));
    // The stand-in service's tokens run for a day of its own clock, the
    // machine's (23 to 25 hours where the clocks change).
    const qint64 left = QDateTime::currentDateTime().secsTo(zelta::startup::tokenExpiryMoment(shown));
    QVERIFY2(left > 22 * 3600 && left <= 25 * 3600, qPrintable(shown));
}

void TestPaycellWindow::commaLabelUncoversTheWindow()
{
    PaycellWindow &w = window();
    w.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *gizleme = control<QLabel>("gizleme");
    QCOMPARE(gizleme->text(), QStringLiteral(","));
    QCOMPARE(w.childAt(w.width() / 2, w.height() / 2)->parentWidget(), control<QWidget>("mesajframe"));
    QTest::mouseClick(gizleme, Qt::LeftButton);
    QVERIFY(!control<QWidget>("mesajframe")->isVisible());
    QCOMPARE(w.childAt(control<QPushButton>("baglan")->geometry().center()), control<QPushButton>("baglan"));
}

void TestPaycellWindow::disabledButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    for (const char *name :
         {"siparislistesigetir", "siparisbilgifisi", "siparisdetayınıgetir", "tahsilatsonucugetirtumu",
          "tahsilatlistesi", "tahsilatsorgula", "kategorilistele", "kategoriekle", "urunlistele", "kategoriadi"})
        QTest::newRow(name) << QString::fromUtf8(name) << false;
    for (const char *name :
         {"baglan", "kaydet", "posdurumusorgula", "posislemleri", "mufşyetbuton", "odemetipleri", "sonsatisigonder",
          "orneksatis", "Command2", "kapat", "satisigonder", "odemeekraninagec", "tahsilatsonucugetir", "min", "max"})
        QTest::newRow(name) << QString::fromUtf8(name) << true;
}

void TestPaycellWindow::disabledButtons()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    window().start();
    QWidget *w = m_window->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->isEnabled(), enabled);
}

void TestPaycellWindow::minKeyFilter()
{
    window().start();
    auto *min = control<QLineEdit>("min");
    min->clear();
    QTest::keyClicks(min, "12.5");
    QCOMPARE(min->text(), QStringLiteral("125"));
    min->clear();
    QTest::keyClicks(min, "12,5 a");
    QCOMPARE(min->text(), QStringLiteral("12,5"));
    QTest::keyClick(min, Qt::Key_Backspace);
    QCOMPARE(min->text(), QStringLiteral("12,"));
    // Delete arrives with the text U+007F on X11 and Wayland: it types
    // nothing and passes.
    min->setText("12,5");
    min->setCursorPosition(1);
    QTest::sendKeyEvent(QTest::Click, min, Qt::Key_Delete, QString(QChar(0x7F)), Qt::NoModifier);
    QCOMPARE(min->text(), QStringLiteral("1,5"));
    auto *max = control<QLineEdit>("max");
    max->clear();
    QTest::keyClicks(max, "1.5x");
    QCOMPARE(max->text(), QStringLiteral("1.5x"));
}

void TestPaycellWindow::connect_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("answerStart");
    QTest::newRow("200") << zelta::testing::SandboxProcess::SecretKey << true << "{";
    QTest::newRow("401") << "wrong" << true << "HATA KODU401";
    QTest::newRow("no answer") << zelta::testing::SandboxProcess::SecretKey << false << "İNTERNETİNİZİ KONTROL EDİNİZ";
}

void TestPaycellWindow::connect()
{
    QFETCH(QString, secret);
    QFETCH(bool, reachable);
    QFETCH(QString, answerStart);
    if (!reachable)
        setKey("Paycell_apiadresi", "http://127.0.0.1:1");
    window().start();
    control<QLineEdit>("api_key")->setText(zelta::testing::SandboxProcess::ApiKey);
    control<QLineEdit>("secret_key")->setText(secret);
    control<QLineEdit>("merchant_id")->setText(zelta::testing::SandboxProcess::MerchantId);
    QTest::mouseClick(control<QPushButton>("baglan"), Qt::LeftButton);

    const QString answer = control<QPlainTextEdit>("baglanticevap")->toPlainText();
    QVERIFY2(answer.startsWith(answerStart), qPrintable(answer));
    // The answer box shows the answer with its token masked.
    QCOMPARE(zelta::handover::words::masked(key("Paycell_soncevap")), answer);
    const bool ok = answerStart == QLatin1String("{");
    QCOMPARE(!control<QLineEdit>("token")->text().isEmpty(), ok);
    if (ok) {
        QVERIFY2(!answer.contains(control<QLineEdit>("token")->text()) && answer.contains("\"access_token\":\"***"),
                 qPrintable(answer));
    }
    QCOMPARE(key("Paycell_token"), control<QLineEdit>("token")->text());
    QCOMPARE(m_window->session().token(), control<QLineEdit>("token")->text());
    QVERIFY(!key("Paycell_sonpostData").contains(zelta::testing::SandboxProcess::SecretKey));
}

void TestPaycellWindow::busyWhileWaiting()
{
    zelta::testing::SandboxProcess slow({"--delay", "POST /v1/auth=600"});
    QVERIFY(slow.started());
    setKey("Paycell_apiadresi", slow.baseAddress());
    PaycellWindow &w = window();
    w.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QLineEdit>("api_key")->setText(zelta::testing::SandboxProcess::ApiKey);
    control<QLineEdit>("secret_key")->setText(zelta::testing::SandboxProcess::SecretKey);
    control<QLineEdit>("merchant_id")->setText(zelta::testing::SandboxProcess::MerchantId);

    bool sawBusyCursor = false;
    bool eventsRan = false;
    QTimer::singleShot(250, &w, [&] {
        eventsRan = true; // timers and painting go on while the request waits
        sawBusyCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        w.repaint();
    });
    QTest::mouseClick(control<QPushButton>("baglan"), Qt::LeftButton);
    QVERIFY(eventsRan);
    QVERIFY(sawBusyCursor);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(control<QPlainTextEdit>("baglanticevap")->toPlainText().contains("access_token"));
}

void TestPaycellWindow::saveWritesKeysAndReconnects()
{
    QFile::remove(m_settings);
    setKey("Paycell_apiadresi", m_sandbox->baseAddress());
    window().start();
    control<QLineEdit>("api_key")->setText(zelta::testing::SandboxProcess::ApiKey);
    control<QLineEdit>("secret_key")->setText(zelta::testing::SandboxProcess::SecretKey);
    control<QLineEdit>("merchant_id")->setText(zelta::testing::SandboxProcess::MerchantId);
    control<QComboBox>("posserinolistesi")->setEditText("PC2024A000002");
    control<QComboBox>("cihazno")->setEditText("001.01.A000002");
    control<QLineEdit>("min")->setText("5");
    control<QLineEdit>("max")->setText("900");
    QTest::mouseClick(control<QPushButton>("kaydet"), Qt::LeftButton);

    // The answer box confirms, above the reconnection's answer.
    const QString answer = control<QPlainTextEdit>("baglanticevap")->toPlainText();
    QVERIFY2(answer.startsWith(QStringLiteral("AYARLAR KAYIT EDİLDİ\n{")), qPrintable(answer));
    QCOMPARE(key("Paycell_api_key"), QString::fromLatin1(zelta::testing::SandboxProcess::ApiKey));
    QCOMPARE(key("Paycell_serinosu"), QStringLiteral("PC2024A000002"));
    QCOMPARE(key("Paycell_cihazno"), QStringLiteral("001.01.A000002"));
    QCOMPARE(key("min"), QStringLiteral("5"));
    QCOMPARE(key("max"), QStringLiteral("900"));
    // The reconnection's answer replaces "AYARLAR KAYIT EDİLDİ".
    QVERIFY(key("Paycell_soncevap").contains("access_token"));
    QVERIFY(!control<QLineEdit>("token")->text().isEmpty());

    QFile f(m_settings);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QStringList order;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.contains('='))
            order << QString::fromUtf8(line.left(line.indexOf('=')));
    }
    const QStringList saved{"Paycell_api_key",
                            "Paycell_secret_key",
                            "Paycell_merchant_id",
                            "Paycell_serinosu",
                            "Paycell_cihazno",
                            "Paycell_soncevap",
                            "min",
                            "max"};
    QStringList savedInFile;
    for (const QString &k : order) {
        if (saved.contains(k))
            savedInFile << k;
    }
    QCOMPARE(savedInFile, saved);

    // With empty key fields the values are saved and nothing reconnects.
    control<QLineEdit>("api_key")->clear();
    QTest::mouseClick(control<QPushButton>("kaydet"), Qt::LeftButton);
    QCOMPARE(key("Paycell_api_key"), QString());
    QCOMPARE(key("Paycell_soncevap"), QStringLiteral("AYARLAR KAYIT EDİLDİ"));
    QCOMPARE(control<QPlainTextEdit>("baglanticevap")->toPlainText(), QStringLiteral("AYARLAR KAYIT EDİLDİ"));
}

void TestPaycellWindow::keyboard()
{
    PaycellWindow &w = window(RunMode::Fatura);
    w.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    CustomerPanel *panel = w.customerPanel();
    auto press = [panel](int index) { QTest::mouseClick(panel->key(index), Qt::LeftButton); };
    auto *adi = control<QLineEdit>("adi");
    auto *telefonu = control<QLineEdit>("telefonu");
    auto *maili = control<QLineEdit>("maili");
    auto *adresi = control<QLineEdit>("adresi");

    // Without a click on a field the keys type into the first one.
    press(33); // A
    press(39); // B
    QCOMPARE(adi->text(), QStringLiteral("AB"));

    QTest::mouseClick(maili, Qt::LeftButton);
    press(33); // A
    press(21); // @
    press(39); // B
    QCOMPARE(maili->text(), QStringLiteral("A@B"));
    QCOMPARE(maili->cursorPosition(), 3);
    QCOMPARE(adi->text(), QStringLiteral("AB"));

    press(49); // BOŞLUK
    press(0);  // 1
    QCOMPARE(maili->text(), QStringLiteral("A@B 1"));
    press(48); // <-----
    QCOMPARE(maili->text(), QStringLiteral("A@B "));
    press(36); // SİL
    QCOMPARE(maili->text(), QString());
    press(48); // <----- on an empty field
    QCOMPARE(maili->text(), QString());

    // ENTER changes nothing and moves no focus.
    QTest::mouseClick(telefonu, Qt::LeftButton);
    press(4); // 5
    QWidget *focusBefore = QApplication::focusWidget();
    press(50);
    QCOMPARE(telefonu->text(), QStringLiteral("5"));
    QCOMPARE(QApplication::focusWidget(), focusBefore);

    // Tab moves the focus but not the target.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    adresi->setFocus();
    press(4); // 5
    QCOMPARE(telefonu->text(), QStringLiteral("55"));
    QCOMPARE(adresi->text(), QString());
    QCOMPARE(QApplication::focusWidget(), telefonu);

    // Turkish capitals are typed as captioned.
    press(34); // Ş
    press(35); // İ
    press(13); // I
    QCOMPARE(telefonu->text(), QStringLiteral("55ŞİI"));

    QSignalSpy ended(&w, &PaycellWindow::programEnded);
    QTest::mouseClick(control<QPushButton>("kapat2"), Qt::LeftButton);
    QCOMPARE(ended.count(), 1);
    QVERIFY(w.hasEnded());
}

void TestPaycellWindow::closeAndUpdate()
{
    {
        PaycellWindow &w = window();
        w.start();
        QSignalSpy ended(&w, &PaycellWindow::programEnded);
        QTest::mouseClick(control<QPushButton>("kapat"), Qt::LeftButton);
        QCOMPARE(ended.count(), 1);
    }
    {
        // No updater in the application folder: a message, and the console stays.
        PaycellWindow &w = window();
        w.start();
        QSignalSpy ended(&w, &PaycellWindow::programEnded);
        QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
        QCOMPARE(ended.count(), 0);
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().startsWith(QStringLiteral("GÜNCELLEME PROGRAMI")));
    }
    {
        // With the updater there, it is started and the console ends.
        const QString updater = zelta::programPath(m_dir->path(), zelta::UpdaterProgram);
        const QString marker = m_dir->filePath("updater-ran");
        QFile script(updater);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\npwd > '" + marker.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PaycellWindow &w = window();
        w.start();
        QSignalSpy ended(&w, &PaycellWindow::programEnded);
        // It asks first: HAYIR leaves the console as it was.
        m_questions.clear();
        m_answers = {false};
        QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
        QCOMPARE(m_questions.size(), 1);
        QVERIFY2(m_questions.first().contains("Güncelleme başlatılsın mı?"), qPrintable(m_questions.first()));
        QCOMPARE(ended.count(), 0);
        QTest::qWait(200);
        QVERIFY(!QFile::exists(marker));
        QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
        QCOMPARE(ended.count(), 1);
        QTRY_VERIFY(QFile::exists(marker));
    }
}

void TestPaycellWindow::pictures()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    PaycellWindow &w = window(RunMode::Fatura);
    w.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(control<QLabel>("Image2"), Qt::LeftButton);
    control<QWidget>("musteribilgileri")->hide();
    control<QWidget>("mesajframe")->hide();
    QTest::mouseClick(control<QLabel>("Image1"), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl(PaycellWindow::WebSite), QUrl(PaycellWindow::WebSite)}));
    QVERIFY(!w.hasEnded());
}

void TestPaycellWindow::screenshots_data()
{
    QTest::addColumn<RunMode>("mode");
    QTest::addColumn<bool>("customerPanel");
    QTest::newRow("normal") << RunMode::Normal << false;
    QTest::newRow("fatura") << RunMode::Fatura << true;
}

// What users see, rendered offscreen; ZELTA_SCREENSHOTS=<folder> keeps the
// pictures for a look (<mode>-start.png as the window opens, <mode>.png with
// the message panel put aside).
void TestPaycellWindow::screenshots()
{
    QFETCH(RunMode, mode);
    QFETCH(bool, customerPanel);
    PaycellWindow &w = window(mode);
    w.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(control<QWidget>("musteribilgileri")->isVisible(), customerPanel);
    const QPixmap atStart = w.grab();
    if (control<QWidget>("mesajframe")->isVisible())
        QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    const QPixmap uncovered = w.grab();
    QCOMPARE(atStart.size(), w.size());
    QCOMPARE(uncovered.size(), w.size());
    const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        QVERIFY(atStart.save(QDir(folder).filePath(tag + "-start.png")));
        QVERIFY(uncovered.save(QDir(folder).filePath(tag + ".png")));
    }
}

void TestPaycellWindow::sampleSaleAndHandOverFromTheWindow()
{
    setSandboxCredentials();
    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    PaycellWindow &w = window();
    w.start();
    QSignalSpy ended(&w, &PaycellWindow::programEnded);

    // ÖRNEK SATIŞ GÖNDER writes a receipt and shows its order code.
    control<QComboBox>("satisturu")->setCurrentIndex(1); // POS
    QTest::mouseClick(control<QPushButton>("orneksatis"), Qt::LeftButton);
    const QString code = control<QComboBox>("satisno")->currentText();
    QCOMPARE(code.size(), 14);
    {
        auto store = zelta::store::Store::open(m_dir->path());
        QVERIFY2(store, qPrintable(store.error()));
        const auto newest = store->newestUnsentReceipt();
        QVERIFY2(newest, qPrintable(newest.error()));
        const std::optional<zelta::store::StoredReceipt> &receipt = *newest;
        QVERIFY(receipt);
        QCOMPARE(receipt->orderCode, code);
        QCOMPARE(receipt->paymentMethod, QStringLiteral("CC"));
    }

    // A message says what was written, and that nothing was sent.
    QVERIFY2(!m_messages.isEmpty() && m_messages.last().startsWith("ÖRNEK SATIŞ YAZILDI: sipariş " + code),
             qPrintable(m_messages.join('\n')));

    // ÖDEME EKRANINA GEÇ for the sample the service never took: the box says
    // why nothing may go out, and nothing does.
    const qsizetype startsBefore = m_sandbox->recorded("POST", "/v1/payment/").size();
    QTest::mouseClick(control<QPushButton>("odemeekraninagec"), Qt::LeftButton);
    QVERIFY2(m_questions.last().contains("hiçbir istek gönderilmeyecek"), qPrintable(m_questions.last()));
    QCOMPARE(m_sandbox->recorded("POST", "/v1/payment/").size(), startsBefore);

    // SON SATIŞI GÖNDER sends the sample (no total: no payment), shows the
    // order document, marks the receipt sent and ends the program.
    QTest::mouseClick(control<QPushButton>("sonsatisigonder"), Qt::LeftButton);
    QVERIFY(control<QPlainTextEdit>("Text1")->toPlainText().contains("\"order_code\" :\"" + code + "\" ,\n"));
    QVERIFY(control<QPlainTextEdit>("baglanticevap")->toPlainText().contains("CREATED"));
    QCOMPARE(ended.count(), 1);
    {
        auto store = zelta::store::Store::open(m_dir->path());
        QVERIFY2(store, qPrintable(store.error()));
        const auto newest = store->newestUnsentReceipt();
        QVERIFY2(newest, qPrintable(newest.error()));
        QVERIFY(!newest->has_value());
    }
}

void TestPaycellWindow::closeWaitsForTheSend_data()
{
    QTest::addColumn<bool>("kapat");
    QTest::newRow("close event (title bar, Alt+F4)") << false;
    QTest::newRow("KAPAT") << true;
}

// A close that arrives while SON SATIŞI GÖNDER waits for the service (the
// exchange runs a nested event loop) waits for the send: the accepted order
// gets its payments started and is marked sent, and then the window closes.
// The window runs in the application's event loop, wired as the program's
// main wires it, so that an early close would end that loop as it would in
// the program.
void TestPaycellWindow::closeWaitsForTheSend()
{
    QFETCH(bool, kapat);
    zelta::testing::SandboxProcess slow({"--delay", "POST /v1/orders=800"});
    QVERIFY(slow.started());
    setKey("Paycell_apiadresi", slow.baseAddress());
    setSandboxCredentials();
    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    storeReceipt(40.0, 60.0);
    PaycellWindow &w = window();
    QObject::connect(&w, &PaycellWindow::programEnded, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    w.start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    bool closeArrived = false;
    bool openAfterClose = false;
    QTimer::singleShot(0, &w, [&] { control<QPushButton>("sonsatisigonder")->click(); });
    QTimer::singleShot(300, &w, [&] {
        closeArrived = sendState() == QLatin1String("0"); // the send still waits
        if (kapat)
            control<QPushButton>("kapat")->click();
        else
            w.close();
        openAfterClose = w.isVisible() && !w.hasEnded();
    });
    QTimer guard; // a window that never closes fails instead of hanging
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(30000);
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(closeArrived);
    QCOMPARE(sendState(), QStringLiteral("1"));
    QCOMPARE(slow.recorded("POST", "/v1/orders").size(), 1);
    QCOMPARE(slow.recorded("POST", "/v1/payment/").size(), 2);
    QVERIFY(openAfterClose);
    QVERIFY(w.hasEnded());
    QVERIFY(!w.isVisible());
}

// A service that does not answer the device's status: the wait says what
// it waits for and offers VAZGEÇ, which ends it at once and clears the
// labels instead of leaving the old values; a hand-over's wait offers none.
void TestPaycellWindow::silentStatusCanBeGivenUp()
{
    zelta::testing::SandboxProcess silent({"--delay", "GET /v1/pos/status/*=30000"});
    QVERIFY(silent.started());
    setKey("Paycell_apiadresi", silent.baseAddress());
    setSandboxCredentials();
    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    PaycellWindow &w = window();
    QString shown;
    int offered = 0;
    // Looks for VAZGEÇ every 100 ms (a loaded machine may take a while to
    // reach the status query) and clicks it once it is offered.
    const auto giveUpSoon = [&] {
        auto *poll = new QTimer(&w);
        poll->setInterval(100);
        QObject::connect(poll, &QTimer::timeout, &w, [&, poll] {
            auto *button = w.findChild<QPushButton *>(QStringLiteral("waitGiveUp"));
            auto *text = w.findChild<QLabel *>(QStringLiteral("waitText"));
            if (!button || !button->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            ++offered;
            shown = text ? text->text() : QString();
            QTest::mouseClick(button, Qt::LeftButton);
        });
        poll->start();
    };
    giveUpSoon();
    QElapsedTimer clock;
    clock.start();
    w.start(); // renews the token, then asks the device's status
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(offered, 1);
    QVERIFY2(shown.contains(QStringLiteral("POS DURUMU")), qPrintable(shown));
    for (const char *name : {"batery_status", "app_version"})
        QCOMPARE(control<QLabel>(name)->text(), QString());

    // Asked again and given up again: still nothing old is shown.
    control<QLabel>("batery_status")->setText(QStringLiteral("55"));
    giveUpSoon();
    clock.restart();
    QTest::mouseClick(control<QPushButton>("posdurumusorgula"), Qt::LeftButton);
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(offered, 2);
    QCOMPARE(control<QLabel>("batery_status")->text(), QString());
}

void TestPaycellWindow::devicesFromTheWindow()
{
    setSandboxCredentials();
    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    setKey("Paycell_serinosu", "PC2023B000417");
    PaycellWindow &w = window();
    w.start();
    // The status query at start shows the stored device.
    QCOMPARE(control<QLabel>("batery_status")->text(), QStringLiteral("0"));
    QCOMPARE(control<QLabel>("online_status")->text(), QStringLiteral("HAYIR"));

    auto *serials = control<QComboBox>("posserinolistesi");
    auto *branches = control<QComboBox>("cihazno");
    QTest::mouseClick(control<QPushButton>("posislemleri"), Qt::LeftButton);
    QCOMPARE(serials->count(), 3);
    QCOMPARE(branches->count(), 3);
    QCOMPARE(serials->currentText(), QStringLiteral("PC2024A000001"));
    QCOMPARE(branches->currentText(), QStringLiteral("001.01.A000001"));

    QTest::mouseClick(control<QPushButton>("posdurumusorgula"), Qt::LeftButton);
    QCOMPARE(control<QLabel>("batery_status")->text(), QStringLiteral("87"));
    QCOMPARE(control<QLabel>("app_version")->text(), QStringLiteral("2.4.1"));
    QCOMPARE(control<QLabel>("online_status")->text(), QStringLiteral("EVET"));

    // A refused list keeps the entries and selects the first ones again.
    serials->setCurrentIndex(2);
    branches->setCurrentIndex(2);
    m_window->session().setToken("expired");
    QTest::mouseClick(control<QPushButton>("posislemleri"), Qt::LeftButton);
    QCOMPARE(control<QPlainTextEdit>("baglanticevap")->toPlainText(), QStringLiteral("Hata Kodu: 401 - Unauthorized"));
    QCOMPARE(serials->count(), 3);
    QCOMPARE(serials->currentIndex(), 0);
    QCOMPARE(branches->currentIndex(), 0);
}

void TestPaycellWindow::categoryNameRequired()
{
    window().start();
    const QString before = key("Paycell_sonurl");
    // The button is disabled in the window; its handler runs when clicked by code.
    QMetaObject::invokeMethod(control<QPushButton>("kategoriekle"), "clicked");
    QCOMPARE(m_messages, QStringList{"KATEGORİ ADINI GİRİNİZ"});
    QCOMPARE(key("Paycell_sonurl"), before);
}

// The two buttons whose form names are not ASCII are wired by name.
void TestPaycellWindow::buttonsWithNonAsciiNames()
{
    window().start();
    QTest::mouseClick(control<QPushButton>("mufşyetbuton"), Qt::LeftButton);
    QCOMPARE(key("Paycell_sonurl"), m_sandbox->baseAddress() + "/v1/parameters/exemption-codes");

    control<QComboBox>("satisno")->setEditText("ORDER-1");
    const qsizetype before = m_sandbox->recorded("GET", "/v1/orders/ORDER-1").size();
    // The button is disabled in the window; its handler runs when clicked by code.
    QMetaObject::invokeMethod(control<QPushButton>("siparisdetayınıgetir"), "clicked");
    QCOMPARE(m_sandbox->recorded("GET", "/v1/orders/ORDER-1").size(), before + 1);
}

void TestPaycellWindow::messageBoxesAreReadable_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("trigger");
    for (const QString &style : QStyleFactory::keys()) {
        for (const char *trigger : {"device", "updater", "category"})
            QTest::addRow("%s, %s", qPrintable(style), trigger) << style << QString::fromLatin1(trigger);
    }
}

// Real boxes, drawn by the style over the window with its colours: the text
// must stand out from the box's background, and the box bears the window's
// title.
void TestPaycellWindow::messageBoxesAreReadable()
{
    QFETCH(QString, style);
    QFETCH(QString, trigger);
    const QString styleBefore = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(style));
    zelta::gui::setMessageHandler({});
    auto restore = qScopeGuard([&] {
        zelta::gui::setMessageHandler([this](QWidget *, const QString &text) { m_messages << text; });
        QApplication::setStyle(QStyleFactory::create(styleBefore));
    });

    QString text;
    QString title;
    TextContrast contrast;
    whenBoxOpens([&](QDialog *box) {
        const QLabel *label = box->findChild<QLabel *>(QStringLiteral("metin"));
        QVERIFY(label);
        text = label->text();
        title = box->windowTitle();
        const QImage image = box->grab().toImage();
        contrast = textContrast(image, QRect(label->mapTo(box, QPoint(0, 0)), label->size()));
        const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            image.save(QDir(folder).filePath(QStringLiteral("box-%1-%2.png").arg(style, trigger)));
    });
    if (trigger == QLatin1String("device")) {
        setKey("Paycell_serinosu", "");
        window().start(); // the status query at start asks for a device
    } else {
        window().start();
        QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
        if (trigger == QLatin1String("updater"))
            QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
        else
            QMetaObject::invokeMethod(control<QPushButton>("kategoriekle"), "clicked");
    }
    QVERIFY2(!text.isEmpty(), "no message box opened");
    QCOMPARE(title, QStringLiteral("ZOROZUVA PAYCELL ENTEGRSYON"));
    QCOMPARE(title, m_window->windowTitle());
    QVERIFY2(contrast.ratio >= 4.5, qPrintable(QStringLiteral("%1: contrast %2").arg(text).arg(contrast.ratio)));
    QVERIFY2(contrast.inkPixels >= 30,
             qPrintable(QStringLiteral("%1: %2 pixels of text").arg(text).arg(contrast.inkPixels)));
}

void TestPaycellWindow::fitsTheScreen_data()
{
    QTest::addColumn<RunMode>("mode");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("designSize");
    for (const QSize screen : {QSize(1024, 768), QSize(1366, 768), QSize(1920, 1080)}) {
        for (const RunMode mode : {RunMode::Normal, RunMode::Fatura}) {
            QTest::addRow("%dx%d %s", screen.width(), screen.height(), mode == RunMode::Normal ? "normal" : "fatura")
                << mode << screen << (screen.width() > 1024);
        }
    }
}

// On a screen with a 40-pixel task bar and a window frame, every control of
// the window and of the keyboard panel lies on the screen, unclipped, and the
// keys stay large enough to touch. ZELTA_SCREENSHOTS=<folder> keeps a picture
// of each screen.
void TestPaycellWindow::fitsTheScreen()
{
    QFETCH(RunMode, mode);
    QFETCH(QSize, screen);
    QFETCH(bool, designSize);
    const QRect screenRect(QPoint(0, 0), screen);
    const QRect available(0, 0, screen.width(), screen.height() - 40);
    const QMargins frame(4, 30, 4, 4);
    PaycellWindow &w = window(mode);
    w.start();
    if (mode == RunMode::Normal)
        QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton); // the controls, not the panel
    w.fitTo(available, frame);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    if (designSize) {
        QCOMPARE(w.scaleFactor(), 1.0);
        QCOMPARE(w.size(), w.designSize());
    } else {
        QVERIFY(w.scaleFactor() < 1.0);
    }
    QVERIFY(available.contains(w.frameGeometry()));
    QVERIFY(available.size().shrunkBy(frame).expandedTo(w.size()) == available.size().shrunkBy(frame));
    const QScrollArea *scroll = w.findChild<QScrollArea *>();
    QVERIFY(!scroll->horizontalScrollBar()->isVisible()); // scaled as a whole, nothing to scroll
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QCOMPARE(scroll->viewport()->size(), control<QWidget>("paycell")->size());

    const auto controls = controlsOnScreen(&w);
    QVERIFY(controls.size() > (mode == RunMode::Fatura ? 55 : 70));
    for (const auto &[widget, rect] : controls) {
        QVERIFY2(screenRect.contains(rect), qPrintable(QStringLiteral("%1 off the screen").arg(widget->objectName())));
        for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
            QVERIFY2(QRect(p->mapToGlobal(QPoint(0, 0)), p->size()).contains(rect),
                     qPrintable(QStringLiteral("%1 clipped by %2").arg(widget->objectName(), p->objectName())));
        }
    }
    if (mode == RunMode::Fatura) {
        for (int i = 0; i <= 50; ++i) {
            const QPushButton *key = w.customerPanel()->key(i);
            QVERIFY(key->isVisible());
            QVERIFY(std::min(key->width(), key->height()) >= PaycellWindow::MinKeyPixels);
        }
        QVERIFY(control<QPushButton>("kapat2")->isVisible());
    }

    const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        // The screen as a person sees it: the window in its frame on the desktop.
        QImage picture(screen, QImage::Format_RGB32);
        picture.fill(QColor(40, 60, 90));
        QPainter painter(&picture);
        painter.fillRect(QRect(0, available.bottom() + 1, screen.width(), 40), QColor(20, 20, 20));
        const QRect outer = w.frameGeometry();
        const QPoint client = outer.topLeft() + QPoint(frame.left(), frame.top());
        painter.fillRect(QRect(outer.topLeft(), w.size().grownBy(frame)), QColor(60, 60, 70));
        painter.setPen(Qt::white);
        painter.drawText(outer.topLeft() + QPoint(8, 20), w.windowTitle());
        painter.drawPixmap(client, w.grab());
        painter.end();
        const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        QVERIFY(picture.save(QDir(folder).filePath(QStringLiteral("screen-%1.png").arg(tag))));
    }
}

// A screen too small for touchable keys at any scale: the form keeps the
// smallest scale and the window scrolls to every control.
void TestPaycellWindow::scrollsWhereScalingWouldShrinkTheKeys()
{
    PaycellWindow &w = window(RunMode::Fatura);
    w.start();
    w.fitTo(QRect(0, 0, 480, 320), QMargins(4, 30, 4, 4));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.scaleFactor() < 1.0);
    QVERIFY(w.width() <= 472 && w.height() <= 286);
    for (int i = 0; i <= 50; ++i) {
        const QPushButton *key = w.customerPanel()->key(i);
        QVERIFY(std::min(key->width(), key->height()) >= PaycellWindow::MinKeyPixels);
    }
    auto *scroll = w.findChild<QScrollArea *>();
    QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    auto *close = control<QPushButton>("kapat2");
    scroll->ensureWidgetVisible(close);
    const QRect shown(close->mapTo(scroll->viewport(), QPoint(0, 0)), close->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));
}

void TestPaycellWindow::paintedBeforeTheFirstRequest_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("left open") << false;
    QTest::newRow("closed during the wait") << true;
}

// The window, covered by its grey panel, is on the screen and painted while
// the first request of the start sequence still waits for its answer. Closed
// meanwhile, it lets the start sequence finish and then ends the program.
void TestPaycellWindow::paintedBeforeTheFirstRequest()
{
    QFETCH(bool, closed);
    zelta::testing::SandboxProcess slow({"--delay", "GET /v1/pos/status/*=1500"});
    QVERIFY(slow.started());
    setKey("Paycell_apiadresi", slow.baseAddress());
    PaycellWindow &w = window();
    bool exposed = false;
    bool panelShown = false;
    QColor panelColour;
    whenWaitShows(w, QString(), [&] {
        exposed = w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed();
        panelShown = control<QWidget>("mesajframe")->isVisible();
        panelColour = w.grab().toImage().pixelColor(w.width() / 2, 8);
        if (closed)
            w.close();
    });
    QSignalSpy ended(&w, &PaycellWindow::programEnded);
    w.start();
    QCOMPARE(ended.count(), closed ? 1 : 0);
    QCOMPARE(w.hasEnded(), closed);
    QCOMPARE(slow.recorded("GET", "/v1/pos/status/").size(), 1);
    QVERIFY(exposed);
    QVERIFY(panelShown);
    QCOMPARE(panelColour, QColor(88, 88, 88)); // the panel's grey, dark enough for its white text
    QVERIFY(w.waitIndicator()->text().isEmpty());
}

// A click and keys made while a request waits have no effect, neither during
// the wait nor after it: they are not replayed when the answer is in.
void TestPaycellWindow::inputDuringAWaitIsDiscarded()
{
    zelta::testing::SandboxProcess slow({"--delay", "GET /v1/pos=2000"});
    QVERIFY(slow.started());
    setKey("Paycell_apiadresi", slow.baseAddress());
    setKey("Paycell_api_key", "k");
    PaycellWindow &w = window();
    w.start();
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    auto *apiKey = control<QLineEdit>("api_key");
    apiKey->setFocus();
    const qsizetype statusBefore = slow.recorded("GET", "/v1/pos/status/").size();

    QString firstText;
    bool secondsCounted = false;
    bool busyCursor = false;
    whenWaitShows(w, QString(), [&] {
        firstText = w.waitIndicator()->text();
        busyCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        QTest::mouseClick(control<QPushButton>("posdurumusorgula"), Qt::LeftButton);
        QTest::keyClicks(apiKey, "XYZ");
        QCoreApplication::postEvent(apiKey, new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "Q"));
    });
    whenWaitShows(w, QStringLiteral("Bekleniyor… 1 sn"), [&] { secondsCounted = true; });
    QTest::mouseClick(control<QPushButton>("posislemleri"), Qt::LeftButton);

    // The wait says what it waits for: the device list.
    QCOMPARE(firstText, QStringLiteral("Bekleniyor…\nLİSTE"));
    QVERIFY(secondsCounted);
    QVERIFY(busyCursor);
    QCOMPARE(slow.recorded("GET", "/v1/pos").size(), slow.recorded("GET", "/v1/pos/status/").size() + 1);
    QTest::qWait(300); // whatever was held back would arrive now
    QCOMPARE(slow.recorded("GET", "/v1/pos/status/").size(), statusBefore);
    QCOMPARE(apiKey->text(), QStringLiteral("k"));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(w.waitIndicator()->text().isEmpty());
    // Input after the wait works again.
    QTest::keyClicks(apiKey, "2");
    QCOMPARE(apiKey->text(), QStringLiteral("k2"));
}

// A send that finds another console sending waits for it like for a
// request: the window repaints and counts the seconds, then the send goes on.
void TestPaycellWindow::waitForAnotherConsolesSend()
{
    setSandboxCredentials();
    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    storeReceipt(100.0, 0.0);
    PaycellWindow &w = window();
    w.start();
    QSignalSpy ended(&w, &PaycellWindow::programEnded);

    QLockFile otherConsole(QDir(m_dir->path()).filePath("Paycell.mdb.gonder.lock"));
    QVERIFY(otherConsole.tryLock(0));
    bool secondsCounted = false;
    bool stillUnsent = false;
    whenWaitShows(w, QStringLiteral("Bekleniyor… 1 sn"), [&] {
        secondsCounted = true;
        stillUnsent = sendState() == QLatin1String("0");
        otherConsole.unlock();
    });
    QTest::mouseClick(control<QPushButton>("sonsatisigonder"), Qt::LeftButton);
    QVERIFY(secondsCounted);
    QVERIFY(stillUnsent);
    QCOMPARE(sendState(), QStringLiteral("1"));
    QCOMPARE(ended.count(), 1);
}

void TestPaycellWindow::keyboardFocus_data()
{
    QTest::addColumn<RunMode>("mode");
    QTest::newRow("normal") << RunMode::Normal;
    QTest::newRow("fatura") << RunMode::Fatura;
}

// Keys reach only what can be seen: the panel over the window keeps the
// focus, Tab leaves a multi-line box, Enter presses the focused button.
void TestPaycellWindow::keyboardFocus()
{
    QFETCH(RunMode, mode);
    PaycellWindow &w = window(mode);
    w.start();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget *top = mode == RunMode::Fatura ? static_cast<QWidget *>(w.customerPanel()) : control<QWidget>("mesajframe");
    for (int i = 0; i < 6; ++i) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QVERIFY2(top->isAncestorOf(focus), qPrintable(focus->objectName()));
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QVERIFY(top->isAncestorOf(QApplication::focusWidget()));
    if (mode == RunMode::Fatura)
        return;

    QTest::keyClicks(QApplication::focusWidget(), "XYZ");
    QCOMPARE(control<QLineEdit>("api_key")->text(), QString::fromLatin1(StoredApiKey));
    // The comma label takes no key: Enter or Space never uncovers the
    // technician's form; a click or a tap does.
    QCOMPARE(control<QLabel>("gizleme")->focusPolicy(), Qt::NoFocus);
    QTest::keyClick(control<QLabel>("gizleme"), Qt::Key_Return);
    QTest::keyClick(control<QLabel>("gizleme"), Qt::Key_Space);
    QVERIFY(control<QWidget>("mesajframe")->isVisible());
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    QVERIFY(!control<QWidget>("mesajframe")->isVisible());

    auto *text1 = control<QPlainTextEdit>("Text1");
    const QString order = text1->toPlainText();
    text1->setFocus();
    QTest::keyClick(text1, Qt::Key_Tab);
    QCOMPARE(text1->toPlainText(), order);
    QVERIFY(QApplication::focusWidget() != text1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), text1);

    auto *update = control<QPushButton>("Command2");
    update->setFocus();
    QTest::keyClick(update, Qt::Key_Return);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY(m_messages.first().startsWith(QStringLiteral("GÜNCELLEME PROGRAMI")));
}

// Sends the newest unsent receipt as run mode "gonder" would, with the
// stand-in service's fault file holding `faults` meanwhile, and returns the
// receipt's order code.
QString TestPaycellWindow::sendUnsentReceipt(const QString &faultFile, const QByteArray &faults)
{
    QFile file(faultFile);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(faults + '\n');
    file.close();
    zelta::ConsoleSession session(m_dir->path());
    session.authenticate({zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey,
                          zelta::testing::SandboxProcess::MerchantId});
    zelta::handover::SendInputs inputs;
    inputs.serialText = "PC2024A000001";
    const zelta::handover::SendResult r = zelta::handover::sendLastSale(session, inputs);
    QFile::remove(faultFile);
    auto store = zelta::store::Store::open(m_dir->path());
    if (!store)
        return QString();
    const auto receipt = store->receipt(r.receiptId);
    return receipt && receipt->has_value() ? (*receipt)->orderCode.trimmed() : QString();
}

// The pending sales from the window: the count on its button, the list
// newest first, and both actions, each only after the cashier confirmed the
// amounts.
void TestPaycellWindow::pendingSales()
{
    setSandboxCredentials();
    const QString faults = m_dir->filePath("faults");
    zelta::testing::SandboxProcess service({"--fault-file", faults});
    QVERIFY(service.started());
    setKey("Paycell_apiadresi", service.baseAddress());
    storeReceipt(100.0, 0.0);
    const QString refused = sendUnsentReceipt(faults, "POST /v1/orders=400");
    storeReceipt(40.0, 60.0);
    const QString unpaid = sendUnsentReceipt(faults, "POST /v1/payment/*=400");
    QVERIFY(!refused.isEmpty() && !unpaid.isEmpty());
    QCOMPARE(sendState(refused), QStringLiteral("hata"));
    QCOMPARE(sendState(unpaid), QStringLiteral("1"));

    setKey("Paycell_tokenkulanmatarihi", "2000-01-01"); // a fresh token at start
    PaycellWindow &w = window();
    w.start();
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    auto *button = control<QPushButton>("bekleyensatislar");
    QCOMPARE(button->text(), QStringLiteral("BEKLEYEN SATIŞLAR (2)"));

    QStringList questions;
    QList<bool> answers{false, true, true};
    zelta::gui::setConfirmHandler([&](QWidget *, const QString &text) {
        questions << text;
        return answers.takeFirst();
    });
    auto restore = qScopeGuard([this] { answerQuestionsHere(); });
    const auto payments = [&](const QString &code) { return service.recorded("POST", "/v1/payment/" + code).size(); };
    const qsizetype unpaidStartsBefore = payments(unpaid);

    QStringList listed;
    QStringList states;
    QStringList amounts;
    qsizetype afterNo = -1;
    qsizetype afterYes = -1;
    int rowsAfterPayment = -1;
    QString outcome;
    QString detail;
    bool dialogSeen = false;
    whenPendingListOpens(w, [&](zelta::gui::PendingSalesDialog *dialog) {
        dialogSeen = true;
        auto close =
            qScopeGuard([dialog] { QTest::mouseClick(dialog->findChild<QPushButton *>("kapat"), Qt::LeftButton); });
        auto *table = dialog->findChild<QTableWidget *>("satislar");
        for (int row = 0; row < table->rowCount(); ++row) {
            listed << table->item(row, 1)->text();
            states << table->item(row, 5)->text();
        }
        amounts << table->item(0, 2)->text() << table->item(0, 3)->text() << table->item(0, 4)->text();

        // The newest, whose payment never started: HAYIR, then EVET.
        dialog->select(dialog->sales().first().id);
        QTest::mouseClick(dialog->findChild<QPushButton *>("odemebaslat"), Qt::LeftButton);
        afterNo = payments(unpaid);
        QTest::mouseClick(dialog->findChild<QPushButton *>("odemebaslat"), Qt::LeftButton);
        afterYes = payments(unpaid);
        rowsAfterPayment = table->rowCount();

        // The refused one is sent again; first its whole reason and what to do.
        QVERIFY(dialog->select(dialog->sales().first().id));
        detail = dialog->findChild<QLabel *>("ayrinti")->text();
        QTest::mouseClick(dialog->findChild<QPushButton *>("gonder"), Qt::LeftButton);
        outcome = dialog->findChild<QLabel *>("sonuc")->text();
    });
    QTest::mouseClick(button, Qt::LeftButton);

    QVERIFY(dialogSeen);
    QCOMPARE(listed, (QStringList{unpaid, refused}));
    QCOMPARE(states, (QStringList{"ÖDEME BAŞLATILAMADI", "GÖNDERİLEMEDİ"}));
    QVERIFY2(detail.startsWith(refused + ": Sipariş alınmadı: ") && detail.contains("\nNe yapmalı: ")
                 && !detail.contains("bekleyenlerde"),
             qPrintable(detail));
    QCOMPARE(amounts, (QStringList{"100,00 TL", "40,00 TL", "60,00 TL"}));
    QCOMPARE(questions.size(), 3);
    QVERIFY2(questions.at(0).contains(unpaid) && questions.at(0).contains("Nakit 40,00 TL cihazda başlatılacak")
                 && questions.at(0).contains("Kart 60,00 TL cihazda başlatılacak"),
             qPrintable(questions.at(0)));
    QCOMPARE(afterNo, unpaidStartsBefore);      // HAYIR sends nothing
    QCOMPARE(afterYes, unpaidStartsBefore + 2); // the cash part and the card part
    QCOMPARE(rowsAfterPayment, 1);
    QVERIFY(questions.at(2).contains(refused));
    // The result in words: what was sent and what the service answered.
    QVERIFY2(outcome.startsWith(refused + " (")
                 && outcome.contains("Sipariş ödeme servisine gönderildi, servis kabul etti")
                 && outcome.contains("Nakit, siparişin tamamı (100,00 TL) cihazda başlatıldı"),
             qPrintable(outcome));
    QCOMPARE(sendState(refused), QStringLiteral("1"));
    QCOMPARE(payments(refused), 1);
    QCOMPARE(button->text(), QStringLiteral("BEKLEYEN SATIŞLAR (0)"));
    QVERIFY(!w.hasEnded()); // unlike SON SATIŞI GÖNDER
    QVERIFY(control<QPlainTextEdit>("Text1")->toPlainText().contains(refused));
}

// Between two attempts at a service that cannot take the order now, the
// window shows that it waits (over the pending sales' list, where GÖNDER was
// pressed), not only while a request is out.
void TestPaycellWindow::retryPauseIsAWait()
{
    setSandboxCredentials();
    const QString faults = m_dir->filePath("faults");
    zelta::testing::SandboxProcess service({"--fault-file", faults});
    QVERIFY(service.started());
    setKey("Paycell_apiadresi", service.baseAddress());
    storeReceipt(100.0, 0.0);
    const QString code = sendUnsentReceipt(faults, "POST /v1/orders=400");
    QVERIFY(!code.isEmpty());

    setKey("Paycell_tokenkulanmatarihi", "2000-01-01"); // a fresh token at start
    PaycellWindow &w = window();
    w.start();
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    QSet<QString> waits;
    auto *watch = new QTimer(&w);
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, &w, [&] {
        if (const QString shown = w.waitIndicator()->text(); !shown.isEmpty())
            waits << shown.section(QLatin1Char('\n'), 1);
    });
    watch->start();
    bool sent = false;
    whenPendingListOpens(w, [&](zelta::gui::PendingSalesDialog *dialog) {
        auto close = qScopeGuard([dialog] { dialog->reject(); });
        QFile file(faults);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("POST /v1/orders=503\n");
        file.close();
        QVERIFY(dialog->select(dialog->sales().first().id));
        QTest::mouseClick(dialog->findChild<QPushButton *>("gonder"), Qt::LeftButton);
        sent = true;
    });
    QTest::mouseClick(control<QPushButton>("bekleyensatislar"), Qt::LeftButton);
    watch->stop();
    QVERIFY(sent);
    QVERIFY2(waits.contains(QStringLiteral("ÖDEME SERVİSİ YENİDEN DENENECEK")), qPrintable(waits.values().join(" | ")));
}

void TestPaycellWindow::orderCodeStartsEmpty()
{
    window().start();
    auto *code = control<QComboBox>("satisno");
    QCOMPARE(code->currentText(), QString());
    QCOMPARE(code->count(), 0); // no example code to pick by mistake
    // ÖDEME EKRANINA GEÇ without a code asks for one and sends nothing.
    const qsizetype before = m_sandbox->recorded("POST", "/v1/payment/").size();
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("odemeekraninagec"), Qt::LeftButton);
    QCOMPARE(m_messages, QStringList{"SİPARİŞ NUMARASINI GİRİNİZ"});
    QVERIFY(m_questions.isEmpty());
    QCOMPARE(m_sandbox->recorded("POST", "/v1/payment/").size(), before);
}

void TestPaycellWindow::gonderFailureIsSeenAtTheTill_data()
{
    QTest::addColumn<QByteArray>("faults"); // of the stand-in service
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("reason"); // the start of the notice's reason; empty: no notice
    QTest::addColumn<QString>("close");  // how the notice goes: "time", "tap" or "button"
    QTest::addColumn<QString>("next");   // what its line of what to do next holds

    QTest::newRow("handed over: nothing shown") << QByteArray() << true << QString() << QString() << QString();
    QTest::newRow("order refused, closes by itself")
        << QByteArray("POST /v1/orders=400") << true << "GÖNDERİLEMEDİ: Sipariş alınmadı"
        << "time"
        << "Satış bekleyenlerde; tutarları ve cihazı denetleyip";
    QTest::newRow("service unreachable, tapped") << QByteArray() << false << "GÖNDERİLEMEDİ"
                                                 << "tap"
                                                 << "internet bağlantısını denetleyi";
    QTest::newRow("payment refused, to the pending sales")
        << QByteArray("POST /v1/payment/*=400") << true << "ÖDEME BAŞLATILAMADI: Ödeme başlatılamadı"
        << "button"
        << "Satış bekleyenlerde; tutarları ve cihazı denetleyip";
    // uyarisuresi=0: the run ends at once (the log still says why).
    QTest::newRow("order refused, notices turned off")
        << QByteArray("POST /v1/orders=400") << true << QString() << "off" << QString();
}

// A run of "gonder" whose sale does not reach the device leaves a notice at
// the till: over the program in front, which keeps the focus, with the
// amount and the reason, closing by itself, when tapped, or to the pending
// sales. A sale that reaches the device shows nothing, and the run ends.
void TestPaycellWindow::gonderFailureIsSeenAtTheTill()
{
    QFETCH(QByteArray, faults);
    QFETCH(bool, reachable);
    QFETCH(QString, reason);
    QFETCH(QString, close);
    QFETCH(QString, next);
    setSandboxCredentials();
    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    const QString faultFile = m_dir->filePath("faults");
    {
        QFile file(faultFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(faults + '\n');
    }
    zelta::testing::SandboxProcess sandbox({"--fault-file", faultFile});
    QVERIFY(sandbox.started());
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    setKey("Paycell_apiadresi",
           reachable ? sandbox.baseAddress() : QString("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    storeReceipt(40.0, 60.0);

    // The restaurant program, in front, with the focus.
    QWidget restaurant;
    restaurant.setWindowTitle("restoran");
    restaurant.show();
    QApplication::setActiveWindow(&restaurant);
    QVERIFY(QTest::qWaitForWindowActive(&restaurant));

    if (close == "time" || close == "off")
        setKey("uyarisuresi", close == "time" ? "1" : "0");
    PaycellWindow &w = window(RunMode::Gonder);
    QSignalSpy ended(&w, &PaycellWindow::programEnded);
    w.start();
    QVERIFY(!w.isVisible());
    if (reason.isEmpty()) {
        QVERIFY(!w.failureNotice());
        QVERIFY(w.hasEnded());
        QCOMPARE(sendState(), close == "off" ? QStringLiteral("hata") : QStringLiteral("1"));
        return;
    }
    zelta::gui::HandoverNotice *notice = w.failureNotice();
    QVERIFY(notice && notice->isVisible());
    QVERIFY(!w.hasEnded());
    QVERIFY(notice->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(notice->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(QApplication::activeWindow(), &restaurant);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(notice->findChild<QLabel *>("uyaritutar")->text(), QStringLiteral("Tutar: 100,00 TL"));
    // Which sale and when, and the reason in the cashier's words.
    const QString which = notice->findChild<QLabel *>("uyarisiparis")->text();
    QVERIFY2(which.startsWith("Sipariş: 20") && which.contains(" · Saat: "), qPrintable(which));
    QVERIFY2(!notice->findChild<QLabel *>("uyarisebep")->text().contains("Hata Kodu"),
             qPrintable(notice->findChild<QLabel *>("uyarisebep")->text()));
    const QString shown = notice->findChild<QLabel *>("uyarisebep")->text();
    QVERIFY2(shown.startsWith(reason), qPrintable(shown));
    // What to do next, on a line of its own.
    const auto *advice = notice->findChild<QLabel *>("uyarineyapmali");
    QVERIFY(advice);
    QVERIFY2(advice->text().contains(next) && advice->text().endsWith('.'), qPrintable(advice->text()));
    // In the bottom right corner of the screen, whole.
    const QRect screen = notice->screen()->availableGeometry();
    QVERIFY(screen.contains(notice->frameGeometry()));
    QVERIFY(notice->geometry().right() > screen.center().x() && notice->geometry().bottom() > screen.center().y());
    if (const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS"); !folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(notice->grab().save(QDir(folder).filePath("uyari-" + close + ".png")));
    }

    if (close == "time") {
        QVERIFY(!w.hasEnded());
        QTRY_VERIFY_WITH_TIMEOUT(w.hasEnded(), 5000);
    } else if (close == "tap") {
        QTest::mouseClick(notice->findChild<QLabel *>("uyarisebep"), Qt::LeftButton);
        QVERIFY(w.hasEnded());
    } else {
        bool listed = false;
        whenPendingListOpens(w, [&](zelta::gui::PendingSalesDialog *dialog) {
            listed = dialog->sales().size() == 1;
            QVERIFY(!w.hasEnded()); // the list is open: the run waits for it
            dialog->reject();
        });
        QTest::mouseClick(notice->findChild<QPushButton *>("uyaribekleyen"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.hasEnded(), 5000);
        QVERIFY(listed);
    }
    QCOMPARE(ended.count(), 1);
}

void TestPaycellWindow::panelTellsTheState_data()
{
    QTest::addColumn<QByteArray>("faults"); // of the stand-in service for the sale; "-": no sale at all
    QTest::addColumn<bool>("reachable");    // false: the service's port is closed
    QTest::addColumn<QString>("lastSale");  // the start of the panel's line
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("serviceLine");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("heading"); // over the panel
    QTest::addColumn<bool>("newerSale");  // a sale stored after the hand-over waits

    QTest::newRow("nothing sent yet") << QByteArray("-") << true << "HENÜZ SATIŞ GÖNDERİLMEDİ" << false << "" << 0
                                      << "SATIŞLARINIZ YAZARKASAYA GÖNDERİLİYOR" << false;
    QTest::newRow("handed over") << QByteArray() << true << "SON SATIŞ %1 · 100,00 TL · CİHAZA GÖNDERİLDİ" << false
                                 << "ÖDEME SERVİSİ CEVAP VERİYOR (son istek %1)" << 0
                                 << "SATIŞLARINIZ YAZARKASAYA GÖNDERİLİYOR" << false;
    QTest::newRow("refused") << QByteArray("POST /v1/orders=400") << true << "SON SATIŞ %1 · 100,00 TL · GÖNDERİLEMEDİ"
                             << true << "ÖDEME SERVİSİ CEVAP VERİYOR (son istek %1)" << 1
                             << "SON SATIŞ CİHAZA GÖNDERİLEMEDİ" << false;
    QTest::newRow("payment refused") << QByteArray("POST /v1/payment/*=400") << true
                                     << "SON SATIŞ %1 · 100,00 TL · ÖDEME BAŞLATILAMADI" << true
                                     << "ÖDEME SERVİSİ CEVAP VERİYOR (son istek %1)" << 1
                                     << "SON SATIŞ CİHAZA GÖNDERİLEMEDİ" << false;
    // Reached, and answering with its own error: not "unreachable".
    QTest::newRow("service failing") << QByteArray("POST /v1/orders=503") << true
                                     << "SON SATIŞ %1 · 100,00 TL · GÖNDERİLEMEDİ" << true
                                     << "ÖDEME SERVİSİ HATA VERDİ: 503 (%1)" << 1 << "ÖDEME SERVİSİ HATA VERİYOR"
                                     << false;
    QTest::newRow("service unreachable") << QByteArray() << false << "SON SATIŞ %1 · 100,00 TL · GÖNDERİLEMEDİ" << true
                                         << "ÖDEME SERVİSİNE ULAŞILAMADI (%1)" << 1 << "ÖDEME SERVİSİNE ULAŞILAMIYOR"
                                         << false;
    // The line of the last hand-over says that a newer sale waits.
    QTest::newRow("newer sale waits") << QByteArray() << true
                                      << "SON SATIŞ %1 · 100,00 TL · CİHAZA GÖNDERİLDİ · SONRA 1 SATIŞ BEKLİYOR" << true
                                      << "ÖDEME SERVİSİ CEVAP VERİYOR (son istek %1)" << 1 << "BEKLEYEN SATIŞ VAR"
                                      << true;
}

// The grey panel tells the last hand-over of any console, how the service
// answered it, and the pending sales on a large button that opens them.
void TestPaycellWindow::panelTellsTheState()
{
    QFETCH(QByteArray, faults);
    QFETCH(bool, reachable);
    QFETCH(QString, lastSale);
    QFETCH(bool, failed);
    QFETCH(QString, serviceLine);
    QFETCH(int, pending);
    QFETCH(QString, heading);
    QFETCH(bool, newerSale);
    setSandboxCredentials();
    const QString faultFile = m_dir->filePath("faults");
    zelta::testing::SandboxProcess sandbox({"--fault-file", faultFile});
    QVERIFY(sandbox.started());
    setKey("Paycell_apiadresi", sandbox.baseAddress());
    if (faults != "-") {
        storeReceipt(40.0, 60.0, m_now);
        if (!reachable) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            setKey("Paycell_apiadresi", QString("http://127.0.0.1:%1").arg(closed.serverPort()));
        }
        sendUnsentReceipt(faultFile, faults);
        setKey("Paycell_apiadresi", sandbox.baseAddress());
    }
    if (newerSale)
        storeReceipt(25.0, 0.0, m_now);
    PaycellWindow &w = window();
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A sale of the window's day shows its time alone.
    const QString shown = control<QLabel>("sonsatisdurumu")->text();
    QVERIFY2(shown.startsWith(lastSale.arg(m_now.toString("HH:mm"))), qPrintable(shown));
    QCOMPARE(control<QLabel>("sonsatisdurumu")->property("uyari").toBool(), failed);
    QCOMPARE(control<QLabel>("lblMesaj")->text(), heading);
    QVERIFY2(serviceLine.isEmpty() ? control<QLabel>("servisdurumu")->text().isEmpty()
                                   : control<QLabel>("servisdurumu")->text().startsWith(serviceLine.section('%', 0, 0)),
             qPrintable(control<QLabel>("servisdurumu")->text()));
    auto *button = control<QPushButton>("bekleyenbuton");
    QCOMPARE(button->text(),
             pending ? QStringLiteral("BEKLEYEN SATIŞLAR: %1").arg(pending) : QStringLiteral("BEKLEYEN SATIŞ YOK"));
    QCOMPARE(button->property("uyari").toBool(), pending > 0);
    QCOMPARE(control<QPushButton>("bekleyensatislar")->text(), QStringLiteral("BEKLEYEN SATIŞLAR (%1)").arg(pending));
    // Large enough to hit at a till, on the smallest screen too.
    w.fitTo(QRect(0, 0, 1024, 768 - 40), QMargins(4, 30, 4, 4));
    QVERIFY2(button->height() >= 60, qPrintable(QString::number(button->height())));
    QVERIFY(control<QWidget>("mesajframe")->isAncestorOf(button));
    // Every line of the panel reads at 4.5:1 or more against what is behind it.
    QTest::qWait(20);
    const QImage panel = w.grab().toImage();
    for (const char *name : {"lblMesaj", "sonsatisdurumu", "servisdurumu"}) {
        auto *label = control<QLabel>(name);
        if (label->text().isEmpty())
            continue;
        const TextContrast contrast = textContrast(panel, QRect(label->mapTo(&w, QPoint(0, 0)), label->size()));
        QVERIFY2(contrast.ratio >= 4.5, qPrintable(QStringLiteral("%1: contrast %2").arg(name).arg(contrast.ratio)));
    }
    if (const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS"); !folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(w.grab().save(QDir(folder).filePath(
            QStringLiteral("panel-%1.png").arg(QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-')))));
    }

    // It opens the pending sales, over the panel.
    bool opened = false;
    whenPendingListOpens(w, [&](zelta::gui::PendingSalesDialog *dialog) {
        opened = dialog->sales().size() == pending;
        dialog->reject();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(opened);
}

// What other programs do shows on the panel of an open console within
// seconds, without a click: a sale the exporter writes, then its hand-over
// by a console that the exporter started (run mode "gonder").
void TestPaycellWindow::panelFollowsOtherPrograms()
{
    setSandboxCredentials();
    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    PaycellWindow &w = window();
    w.start();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *button = control<QPushButton>("bekleyenbuton");
    auto *lastSale = control<QLabel>("sonsatisdurumu");
    QCOMPARE(button->text(), QStringLiteral("BEKLEYEN SATIŞ YOK"));
    const int within = PaycellWindow::StoreWatchIntervalMs * 4;

    QProcess appender;
    appender.start(QDir(ZELTA_TEST_BIN_DIR).filePath("store-appender"), {m_dir->path(), "1", "baska"});
    QVERIFY(appender.waitForFinished(30000));
    QCOMPARE(appender.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("BEKLEYEN SATIŞLAR: 1"), within);
    QCOMPARE(control<QPushButton>("bekleyensatislar")->text(), QStringLiteral("BEKLEYEN SATIŞLAR (1)"));

    // The console of the same folder, as the exporter starts it.
    const QString console = zelta::programPath(m_dir->path(), zelta::ConsoleProgram);
    QVERIFY(zelta::testing::copyConsoleInto(m_dir->path()));
    QProcess gonder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    gonder.setProcessEnvironment(env);
    gonder.start(console, {"gonder"});
    QVERIFY(gonder.waitForFinished(60000));
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("BEKLEYEN SATIŞ YOK"), within);
    QVERIFY2(lastSale->text().endsWith("CİHAZA GÖNDERİLDİ"), qPrintable(lastSale->text()));
}

void TestPaycellWindow::uncoveringLeavesTheFieldsAlone_data()
{
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("mouse") << false;
    QTest::newRow("keyboard") << true;
}

// After the comma label the focus is on a button that opens a list: keys
// typed at once change no field.
void TestPaycellWindow::uncoveringLeavesTheFieldsAlone()
{
    QFETCH(bool, byKeyboard);
    setKey("Paycell_api_key", "merchant-api-key");
    PaycellWindow &w = window();
    w.start();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto *gizleme = control<QLabel>("gizleme");
    // The panel's focus is on its pending-sales button; keys never reach the
    // comma label, which only a click or a tap uncovers.
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>("bekleyenbuton"));
    if (byKeyboard) {
        QTest::keyClick(gizleme, Qt::Key_Return);
        QVERIFY(control<QWidget>("mesajframe")->isVisible());
    }
    QTest::mouseClick(gizleme, Qt::LeftButton);
    QVERIFY(!control<QWidget>("mesajframe")->isVisible());
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>("bekleyensatislar"));
    QTest::keyClicks(QApplication::focusWidget(), "xyz");
    for (const char *field : {"api_key", "secret_key", "merchant_id", "token", "min", "max"})
        QVERIFY2(!control<QLineEdit>(field)->text().contains("xyz"), field);
    QCOMPARE(control<QLineEdit>("api_key")->text(), QStringLiteral("merchant-api-key"));
}

// The secret key and the token show as dots, and in clear only while their
// button is held; the api key stays readable for the technician.
void TestPaycellWindow::secretsAreMasked()
{
    setKey("Paycell_secret_key", "merchant-secret");
    setKey("Paycell_token", "stored-token");
    window().start();
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    QCOMPARE(control<QLineEdit>("api_key")->echoMode(), QLineEdit::Normal);
    for (auto [field, button] : {std::pair{"secret_key", "secretgoster"}, std::pair{"token", "tokengoster"}}) {
        auto *edit = control<QLineEdit>(field);
        auto *show = control<QAbstractButton>(button);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QVERIFY(edit->displayText() != edit->text());
        QTest::mousePress(show, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QCOMPARE(edit->displayText(), edit->text());
        QTest::mouseRelease(show, Qt::LeftButton);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(show->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(control<QLineEdit>("secret_key")->text(), QStringLiteral("merchant-secret"));
}

void TestPaycellWindow::paymentButtonsAskFirst_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("yes");
    for (const char *button : {"orneksatis", "odemeekraninagec", "sonsatisigonder", "satisigonder"}) {
        QTest::addRow("%s, HAYIR", button) << QString::fromLatin1(button) << false;
        QTest::addRow("%s, EVET", button) << QString::fromLatin1(button) << true;
    }
}

// Every button that sends a sale, starts a payment or writes a sample
// receipt asks first, naming the order, the amount and the device; HAYIR
// sends and writes nothing.
void TestPaycellWindow::paymentButtonsAskFirst()
{
    QFETCH(QString, button);
    QFETCH(bool, yes);
    zelta::testing::SandboxProcess service;
    QVERIFY(service.started());
    setKey("Paycell_apiadresi", service.baseAddress());
    setSandboxCredentials();
    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    storeReceipt(40.0, 60.0);
    QString code;
    {
        auto store = zelta::store::Store::open(m_dir->path());
        QVERIFY(store);
        const auto receipt = store->newestUnsentReceipt();
        QVERIFY(receipt && receipt->has_value());
        code = (*receipt)->orderCode.trimmed();
    }
    QVERIFY(!code.isEmpty());
    PaycellWindow &w = window();
    w.start();
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    const qsizetype requestsBefore = service.recorded().size();
    if (button == "odemeekraninagec")
        control<QComboBox>("satisno")->setEditText(code);
    if (button == "satisigonder")
        control<QPlainTextEdit>("Text1")->setPlainText(
            "{\"order_code\":\"" + code
            + "\",\"serial_no\":\"PC2024A000001\",\"discount_amount\":\"0.00\","
              "\"products\":[{\"price\":30.00,\"quantity\":2},{\"price\":40.00,\"quantity\":1}]}");

    m_answers = {yes};
    QTest::mouseClick(control<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(m_questions.size(), 1);
    const QString question = m_questions.first();
    QVERIFY2(question.contains("Cihaz: PC2024A000001")
                 && (button == "odemeekraninagec" || question.endsWith("Onaylıyor musunuz?")),
             qPrintable(question));
    if (button == "orneksatis") {
        QVERIFY2(question.contains("ÖRNEK") && question.contains("GERÇEK bir sipariş") && question.contains("6,26 TL"),
                 qPrintable(question));
    } else {
        QVERIFY2(question.contains("Sipariş: " + code), qPrintable(question));
        QVERIFY2(question.contains(button == "satisigonder" ? "Tutar: 100,00 TL (2 kalem)" : "Toplam: 100,00 TL"),
                 qPrintable(question));
    }

    // What the button does: nothing after HAYIR.
    const QList<QJsonObject> sent = service.recorded().mid(requestsBefore);
    if (button == "orneksatis") {
        auto store = zelta::store::Store::open(m_dir->path());
        QVERIFY(store);
        QCOMPARE(*store->newestReceiptId() > 1, yes);
        QVERIFY(sent.isEmpty());
    } else {
        // ÖDEME EKRANINA GEÇ for a sale the service never took: nothing
        // may go out, and the box offers no EVET.
        const bool sends = yes && button != "odemeekraninagec";
        const QString path = button == "odemeekraninagec" ? "/v1/payment/" + code + "/start" : "/v1/orders";
        QCOMPARE(service.recorded("POST", path).size(), sends ? 1 : 0);
        if (button == "odemeekraninagec")
            QVERIFY2(question.contains("hiçbir istek gönderilmeyecek"), qPrintable(question));
        if (!yes)
            QVERIFY(sent.isEmpty());
    }
    if (button == "sonsatisigonder")
        QCOMPARE(sendState(code), yes ? QStringLiteral("1") : QStringLiteral("0"));
}

// SON SATIŞI GÖNDER sends the sale the cashier confirmed, and no other: a
// sale that came in while the question was open waits.
void TestPaycellWindow::aSaleArrivingDuringTheQuestionIsNotSent()
{
    setSandboxCredentials();
    storeReceipt(40.0, 60.0);
    PaycellWindow &w = window();
    w.start();
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);
    const qsizetype ordersBefore = m_sandbox->recorded("POST", "/v1/orders").size();
    zelta::gui::setConfirmHandler([this](QWidget *, const QString &) {
        QTest::qWait(1100); // a new second: a new order code
        storeReceipt(10.0, 0.0);
        return true;
    });
    auto restore = qScopeGuard([this] { answerQuestionsHere(); });
    QTest::mouseClick(control<QPushButton>("sonsatisigonder"), Qt::LeftButton);
    QCOMPARE(m_sandbox->recorded("POST", "/v1/orders").size(), ordersBefore);
    QVERIFY2(
        control<QPlainTextEdit>("baglanticevap")->toPlainText().contains("onaylanan satıştan sonra yeni bir satış"),
        qPrintable(control<QPlainTextEdit>("baglanticevap")->toPlainText()));
    QVERIFY(!w.hasEnded());
}

// A ticket the store could not keep (run mode "uyari" from the exporter): the
// notice says what to do at the till, with the ticket number, offers no list
// that cannot hold the ticket, and shows a long reason whole.
void TestPaycellWindow::exporterNoticeSaysWhatToDo()
{
    PaycellWindow &w = window(RunMode::Uyari);
    QString reason = QStringLiteral("fiş 7: yerel veritabanına yazılamadı: ");
    for (int i = 0; i < 12; ++i)
        reason += QStringLiteral("disk dolu ya da uygulama klasörüne yazılamıyor; ");
    w.showNoticeOnly({QStringLiteral("-"), reason, QStringLiteral("SATIŞ KAYDEDİLEMEDİ")});
    zelta::gui::HandoverNotice *notice = w.failureNotice();
    QVERIFY(notice && notice->isVisible());
    QVERIFY(!notice->findChild<QPushButton *>("uyaribekleyen")->isVisible());
    QVERIFY(!notice->findChild<QLabel *>("uyaritutar")); // no "Tutar: -"
    const QString advice = notice->findChild<QLabel *>("uyarineyapmali")->text();
    QVERIFY2(advice.startsWith("Fiş 7 ") && advice.contains("satışı cihazda elle başlatınız"), qPrintable(advice));
    QVERIFY(notice->findChild<QLabel *>("uyarisiparis")->text().startsWith("Saat: "));
    for (const QLabel *label : notice->findChildren<QLabel *>())
        QVERIFY2(zelta::testing::textOverflow(label).isEmpty(), qPrintable(zelta::testing::textOverflow(label)));
    QVERIFY(notice->screen()->availableGeometry().contains(notice->frameGeometry()));
    if (const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS"); !folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(notice->grab().save(QDir(folder).filePath("uyari-kaydedilemedi.png")));
    }
    notice->close();
}

namespace {

// A request the stand-in service recorded, as a box names it: "siparişi sor",
// "sipariş", or the payment's method and amount ("CASH 40.00", "CC 1.1").
QString requestKind(const QJsonObject &request)
{
    const QString path = request.value("path").toString();
    const QString method = request.value("method").toString();
    if (method == "GET" && path.startsWith("/v1/orders/"))
        return QStringLiteral("siparişi sor");
    if (method == "POST" && path == "/v1/orders")
        return QStringLiteral("sipariş");
    if (method == "POST" && path.startsWith("/v1/payment/")) {
        const QString body = request.value("body").toString();
        const QString paymentMethod = body.section("\"payment_method\":\"", 1).section('"', 0, 0);
        return paymentMethod + ' ' + body.section("\"total_amount\":", 1).section(',', 0, 0).trimmed();
    }
    return method + ' ' + path;
}

// The requests a box listed, each with whether it goes out only on a
// condition the box named ("Servis bilmiyorsa …").
struct Listed
{
    QSet<QString> all;
    QSet<QString> certain;
};

Listed listedRequests(const QString &steps)
{
    Listed out;
    static const QRegularExpression payment(
        QStringLiteral("^• (?:Servis siparişi biliyorsa )?(Nakit|Kart)(, siparişin tamamı)? \\(?([0-9.,]+) TL"));
    for (const QString &line : steps.split('\n')) {
        QString kind;
        bool conditional = false;
        if (line.startsWith(QStringLiteral("• Siparişin ödeme servisinde olup olmadığı sorulacak"))) {
            kind = QStringLiteral("siparişi sor");
        } else if (line.contains(QStringLiteral("sipariş ödeme servisine gönderilecek"))
                   || line.startsWith(QStringLiteral("• Sipariş ödeme servisine gönderilecek"))) {
            kind = QStringLiteral("sipariş");
            conditional = line.contains(QStringLiteral("bilmiyorsa"));
        } else if (const QRegularExpressionMatch m = payment.match(line); m.hasMatch()) {
            const QString method =
                m.captured(1) == QStringLiteral("Nakit") ? QStringLiteral("CASH") : QStringLiteral("CC");
            QString amount = m.captured(3);
            amount.remove('.').replace(',', '.');
            kind = method + ' ' + (m.captured(2).isEmpty() ? amount : QStringLiteral("1.1"));
            conditional = line.contains(QStringLiteral("biliyorsa"));
        } else {
            continue;
        }
        out.all << kind;
        if (!conditional)
            out.certain << kind;
    }
    return out;
}

} // namespace

void TestPaycellWindow::planIsWhatIsSent_data()
{
    QTest::addColumn<QByteArray>("faults"); // of the stand-in while the sale is sent first; "-": never sent
    QTest::addColumn<QString>("action");    // the button
    const QList<std::pair<const char *, QByteArray>> states{
        {"never sent", "-"},
        {"order refused", "POST /v1/orders=400"},
        {"order unknown", "* /v1/orders*=drop"},
        {"payment refused 4xx", "POST /v1/payment/*=400"},
        {"payment refused 5xx", "POST /v1/payment/*=500"},
        {"payment may have arrived", "POST /v1/payment/*=drop"},
        {"paid", ""},
    };
    for (const auto &[state, faults] : states) {
        for (const char *action : {"gonder", "odemebaslat", "odemeekraninagec", "sonsatisigonder"})
            QTest::addRow("%s, %s", state, action) << faults << QString::fromLatin1(action);
    }
}

// The plan shown is the plan carried out: for each state a sale can be in
// and each action that sends, the real box lists the requests (or says why
// none), EVET is answered where offered, and what the stand-in service
// records afterwards is exactly what the box listed; the result is said in
// words, never as an answer of the service.
void TestPaycellWindow::planIsWhatIsSent()
{
    QFETCH(QByteArray, faults);
    QFETCH(QString, action);
    setSandboxCredentials();
    const QString faultFile = m_dir->filePath("faults");
    zelta::testing::SandboxProcess service({"--fault-file", faultFile});
    QVERIFY(service.started());
    setKey("Paycell_apiadresi", service.baseAddress());
    // Of the window's day (its clock), whatever the machine's clock says.
    storeReceipt(40.0, 60.0, m_now);
    QString code;
    if (faults != "-") {
        code = sendUnsentReceipt(faultFile, faults);
    } else {
        auto store = zelta::store::Store::open(m_dir->path());
        QVERIFY(store);
        const auto receipt = store->newestUnsentReceipt();
        QVERIFY(receipt && receipt->has_value());
        code = (*receipt)->orderCode.trimmed();
    }
    QVERIFY(!code.isEmpty());
    QFile::remove(faultFile);

    setKey("Paycell_tokenkulanmatarihi", "2000-01-01");
    PaycellWindow &w = window();
    w.start();
    QTest::mouseClick(control<QLabel>("gizleme"), Qt::LeftButton);

    // The real boxes, looked at and answered from inside their loops.
    zelta::gui::setConfirmHandler({});
    zelta::gui::setMessageHandler({});
    auto restore = qScopeGuard([this] {
        answerQuestionsHere();
        zelta::gui::setMessageHandler([this](QWidget *, const QString &text) { m_messages << text; });
    });
    const QString shots = qEnvironmentVariable("ZELTA_SCREENSHOTS");
    const QString tag = QString::fromUtf8(QTest::currentDataTag()).replace(", ", "-").replace(' ', '-');
    QString steps;    // the requests the question listed
    QString question; // its whole text
    bool offeredYes = false;
    bool asked = false;
    QStringList said; // the messages after it
    int shot = 0;
    auto *boxes = new QTimer(&w);
    boxes->setInterval(20);
    QObject::connect(boxes, &QTimer::timeout, &w, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // (Boxes live on the stack: the next may have the last one's address.)
        if (!box || box->objectName() != "mesajkutusu" || box->property("seenByTest").toBool())
            return;
        box->setProperty("seenByTest", true);
        QStringList texts;
        for (const QLabel *label : box->findChildren<QLabel *>())
            texts << label->text();
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            box->grab().save(QDir(shots).filePath(QStringLiteral("plan-%1-%2.png").arg(tag).arg(++shot)));
        }
        auto *yes = box->findChild<QPushButton *>("evet");
        if (!yes) {
            said << texts.join('\n');
            QMetaObject::invokeMethod(box->findChild<QPushButton *>("tamam"), "click", Qt::QueuedConnection);
            return;
        }
        asked = true;
        question = texts.join('\n');
        if (const auto *list = box->findChild<QLabel *>("adimlar"))
            steps = list->text();
        offeredYes = yes->isVisible();
        QVERIFY(box->findChild<QPushButton *>("hayir")->isDefault());
        QMetaObject::invokeMethod(offeredYes ? yes : box->findChild<QPushButton *>("hayir"), "click",
                                  Qt::QueuedConnection);
    });
    boxes->start();

    const qsizetype before = service.recorded().size();
    QString result;
    bool listed = true;
    if (action == "gonder" || action == "odemebaslat") {
        bool done = false;
        whenPendingListOpens(w, [&](zelta::gui::PendingSalesDialog *dialog) {
            auto close = qScopeGuard([&] {
                done = true;
                QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
            });
            const auto sales = dialog->sales();
            const auto it = std::find_if(sales.cbegin(), sales.cend(),
                                         [&](const auto &sale) { return sale.orderCode.trimmed() == code; });
            listed = it != sales.cend();
            if (!listed)
                return;
            QVERIFY(dialog->select(it->id));
            QTest::mouseClick(dialog->findChild<QPushButton *>(action.toLatin1().constData()), Qt::LeftButton);
            result = dialog->resultLine();
            if (!shots.isEmpty())
                dialog->grab().save(QDir(shots).filePath(QStringLiteral("plan-%1-liste.png").arg(tag)));
        });
        QTest::mouseClick(control<QPushButton>("bekleyensatislar"), Qt::LeftButton);
        QTRY_VERIFY(done);
    } else {
        if (action == "odemeekraninagec") {
            auto *codes = control<QComboBox>("satisno");
            const int index = codes->findText(code);
            QVERIFY2(index >= 0, "the order code is not in the list of today's and pending sales");
            codes->setCurrentIndex(index);
        }
        QTest::mouseClick(control<QPushButton>(action.toLatin1().constData()), Qt::LeftButton);
        result = w.lastResult();
    }
    boxes->stop();
    if (!shots.isEmpty() && !w.hasEnded()) {
        for (const QSize size : {QSize(1024, 768), QSize(1366, 768)}) {
            w.fitTo(QRect(QPoint(), size - QSize(0, 40)), QMargins(4, 30, 4, 4));
            w.grab().save(QDir(shots).filePath(QStringLiteral("plan-%1-%2.png").arg(tag).arg(size.width())));
        }
    }

    QSet<QString> sent;
    for (const QJsonObject &request : service.recorded().mid(before)) {
        if (!request.value("path").toString().startsWith("/v1/auth"))
            sent << requestKind(request);
    }
    const Listed promised = listedRequests(steps);
    const QString why = QStringLiteral("asked: %1\nsent: %2\nsaid: %3\nresult: %4")
                            .arg(question, QStringList(sent.values()).join(", "), said.join(" | "), result);
    if (!listed || !asked || !offeredYes) {
        QVERIFY2(sent.isEmpty(), qPrintable(why)); // nothing may go out, and nothing did
        QVERIFY2(!asked || question.contains("hiçbir istek gönderilmeyecek"), qPrintable(why));
        if (action == "sonsatisigonder" && !asked)
            QVERIFY2(said.join('\n').contains("GÖNDERİLECEK YENİ SATIŞ YOK"), qPrintable(why));
        return;
    }
    QVERIFY2(sent.subtract(QSet<QString>(promised.all)).isEmpty(), qPrintable(why)); // nothing unlisted went out
    for (const QString &kind : promised.certain) {
        bool went = false;
        for (const QJsonObject &request : service.recorded().mid(before))
            went = went || requestKind(request) == kind;
        QVERIFY2(went, qPrintable(kind + "\n" + why));
    }
    // The result in words: what was sent and answered, never an answer as it came.
    QVERIFY2(!result.isEmpty() && !result.contains('{'), qPrintable(why));
    if (faults.startsWith("POST /v1/payment/") && faults.endsWith("=drop"))
        QVERIFY2(question.contains("ÖDEME CİHAZA ULAŞMIŞ OLABİLİR") || action == "gonder", qPrintable(why));
    if (action == "odemeekraninagec" && (faults.isEmpty() || faults.endsWith("=drop")))
        QVERIFY2(question.contains("BAŞLATILDI") || question.contains("ULAŞMIŞ OLABİLİR"), qPrintable(why));
}

QTEST_MAIN(TestPaycellWindow)
#include "tst_paycellwindow.moc"
