// GÜNÜN SATIŞLARI, driven offscreen over a real store and the stand-in
// payment service on loopback: the day's rows, words and totals, the date
// picker, SONUÇLARI GETİR (answers, refusals, the token renewal, VAZGEÇ) and
// the CSV file.
#include "apppaths.h"
#include "daysalesdialog.h"
#include "handover/samplesale.h"
#include "handover/sendlastsale.h"
#include "messages.h"
#include "paycellwindow.h"
#include "receiptfixture.h"
#include "sandboxprocess.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "store/store.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using zelta::gui::DaySalesDialog;
using zelta::gui::DaySalesModel;
using zelta::testing::control;
using zelta::testing::ReceiptFixture;
using zelta::testing::SandboxProcess;

namespace {

// The texts of one row of the list, column by column.
QStringList rowTexts(const DaySalesDialog &dialog, int row)
{
    QStringList texts;
    for (int column = 0; column < DaySalesModel::ColumnCount; ++column)
        texts << dialog.model().index(row, column).data().toString();
    return texts;
}

// The chosen sale's fields below the list, both halves.
QString detailShown(const DaySalesDialog &dialog)
{
    return zelta::testing::control<QPlainTextEdit>(&dialog, "ayrinti")->toPlainText() + '\n'
           + zelta::testing::control<QPlainTextEdit>(&dialog, "tahsilatayrinti")->toPlainText();
}

QString columnText(const DaySalesDialog &dialog, int row, int column)
{
    return dialog.model().index(row, column).data().toString();
}

// Double-clicks the payment result of `row`, as a person does (the press
// before chooses the cell).
void doubleClickResult(DaySalesDialog &dialog, int row)
{
    auto *list = dialog.findChild<QTableView *>("satislar");
    const QPoint at = list->visualRect(dialog.model().index(row, DaySalesModel::ResultColumn)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// A payment service that answers the result of each order as the test
// chose, whatever order the requests come in: an answer of its own, one
// announcing 50 MB by Content-Length, 50 MB in chunks, or a drip of a byte
// now and then.
class ResultServer : public QObject
{
public:
    enum class Kind { Paid, OtherOrder, HugeByLength, HugeByChunks, Drip };

    ResultServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    QString baseAddress() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void answer(const QString &orderCode, Kind kind) { m_kinds.insert(orderCode, kind); }
    // The order codes asked, in the order the requests came.
    const QStringList &asked() const { return m_asked; }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const QString path = QString::fromLatin1(request).section(QLatin1Char(' '), 1, 1);
        const QString code = path.section('/', 3, 3);
        m_asked << code;
        const QByteArray json = QStringLiteral("{\"order_code\":\"%1\",\"status\":\"SUCCESS\",\"completed\":true,"
                                               "\"paid_amount\":10,\"payments\":[]}")
                                    .arg(code)
                                    .toUtf8();
        switch (m_kinds.value(code, Kind::Paid)) {
        case Kind::Paid:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json);
            socket->disconnectFromHost();
            break;
        case Kind::OtherOrder: {
            const QByteArray other = R"({"order_code":"BASKA-SIPARIS-999","status":"SUCCESS"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(other.size()) + "\r\nConnection: close\r\n\r\n" + other);
            socket->disconnectFromHost();
            break;
        }
        case Kind::HugeByLength:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 52428800\r\n\r\n");
            feed(socket, QByteArray(64 * 1024, ' '), 0);
            break;
        case Kind::HugeByChunks:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
            feed(socket, "10000\r\n" + QByteArray(0x10000, ' ') + "\r\n", 0);
            break;
        case Kind::Drip:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{");
            feed(socket, " ", 200);
            break;
        }
    }
    // Writes `piece` again and again (every `pauseMs`), up to 50 MB, while
    // the client stays.
    void feed(QTcpSocket *socket, const QByteArray &piece, int pauseMs)
    {
        QPointer<QTcpSocket> alive(socket);
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [alive, piece, timer] {
            if (!alive || alive->state() != QAbstractSocket::ConnectedState
                || alive->property("sent").toLongLong() > (qint64(50) << 20)) {
                timer->stop();
                return;
            }
            if (alive->bytesToWrite() > (qint64(1) << 20))
                return;
            alive->write(piece);
            alive->setProperty("sent", alive->property("sent").toLongLong() + piece.size());
        });
        timer->start(pauseMs);
    }

    QTcpServer m_server;
    QHash<QString, Kind> m_kinds;
    QHash<QTcpSocket *, QByteArray> m_requests;
    QStringList m_asked;
};

} // namespace

class TestDaySales : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void dayShowsRowsWordsAndTotals();
    void earlierDaysByThePicker();
    void resultsFillTheColumnAndSurviveARestart();
    void failedResultRequestsShowAsSuch_data();
    void failedResultRequestsShowAsSuch();
    void refusedTokenIsRenewedOnce();
    void cancelStopsTheBatch();
    void csvHoldsTheRowsAndTotals();
    void openedBesideThePendingSales_data();
    void openedBesideThePendingSales();
    void busyDayOnTheScreen_data();
    void busyDayOnTheScreen();
    void unusableAnswersDoNotHoldUpTheBatch();
    void salesOfNoUseAreAskedLast();
    void samplesAreMarkedAndLeftOutOfTheTotals();
    void listFollowsTheStore();
    void serviceTextsArePlainText();

private:
    // Starts the stand-in service with `arguments` (beside the fault file)
    // and points the folder's settings at it.
    void startService(const QStringList &arguments = {});
    // Points the folder's settings and a new session (with the token of the
    // one before) at another service.
    void useService(const QString &baseAddress);
    // Stores a receipt of `when` (now when invalid); its order code.
    QString storeReceipt(double cash, double card, const QDateTime &when = QDateTime());
    // Hands the newest receipt over to the service with `faults` in force
    // (fault-file rules, "" for none); its order code.
    QString handOver(const QByteArray &faults = QByteArray(), const QString &serial = "PC2024A000001");
    // A day of sales: two handed over, two failed (order refused, payment
    // refused), one pending. Their codes, newest first.
    QStringList storeADay();
    std::unique_ptr<DaySalesDialog> dialog();
    // Clicks SONUÇLARI GETİR and waits for the end of the batch; its summary.
    QString fetchResults(DaySalesDialog &d);
    QList<zelta::store::PaymentResult> storedResults();

    // The dialog's clock: noon of the day the test began, so that no test
    // sees the day change under it.
    QDateTime m_now;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SandboxProcess> m_service;
    std::unique_ptr<zelta::ConsoleSession> m_session;
    QString m_faults;
    QStringList m_messages;
};

void TestDaySales::init()
{
    m_now = QDateTime(QDate::currentDate(), QTime(12, 0));
    m_dir = std::make_unique<QTemporaryDir>();
    m_faults = m_dir->filePath("faults");
    m_messages.clear();
    zelta::gui::setMessageHandler([this](QWidget *, const QString &text) { m_messages << text; });
    const QString settings = zelta::settingsFilePath(m_dir->path());
    for (const auto &[key, value] :
         {std::pair{"Paycell_api_key", SandboxProcess::ApiKey},
          std::pair{"Paycell_secret_key", SandboxProcess::SecretKey},
          std::pair{"Paycell_merchant_id", SandboxProcess::MerchantId}, std::pair{"Paycell_serinosu", "PC2024A000001"}})
        QVERIFY(zelta::settings::writeValue("ayar", QLatin1String(key), QString::fromUtf8(value), settings).ok());
}

void TestDaySales::cleanup()
{
    zelta::gui::setMessageHandler({});
    zelta::gui::setFolderHandler({});
    m_session.reset();
    m_service.reset();
}

void TestDaySales::startService(const QStringList &arguments)
{
    m_service = std::make_unique<SandboxProcess>(QStringList{"--fault-file", m_faults} + arguments);
    QVERIFY(m_service->started());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", m_service->baseAddress(),
                                        zelta::settingsFilePath(m_dir->path()))
                .ok());
    m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    QVERIFY(m_session->authenticate({SandboxProcess::ApiKey, SandboxProcess::SecretKey, SandboxProcess::MerchantId})
                .tokenReceived);
}

void TestDaySales::useService(const QString &baseAddress)
{
    QVERIFY(
        zelta::settings::writeValue("ayar", "Paycell_apiadresi", baseAddress, zelta::settingsFilePath(m_dir->path()))
            .ok());
    const QString token = m_session->token();
    m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    m_session->setToken(token);
}

QString TestDaySales::storeReceipt(double cash, double card, const QDateTime &when)
{
    auto store = zelta::store::Store::open(m_dir->path());
    if (!store)
        return QString();
    const auto code = ReceiptFixture()
                          .at(when.isValid() ? when : m_now)
                          .paymentMethod(card > 0 ? "CC" : "CASH")
                          .cash(cash)
                          .card(card)
                          .appendTo(*store);
    return code ? code->trimmed() : QString();
}

QString TestDaySales::handOver(const QByteArray &faults, const QString &serial)
{
    QFile file(m_faults);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(faults + '\n');
    file.close();
    zelta::handover::SendInputs inputs;
    inputs.serialText = serial;
    const zelta::handover::SendResult r = zelta::handover::sendLastSale(*m_session, inputs);
    QFile::remove(m_faults);
    auto store = zelta::store::Store::open(m_dir->path());
    if (!store)
        return QString();
    const auto receipt = store->receipt(r.receiptId);
    return receipt && receipt->has_value() ? (*receipt)->orderCode.trimmed() : QString();
}

QStringList TestDaySales::storeADay()
{
    const QDate today = m_now.date();
    // Minutes apart, so that the order is the time's; all of them today.
    const auto at = [&today](int minute) { return QDateTime(today, QTime(0, minute, 0)); };
    QStringList codes;
    storeReceipt(100.0, 0.0, at(1));
    codes.prepend(handOver());
    storeReceipt(40.0, 60.5, at(2));
    codes.prepend(handOver());
    storeReceipt(30.0, 0.0, at(3));
    codes.prepend(handOver("POST /v1/orders=400"));
    storeReceipt(0.0, 20.0, at(4));
    codes.prepend(handOver("POST /v1/payment/*=400"));
    codes.prepend(storeReceipt(12.25, 0.0, at(5))); // not handed over yet
    return codes;
}

std::unique_ptr<DaySalesDialog> TestDaySales::dialog()
{
    auto d = std::make_unique<DaySalesDialog>(
        *m_session,
        [] {
            return zelta::paycell::Credentials{SandboxProcess::ApiKey, SandboxProcess::SecretKey,
                                               SandboxProcess::MerchantId};
        },
        nullptr, QDate(), [this] { return m_now; });
    d->show();
    return d;
}

QString TestDaySales::fetchResults(DaySalesDialog &d)
{
    QSignalSpy finished(&d, &DaySalesDialog::fetchFinished);
    QTest::mouseClick(control<QPushButton>(&d, "sonuclarigetir"), Qt::LeftButton);
    if (!d.isFetching())
        return control<QLabel>(&d, "sonuc")->text();
    if (!finished.wait(30000))
        return QStringLiteral("(no end)");
    return finished.first().first().toString();
}

QList<zelta::store::PaymentResult> TestDaySales::storedResults()
{
    QList<zelta::store::PaymentResult> results;
    auto store = zelta::store::Store::open(m_dir->path());
    if (!store)
        return results;
    const auto sales = store->daySales(m_now.date());
    for (const zelta::store::DayReceipt &sale : sales ? *sales : QList<zelta::store::DayReceipt>()) {
        if (sale.result)
            results << *sale.result;
    }
    return results;
}

// Every receipt of the day, newest first, with its amounts and its state in
// the words a manager reads, and the totals by state from the store.
void TestDaySales::dayShowsRowsWordsAndTotals()
{
    startService();
    const QStringList codes = storeADay();
    QVERIFY(!codes.contains(QString()));
    auto d = dialog();

    QCOMPARE(d->model().rowCount(), 5);
    QStringList listed;
    for (int row = 0; row < 5; ++row)
        listed << columnText(*d, row, DaySalesModel::OrderCodeColumn);
    QCOMPARE(listed, codes);
    QCOMPARE(rowTexts(*d, 0).mid(0, 6),
             (QStringList{"00:05:00", codes.at(0), "12,25 TL", "12,25 TL", "0,00 TL", "BEKLİYOR"}));
    QVERIFY2(columnText(*d, 1, DaySalesModel::StateColumn).startsWith("HATA: Ödeme başlatılamadı"),
             qPrintable(columnText(*d, 1, DaySalesModel::StateColumn)));
    QVERIFY2(columnText(*d, 2, DaySalesModel::StateColumn).startsWith("HATA: Sipariş alınmadı"),
             qPrintable(columnText(*d, 2, DaySalesModel::StateColumn)));
    QCOMPARE(rowTexts(*d, 3).mid(2, 4), (QStringList{"100,50 TL", "40,00 TL", "60,50 TL", "GÖNDERİLDİ"}));
    QCOMPARE(columnText(*d, 4, DaySalesModel::StateColumn), QStringLiteral("GÖNDERİLDİ"));
    for (int row = 0; row < 5; ++row)
        QCOMPARE(columnText(*d, row, DaySalesModel::ResultColumn), QString()); // nothing asked yet

    QCOMPARE(control<QLabel>(d.get(), "gonderilen")->text(),
             QStringLiteral("GÖNDERİLEN: 2 SATIŞ, 200,50 TL (NAKİT 140,00 TL, KART 60,50 TL)"));
    // Nothing is known to be paid before the service is asked.
    QCOMPARE(control<QLabel>(d.get(), "odenen")->text(),
             QStringLiteral("ÖDENEN: 0 SATIŞ, 0,00 TL (NAKİT 0,00 TL, KART 0,00 TL)"));
    QCOMPARE(control<QLabel>(d.get(), "hatali")->text(),
             QStringLiteral("HATALI: 2 SATIŞ, 50,00 TL (NAKİT 30,00 TL, KART 20,00 TL)"));
    QCOMPARE(control<QLabel>(d.get(), "bekleyen")->text(),
             QStringLiteral("BEKLEYEN: 1 SATIŞ, 12,25 TL (NAKİT 12,25 TL, KART 0,00 TL)"));
    QCOMPARE(control<QLabel>(d.get(), "tumu")->text(),
             QStringLiteral("TÜM SATIŞLAR: 5 SATIŞ, 262,75 TL (NAKİT 182,25 TL, KART 80,50 TL)"));
    QVERIFY(control<QLabel>(d.get(), "hatali")->property("uyari").toBool());

    // Looking changed nothing: the pending one is still unsent.
    auto store = zelta::store::Store::open(m_dir->path());
    QVERIFY(store);
    const auto unsent = store->newestUnsentReceipt();
    QVERIFY(unsent && unsent->has_value());
    QCOMPARE((*unsent)->orderCode.trimmed(), codes.at(0));
}

// The picker shows an earlier day's receipts only; a day without any says so.
void TestDaySales::earlierDaysByThePicker()
{
    startService();
    const QDate today = m_now.date();
    const QString yesterday = storeReceipt(25.0, 0.0, QDateTime(today.addDays(-1), QTime(23, 59, 59)));
    const QString lastWeek = storeReceipt(7.5, 0.0, QDateTime(today.addDays(-7), QTime(0, 0, 0)));
    const QString now = storeReceipt(10.0, 0.0);
    auto d = dialog();
    auto *picker = control<QDateEdit>(d.get(), "tarih");
    QCOMPARE(picker->date(), today);
    QCOMPARE(d->model().rowCount(), 1);
    QCOMPARE(columnText(*d, 0, DaySalesModel::OrderCodeColumn), now);

    picker->setDate(today.addDays(-1));
    QCOMPARE(d->model().rowCount(), 1);
    QCOMPARE(columnText(*d, 0, DaySalesModel::OrderCodeColumn), yesterday);
    QCOMPARE(columnText(*d, 0, DaySalesModel::TimeColumn), QStringLiteral("23:59:59"));
    QVERIFY(control<QLabel>(d.get(), "bekleyen")->text().startsWith("BEKLEYEN: 1 SATIŞ, 25,00 TL"));

    picker->setDate(today.addDays(-7));
    QCOMPARE(columnText(*d, 0, DaySalesModel::OrderCodeColumn), lastWeek);

    picker->setDate(today.addDays(-3));
    QCOMPARE(d->model().rowCount(), 0);
    QCOMPARE(control<QLabel>(d.get(), "sonuc")->text(), QStringLiteral("BU GÜNE AİT SATIŞ YOK"));
    QVERIFY(control<QLabel>(d.get(), "tumu")->text().startsWith("TÜM SATIŞLAR: 0 SATIŞ, 0,00 TL"));

    picker->setDate(today.addDays(1)); // no day after today
    QCOMPARE(picker->date(), today);
    QTest::mouseClick(control<QPushButton>(d.get(), "bugun"), Qt::LeftButton);
    QCOMPARE(d->model().rowCount(), 1);
}

// Only the sales the service took are asked; each answer fills its cell as
// it comes, is kept in the store and is there again in a new console. An
// answer already kept is not asked again.
void TestDaySales::resultsFillTheColumnAndSurviveARestart()
{
    startService();
    const QStringList codes = storeADay();
    // One more handed over, to a device that is off: its payment waits for
    // ever.
    storeReceipt(40.0, 0.0, QDateTime(m_now.date(), QTime(0, 6, 0)));
    const QString walkedAway = handOver({}, "PC2023B000417");
    auto d = dialog();
    QCOMPARE(columnText(*d, 0, DaySalesModel::OrderCodeColumn), walkedAway);

    const QString summary = fetchResults(*d);
    QCOMPARE(summary, QStringLiteral("4 SATIŞ SORULDU: 2 ÖDENDİ, 1 CİHAZDA BEKLİYOR, 1 BAŞLAMADI"));
    QCOMPARE(m_service->recorded("GET", "/v1/payment/").size(), 4);
    QCOMPARE(control<QProgressBar>(d.get(), "ilerleme")->value(), 4);
    QVERIFY(!control<QProgressBar>(d.get(), "ilerleme")->isVisible());
    QStringList results;
    for (int row = 0; row < d->model().rowCount(); ++row)
        results << columnText(*d, row, DaySalesModel::ResultColumn);
    // The walked-away sale, pending, payment refused (its order is at the
    // service: nothing started), order refused (never asked), the two paid.
    QCOMPARE(results, (QStringList{"CİHAZDA BEKLİYOR", "", "BAŞLAMADI", "", "ÖDENDİ", "ÖDENDİ"}));
    // Paid is what the service says is paid: the walked-away sale was sent,
    // not paid.
    QCOMPARE(control<QLabel>(d.get(), "gonderilen")->text(),
             QStringLiteral("GÖNDERİLEN: 3 SATIŞ, 240,50 TL (NAKİT 180,00 TL, KART 60,50 TL)"));
    QCOMPARE(control<QLabel>(d.get(), "odenen")->text(),
             QStringLiteral("ÖDENEN: 2 SATIŞ, 200,50 TL (NAKİT 140,00 TL, KART 60,50 TL)"));

    // The sale's fields, by name, below the list when it is chosen and in a
    // box on a double click; never the answer's JSON.
    doubleClickResult(*d, 4);
    QCOMPARE(m_messages.size(), 1);
    for (const QString &field :
         {"SİPARİŞ: " + codes.at(3), QStringLiteral("TAHSİLAT SONUCU: ÖDENDİ"),
          QStringLiteral("ÖDENEN TUTAR: 100,50 TL"), QStringLiteral(". ÖDEME: Kart 60,50 TL · ÖDENDİ"),
          QStringLiteral(". ÖDEME: Nakit 40,00 TL · ÖDENDİ")})
        QVERIFY2(m_messages.first().contains(field), qPrintable(field + " in " + m_messages.first()));
    QVERIFY2(!m_messages.first().contains("paid_amount"), qPrintable(m_messages.first()));
    // The service's moment of payment in the list's own form.
    QVERIFY2(QRegularExpression(QStringLiteral(" · ödeme \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"))
                 .match(m_messages.first())
                 .hasMatch(),
             qPrintable(m_messages.first()));
    QCOMPARE(detailShown(*d), m_messages.first());

    // A new console shows them from the store, and asks again only what is
    // not paid yet.
    d.reset();
    m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
    QVERIFY(m_session->authenticate({SandboxProcess::ApiKey, SandboxProcess::SecretKey, SandboxProcess::MerchantId})
                .tokenReceived);
    d = dialog();
    QCOMPARE(columnText(*d, 0, DaySalesModel::ResultColumn), QStringLiteral("CİHAZDA BEKLİYOR"));
    QCOMPARE(columnText(*d, 5, DaySalesModel::ResultColumn), QStringLiteral("ÖDENDİ"));
    QCOMPARE(fetchResults(*d), QStringLiteral("2 SATIŞ SORULDU: 1 CİHAZDA BEKLİYOR, 1 BAŞLAMADI"));
    QCOMPARE(m_service->recorded("GET", "/v1/payment/").size(), 6);
}

void TestDaySales::failedResultRequestsShowAsSuch_data()
{
    QTest::addColumn<QByteArray>("faults"); // of the stand-in service
    QTest::addColumn<bool>("serviceDown");  // its port closed before the request
    QTest::addColumn<QString>("shown");     // the column's text for each sale asked
    QTest::addColumn<QString>("status");    // `durum` stored
    QTest::addColumn<QString>("summary");

    QTest::newRow("service error 503") << QByteArray("GET /v1/payment/*=503") << false << "SERVİS HATASI (503)"
                                       << "503"
                                       << "2 SATIŞ SORULDU: 2 SERVİS HATASI";
    // Not a declined card: the service does not know the order.
    QTest::newRow("unknown order 404") << QByteArray("GET /v1/payment/*=404") << false << "SERVİSTE YOK (404)"
                                       << "404"
                                       << "2 SATIŞ SORULDU: 2 SERVİSTE YOK";
    QTest::newRow("refused 400") << QByteArray("GET /v1/payment/*=400") << false << "REDDEDİLDİ (400)"
                                 << "400"
                                 << "2 SATIŞ SORULDU: 2 REDDEDİLDİ";
    // A sale without an answer is that sale's: the batch goes on.
    QTest::newRow("connection dropped") << QByteArray("GET /v1/payment/*=drop") << false << "CEVAP ALINAMADI"
                                        << "cevapsiz"
                                        << "2 SATIŞ SORULDU: 2 CEVAP ALINAMADI";
    // Both go out at once; a service nobody reaches ends the batch after them.
    QTest::newRow("service down") << QByteArray() << true << "SERVİSE ULAŞILAMADI"
                                  << "gitmedi"
                                  << "2 SATIŞ SORULDU: 2 SERVİSE ULAŞILAMADI (ÖDEME SERVİSİNE ULAŞILAMADI: "
                                     "Hata: cevap alınamadı - sunucu bağlantıyı reddetti)";
}

// A refused or failed request is kept and shown as such, in the list and
// in its whole answer, and is asked again at the next SONUÇLARI GETİR.
void TestDaySales::failedResultRequestsShowAsSuch()
{
    QFETCH(QByteArray, faults);
    QFETCH(bool, serviceDown);
    QFETCH(QString, shown);
    QFETCH(QString, status);
    QFETCH(QString, summary);
    startService();
    storeReceipt(10.0, 0.0, QDateTime(m_now.date(), QTime(0, 1)));
    const QString first = handOver();
    storeReceipt(20.0, 0.0, QDateTime(m_now.date(), QTime(0, 2)));
    const QString second = handOver();
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    if (serviceDown) {
        // A port nobody listens on: the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi",
                                            QStringLiteral("http://127.0.0.1:%1").arg(port),
                                            zelta::settingsFilePath(m_dir->path()))
                    .ok());
        const QString token = m_session->token();
        m_session = std::make_unique<zelta::ConsoleSession>(m_dir->path());
        m_session->setToken(token);
    }
    QFile file(m_faults);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(faults + '\n');
    file.close();

    auto d = dialog();
    QCOMPARE(fetchResults(*d), summary);
    QCOMPARE(control<QLabel>(d.get(), "sonuc")->text(), summary);
    for (int row = 0; row < 2; ++row)
        QCOMPARE(columnText(*d, row, DaySalesModel::ResultColumn), shown);
    const QList<zelta::store::PaymentResult> stored = storedResults();
    QCOMPARE(stored.size(), 2);
    for (const zelta::store::PaymentResult &result : stored) {
        QCOMPARE(result.status, status);
        QVERIFY(result.askedAt.isValid());
    }
    doubleClickResult(*d, 0);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().contains(shown.section(' ', 0, 1)) && m_messages.first().contains(second),
             qPrintable(m_messages.first()));

    if (serviceDown)
        return;
    // Asked again once the service answers.
    QFile::remove(m_faults);
    QCOMPARE(fetchResults(*d), QStringLiteral("2 SATIŞ SORULDU: 2 ÖDENDİ"));
    QCOMPARE(columnText(*d, 0, DaySalesModel::ResultColumn), QStringLiteral("ÖDENDİ"));
}

// A token the service refuses is renewed once with the window's
// credentials; the sales answered 401 are asked again with the new one.
void TestDaySales::refusedTokenIsRenewedOnce()
{
    startService();
    for (int minute = 1; minute <= 4; ++minute) {
        storeReceipt(10.0 * minute, 0.0, QDateTime(m_now.date(), QTime(0, minute)));
        QVERIFY(!handOver().isEmpty());
    }
    m_session->setToken("expired-token");
    auto d = dialog();
    QSignalSpy renewed(d.get(), &DaySalesDialog::tokenRenewed);
    QCOMPARE(fetchResults(*d), QStringLiteral("4 SATIŞ SORULDU: 4 ÖDENDİ"));
    QCOMPARE(renewed.size(), 1);
    QCOMPARE(m_session->token(), renewed.first().first().value<zelta::paycell::AuthResult>().token);
    const QList<QJsonObject> asked = m_service->recorded("GET", "/v1/payment/");
    // The first three went out with the old token (AtOnce), none after the
    // first 401 until the renewal; then every sale with the new token.
    QCOMPARE(asked.size(), 3 + 4);
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(asked.at(i).value("status").toInt(), i < 3 ? 401 : 200);
    QCOMPARE(m_service->recorded("POST", "/v1/auth").size(), 2); // the start's and the renewal
    for (int row = 0; row < 4; ++row)
        QCOMPARE(columnText(*d, row, DaySalesModel::ResultColumn), QStringLiteral("ÖDENDİ"));
}

// VAZGEÇ stops the batch at once: what came in is kept, nothing more is
// asked, and the rest can be asked later.
void TestDaySales::cancelStopsTheBatch()
{
    startService({"--delay", "GET /v1/payment/*=300"});
    for (int minute = 1; minute <= 8; ++minute) {
        storeReceipt(minute, 0.0, QDateTime(m_now.date(), QTime(0, minute)));
        QVERIFY(!handOver().isEmpty());
    }
    auto d = dialog();
    QSignalSpy finished(d.get(), &DaySalesDialog::fetchFinished);
    auto *progress = control<QProgressBar>(d.get(), "ilerleme");
    QTest::mouseClick(control<QPushButton>(d.get(), "sonuclarigetir"), Qt::LeftButton);
    QVERIFY(d->isFetching());
    QVERIFY(progress->isVisible());
    QCOMPARE(progress->maximum(), 8);
    // The window goes on meanwhile: the first answers come in while it paints.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() >= 1, 10000);
    QVERIFY(!control<QPushButton>(d.get(), "sonuclarigetir")->isEnabled());
    QTest::mouseClick(control<QPushButton>(d.get(), "vazgec"), Qt::LeftButton);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!d->isFetching());
    const QString summary = finished.first().first().toString();
    QVERIFY2(summary.contains("VAZGEÇİLDİ"), qPrintable(summary));
    const qsizetype stored = storedResults().size();
    QVERIFY(stored >= 1 && stored < 8);
    QTest::qWait(700); // the abandoned requests' answers would be in by now
    QCOMPARE(storedResults().size(), stored);
    QVERIFY(m_service->recorded("GET", "/v1/payment/").size() < 8);

    QCOMPARE(fetchResults(*d), QStringLiteral("%1 SATIŞ SORULDU: %1 ÖDENDİ").arg(8 - stored));
    QCOMPARE(storedResults().size(), 8);
}

// The shown day as a CSV file a spreadsheet in Turkish opens as columns:
// UTF-8 with a byte-order mark, ";" between fields, decimal commas, the
// totals last.
void TestDaySales::csvHoldsTheRowsAndTotals()
{
    startService();
    const QStringList codes = storeADay();
    auto d = dialog();
    fetchResults(*d);
    QTemporaryDir folder;
    QStringList titles;
    zelta::gui::setFolderHandler([&](QWidget *, const QString &title) {
        titles << title;
        return folder.path();
    });
    QTest::mouseClick(control<QPushButton>(d.get(), "disaaktar"), Qt::LeftButton);
    QCOMPARE(titles.size(), 1);
    const QString path = folder.filePath("gunun-satislari-" + m_now.date().toString("yyyy-MM-dd") + ".csv");
    QCOMPARE(control<QLabel>(d.get(), "sonuc")->text(), "CSV DOSYASI YAZILDI: " + QDir::toNativeSeparators(path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    QCOMPARE(lines.size(), 1 + 5 + 1 + 1 + 5 + 1); // the last line ends too
    const auto fields = [&lines](int i) { return lines.at(i).split(';'); };
    QCOMPARE(fields(0), (QStringList{"Tarih saat", "Sipariş kodu", "Toplam", "Nakit", "Kart", "Gönderim durumu",
                                     "Tahsilat sonucu"}));
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(fields(1 + row).size(), 7);
        QCOMPARE(fields(1 + row).at(1), codes.at(row));
    }
    QCOMPARE(fields(1), (QStringList{m_now.date().toString("dd.MM.yyyy") + " 00:05:00", codes.at(0), "12,25", "12,25",
                                     "0,00", "BEKLİYOR", ""}));
    // The payment result in the list's words.
    QCOMPARE(fields(4).mid(2), (QStringList{"100,50", "40,00", "60,50", "GÖNDERİLDİ", "ÖDENDİ"}));
    QCOMPARE(lines.at(6), QString());
    QCOMPARE(fields(7).mid(1), (QStringList{"Satış sayısı", "Toplam", "Nakit", "Kart"}));
    QCOMPARE(fields(8), (QStringList{"GÖNDERİLEN", "2", "200,50", "140,00", "60,50"}));
    QCOMPARE(fields(9), (QStringList{"ÖDENEN", "2", "200,50", "140,00", "60,50"}));
    QCOMPARE(fields(10), (QStringList{"HATALI", "2", "50,00", "30,00", "20,00"}));
    QCOMPARE(fields(11), (QStringList{"BEKLEYEN", "1", "12,25", "12,25", "0,00"}));
    QCOMPARE(fields(12), (QStringList{"TÜM SATIŞLAR", "5", "262,75", "182,25", "80,50"}));

    // A folder that cannot be written: said on the screen, nothing half-written.
    zelta::gui::setFolderHandler([&](QWidget *, const QString &) { return folder.filePath("yok/yok"); });
    QTest::mouseClick(control<QPushButton>(d.get(), "disaaktar"), Qt::LeftButton);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith("CSV DOSYASI YAZILAMADI"), qPrintable(m_messages.first()));
}

void TestDaySales::openedBesideThePendingSales_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<bool>("uncover");
    QTest::newRow("panel") << QByteArray("gununsatislaributon") << false;
    QTest::newRow("form") << QByteArray("gununsatislari") << true;
}

// The button beside the pending sales opens the day's list, and closing it
// leaves the window as it was.
void TestDaySales::openedBesideThePendingSales()
{
    QFETCH(QByteArray, button);
    QFETCH(bool, uncover);
    startService();
    storeReceipt(10.0, 0.0);
    zelta::gui::PaycellWindow window(m_dir->path(), zelta::startup::RunMode::Normal);
    window.start();
    if (uncover)
        QTest::mouseClick(control<QLabel>(&window, "gizleme"), Qt::LeftButton);
    int rows = -1;
    QSize size;
    auto *poll = new QTimer(&window);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, &window, [&] {
        auto *d = qobject_cast<DaySalesDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        poll->stop();
        rows = d->model().rowCount();
        size = d->size();
        QTest::mouseClick(control<QPushButton>(d, "kapat"), Qt::LeftButton);
    });
    poll->start();
    auto *open = control<QPushButton>(&window, button.constData());
    QVERIFY(open->isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(rows, 1);
    // (The sizes on the tills' screens: busyDayOnTheScreen.)
    QVERIFY(size.width() <= DaySalesDialog::DesignSize.width() && size.height() <= DaySalesDialog::DesignSize.height());
    QVERIFY(!window.hasEnded());
}

void TestDaySales::busyDayOnTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1024x768") << QSize(1024, 768);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

// A busy day on the smallest screens of the tills: the window and its
// controls lie on the screen, the list shows a screenful of rows and the
// totals are readable below it. ZELTA_SCREENSHOTS=<folder> keeps a picture
// (gunun-satislari-<screen>.png).
void TestDaySales::busyDayOnTheScreen()
{
    QFETCH(QSize, screen);
    startService();
    const QDate today = m_now.date();
    storeADay();
    // Forty more through the day, paid, waiting on the device or declined.
    const double amounts[] = {185.0, 42.0, 96.5, 310.75, 58.0, 27.0, 144.9, 73.25};
    for (int i = 0; i < 40; ++i) {
        const double amount = amounts[i % 8];
        storeReceipt(i % 3 == 0 ? 0.0 : amount, i % 3 == 0 ? amount : 0.0,
                     QDateTime(today, QTime(9 + i / 4, i % 4 * 15)));
        QVERIFY(!handOver(i % 13 == 5 ? "POST /v1/orders=400" : "", i % 7 == 2 ? "PC2023B000417" : "PC2024A000001")
                     .isEmpty());
    }
    storeReceipt(64.0, 0.0, QDateTime(today, QTime(21, 40)));
    const QRect available(QPoint(0, 0), QSize(screen.width(), screen.height() - 40));
    const QMargins frame(4, 30, 4, 4);
    auto d = dialog();
    d->fitTo(available, frame);
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    fetchResults(*d);
    QTest::qWait(50); // the layout after the batch (the progress bar put away)
    QVERIFY(available.size().shrunkBy(frame).expandedTo(d->size()) == available.size().shrunkBy(frame));
    QTableView *list = control<QTableView>(d.get(), "satislar");
    QVERIFY(list->rowAt(list->viewport()->height() - 1) >= 10 || list->rowAt(list->viewport()->height() - 1) == -1);
    for (QWidget *w : d->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            continue;
        const QRect onDialog(w->mapTo(d.get(), QPoint(0, 0)), w->size());
        QVERIFY2(d->rect().contains(onDialog), qPrintable(w->objectName()));
    }
    for (const char *total : {"gonderilen", "hatali", "bekleyen", "tumu"}) {
        QLabel *label = control<QLabel>(d.get(), total);
        QVERIFY2(label->width() >= label->sizeHint().width(), total); // not cut
    }
    // A sale whose hand-over failed, chosen: its fields below the list, the
    // whole reason wrapped, on the screen too.
    for (int row = 0; row < d->model().rowCount(); ++row) {
        if (d->model().saleAt(row)->category == zelta::handover::DayCategory::Failed) {
            list->selectRow(row);
            break;
        }
    }
    QVERIFY(detailShown(*d).contains("GÖNDERİM DURUMU: HATA"));
    for (const char *name : {"ayrinti", "tahsilatayrinti"}) {
        auto *detail = control<QPlainTextEdit>(d.get(), name);
        QCOMPARE(detail->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(d->rect().contains(QRect(detail->mapTo(d.get(), QPoint(0, 0)), detail->size())));
    }
    const QPixmap picture = d->grab();
    QCOMPARE(picture.size(), d->size());
    const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(picture.save(QDir(folder).filePath(
            QStringLiteral("gunun-satislari-%1.png").arg(QString::fromUtf8(QTest::currentDataTag())))));
    }
}

// Answers that cannot be used (too large by Content-Length or in chunks, a
// drip, an answer about another order) mark their own sales, each within its
// own bounds, and every later sale is still asked; the whole batch has a
// bound in time too.
void TestDaySales::unusableAnswersDoNotHoldUpTheBatch()
{
    startService();
    QStringList codes; // oldest first
    for (int minute = 1; minute <= 5; ++minute) {
        storeReceipt(10.0 * minute, 0.0, QDateTime(m_now.date(), QTime(0, minute)));
        codes << handOver();
    }
    QVERIFY(!codes.contains(QString()));
    ResultServer hostile;
    hostile.answer(codes.at(0), ResultServer::Kind::HugeByLength);
    hostile.answer(codes.at(1), ResultServer::Kind::HugeByChunks);
    hostile.answer(codes.at(2), ResultServer::Kind::Drip);
    hostile.answer(codes.at(3), ResultServer::Kind::OtherOrder);
    useService(hostile.baseAddress());
    auto d = dialog();
    zelta::handover::FetchLimits limits;
    limits.saleMs = 3000; // the drip's; the client's own time-out is 60 s
    d->setFetchLimits(limits);
    QCOMPARE(
        fetchResults(*d),
        QStringLiteral("5 SATIŞ SORULDU: 1 ÖDENDİ, 1 CEVAP BAŞKA SİPARİŞE AİT, 2 CEVAP ÇOK BÜYÜK, 1 CEVAP ALINAMADI"));
    QStringList shown; // newest first
    for (int row = 0; row < 5; ++row)
        shown << columnText(*d, row, DaySalesModel::ResultColumn);
    QCOMPARE(shown, (QStringList{"ÖDENDİ", "CEVAP BAŞKA SİPARİŞE AİT", "CEVAP ALINAMADI", "CEVAP ÇOK BÜYÜK",
                                 "CEVAP ÇOK BÜYÜK"}));
    // Another order's answer is kept as it came, and counts for nothing.
    const QList<zelta::store::PaymentResult> stored = storedResults(); // newest first
    QCOMPARE(stored.size(), 5);
    QCOMPARE(stored.at(1).status, QStringLiteral("200"));
    QVERIFY(stored.at(1).answer.contains("BASKA-SIPARIS-999"));
    QCOMPARE(stored.at(3).status, QStringLiteral("cokbuyuk"));
    QCOMPARE(control<QLabel>(d.get(), "odenen")->text(),
             QStringLiteral("ÖDENEN: 1 SATIŞ, 50,00 TL (NAKİT 50,00 TL, KART 0,00 TL)"));
    d->findChild<QTableView *>("satislar")->selectRow(1);
    QVERIFY2(detailShown(*d).contains("CEVAPTAKİ SİPARİŞ: BASKA-SIPARIS-999"), qPrintable(detailShown(*d)));

    // Asked again (the paid one not): the drip outlasts the batch's bound,
    // which ends it; the progress said how long it could take.
    limits.saleMs = 60000;
    limits.batchMs = 5000;
    d->setFetchLimits(limits);
    QSignalSpy finished(d.get(), &DaySalesDialog::fetchFinished);
    QTest::mouseClick(control<QPushButton>(d.get(), "sonuclarigetir"), Qt::LeftButton);
    QVERIFY(control<QProgressBar>(d.get(), "ilerleme")->format().contains("EN GEÇ 5 SN"));
    QVERIFY(finished.wait(20000));
    const QString summary = finished.first().first().toString();
    QCOMPARE(summary,
             QStringLiteral("3 SATIŞ SORULDU: 1 CEVAP BAŞKA SİPARİŞE AİT, 2 CEVAP ÇOK BÜYÜK (SÜRE DOLDU: 5 SN; "
                            "1 SATIŞ SORULMADI)"));
    QCOMPARE(hostile.asked().count(codes.at(4)), 1);
}

// The order of SONUÇLARI GETİR: the oldest first, a sale whose last answer
// was of no use after every other; a paid one not at all.
void TestDaySales::salesOfNoUseAreAskedLast()
{
    using zelta::handover::DaySale;
    const auto sale = [](qint64 id, const char *status, const char *answer) {
        DaySale s;
        s.sale.id = id;
        s.sale.orderCode = QString::number(id);
        s.sale.orderKnown = true;
        if (status) {
            zelta::store::PaymentResult result;
            result.receiptId = id;
            result.orderCode = s.sale.orderCode;
            result.status = QLatin1String(status);
            result.answer = QString::fromUtf8(answer).arg(id);
            s.result = result;
        }
        return s;
    };
    // Newest first, as the day is read.
    QList<DaySale> day{
        sale(8, nullptr, ""),
        sale(7, "200", R"({"order_code":"%1","status":"SUCCESS"})"), // paid: not asked
        sale(6, "cokbuyuk", "Hata: cevap çok büyük"),
        sale(5, "200", R"({"order_code":"%1","status":"WAITING"})"),
        sale(4, "200", R"({"order_code":"999","status":"SUCCESS"})"), // another order's
        sale(3, "404", R"({"error":"order not found"})"),
        sale(2, "cevapsiz", "Hata: cevap alınamadı"),
        sale(1, nullptr, ""),
    };
    day[0].sale.orderKnown = false; // never reached the service: not asked
    QList<qint64> order;
    for (const DaySale &s : zelta::handover::salesToAsk(day))
        order << s.sale.id;
    QCOMPARE(order, (QList<qint64>{1, 3, 5, 2, 4, 6}));
}

// A sample receipt is marked as one and kept out of the day's totals.
void TestDaySales::samplesAreMarkedAndLeftOutOfTheTotals()
{
    startService();
    // At the day's first second: the sample, written now, is the newer.
    storeReceipt(30.0, 0.0, QDateTime(m_now.date(), QTime(0, 0)));
    const zelta::handover::SampleSaleResult sample =
        zelta::handover::writeSampleSale(m_dir->path(), true, "PC2024A000001");
    QVERIFY(sample.written);
    auto d = dialog();
    QCOMPARE(d->model().rowCount(), 2);
    QCOMPARE(columnText(*d, 0, DaySalesModel::OrderCodeColumn), sample.orderCode.trimmed());
    QCOMPARE(columnText(*d, 0, DaySalesModel::StateColumn), QStringLiteral("ÖRNEK · BEKLİYOR"));
    QCOMPARE(columnText(*d, 1, DaySalesModel::StateColumn), QStringLiteral("BEKLİYOR"));
    QCOMPARE(control<QLabel>(d.get(), "tumu")->text(),
             QStringLiteral("TÜM SATIŞLAR: 1 SATIŞ, 30,00 TL (NAKİT 30,00 TL, KART 0,00 TL)"));
    QCOMPARE(control<QLabel>(d.get(), "ornekler")->text(), QStringLiteral("ÖRNEK SATIŞLAR: 1 (toplamlara katılmadı)"));
}

// The list follows the store as the panel does: a sale another program
// writes shows without a click, and BUGÜN on today reads the day again; the
// CSV holds the day as it stands when it is written.
void TestDaySales::listFollowsTheStore()
{
    startService();
    storeReceipt(10.0, 0.0, QDateTime(m_now.date(), QTime(0, 1)));
    auto d = dialog();
    QCOMPARE(d->model().rowCount(), 1);
    storeReceipt(20.0, 0.0, QDateTime(m_now.date(), QTime(0, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(d->model().rowCount(), 2, DaySalesDialog::RefreshMs * 3);
    QVERIFY(control<QLabel>(d.get(), "tumu")->text().startsWith("TÜM SATIŞLAR: 2 SATIŞ, 30,00 TL"));

    // BUGÜN at once, without waiting for the look at the files.
    storeReceipt(40.0, 0.0, QDateTime(m_now.date(), QTime(0, 3)));
    QTest::mouseClick(control<QPushButton>(d.get(), "bugun"), Qt::LeftButton);
    QCOMPARE(d->model().rowCount(), 3);

    // DIŞA AKTAR writes the day as it is now.
    storeReceipt(50.0, 0.0, QDateTime(m_now.date(), QTime(0, 4)));
    QTemporaryDir folder;
    zelta::gui::setFolderHandler([&](QWidget *, const QString &) { return folder.path(); });
    QTest::mouseClick(control<QPushButton>(d.get(), "disaaktar"), Qt::LeftButton);
    QFile file(folder.filePath("gunun-satislari-" + m_now.date().toString("yyyy-MM-dd") + ".csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("TÜM SATIŞLAR;4;120,00"));
    QCOMPARE(d->model().rowCount(), 4);
}

// What the service says is shown as plain text: markup in a refusal or a
// status never renders, in the cells, their tooltips or the detail.
void TestDaySales::serviceTextsArePlainText()
{
    startService();
    storeReceipt(10.0, 0.0, QDateTime(m_now.date(), QTime(0, 1)));
    const QString code = handOver();
    QVERIFY(!code.isEmpty());
    auto store = zelta::store::Store::open(m_dir->path());
    QVERIFY(store);
    const auto sales = store->daySales(m_now.date());
    QVERIFY(sales && sales->size() == 1);
    const QString markup = R"(<font size=7 color=green><b>ODEME ALINDI</b></font><img src="/tmp/x.png">)";
    zelta::store::PaymentResult result;
    result.receiptId = sales->first().receipt.id;
    result.orderCode = sales->first().receipt.orderCode;
    result.status = "200";
    result.answer =
        QStringLiteral(R"({"order_code":"%1","status":"%2"})").arg(code, QString(markup).replace('"', "\\\""));
    result.askedAt = m_now;
    QVERIFY(store->writePaymentResult(result));
    auto d = dialog();
    const QModelIndex cell = d->model().index(0, DaySalesModel::ResultColumn);
    const QString shown = cell.data().toString();
    QVERIFY2(shown.startsWith("<font size=7"), qPrintable(shown)); // as it came, cut to the column
    const QString tip = cell.data(Qt::ToolTipRole).toString();
    QVERIFY2(!tip.contains("<font") && !tip.contains("<img") && tip.contains("&lt;font"), qPrintable(tip));
    d->findChild<QTableView *>("satislar")->selectRow(0);
    QVERIFY(detailShown(*d).contains("SERVİSİN DURUMU: <font size=7")); // a plain-text field
}

QTEST_MAIN(TestDaySales)
#include "tst_daysales.moc"
