// The console's boxes as they are drawn, on a till's small screen (1024×768,
// which the test gives the offscreen platform): every line of a question is
// inside its box, its figures large, its default answer HAYIR; a message
// wraps a long text instead of cutting it.
#include "boxwatch.h"
#include "handover/confirmations.h"
#include "handover/handoverplan.h"
#include "messages.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>

using zelta::handover::Confirmation;
using zelta::handover::HandoverAction;
using zelta::handover::HandoverState;
using zelta::testing::textOverflow;
using zelta::testing::whenBoxOpens;
// This lets Confirmation serve as a data column type and be fetched with QFETCH.
Q_DECLARE_METATYPE(zelta::handover::Confirmation)

class TestMessageBoxes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyLineInsideTheBox_data();
    void everyLineInsideTheBox();

private:
    // This window is the parent of every box, and each box must carry its title.
    QWidget m_window;
};

void TestMessageBoxes::initTestCase()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // This checks that the screen configuration main passes to the offscreen platform took effect
    // before any box is measured.
    QCOMPARE(screen->geometry().size(), QSize(1024, 768));
    m_window.setWindowTitle(QStringLiteral("ZOROZUVA PAYCELL ENTEGRSYON"));
    m_window.resize(1000, 600);
    m_window.show();
    QTest::qWait(50); // (offscreen under Wine tells no exposure)
}

void TestMessageBoxes::everyLineInsideTheBox_data()
{
    QTest::addColumn<Confirmation>("question"); // an empty lead: a message of the figures' text
    QTest::addColumn<QStringList>("shown");     // texts that must be in the box

    // Each row is built with planHandover on a receipt and a handover state, then turned into the
    // question by planConfirmation with the given code.
    zelta::store::StoredReceipt sale;
    sale.id = 1;
    sale.orderCode = QStringLiteral("20261213101500");
    sale.orderDate = QDateTime(QDate(2026, 12, 13), QTime(10, 15));
    sale.total = 100.0;
    sale.cash = 40.0;
    sale.card = 60.0;
    QTest::newRow("pending sale, send") << planConfirmation(planHandover(HandoverAction::Send, sale, HandoverState()),
                                                            QStringLiteral("PC2024A000001"))
                                        << QStringList{"Kart: 60,00 TL", "Nakit 40,00 TL cihazda başlatılacak",
                                                       "Kart 60,00 TL cihazda başlatılacak"};

    // The long amounts and order code push the labels toward the box's width, and the box must
    // wrap them rather than cut them.
    zelta::store::StoredReceipt large = sale;
    large.orderCode = QStringLiteral("SIPARIS-2026-12-13-MASA-14-ADISYON-000000000000000123456789");
    large.total = 987654321.99;
    large.cash = 123456789.11;
    large.card = 864197532.88;
    HandoverState known;
    known.order = HandoverState::Order::Accepted;
    // Marking this payment part as Unknown, in an accepted order, is what brings the warning about
    // the device into the box.
    known.payments[1].state = HandoverState::Payment::Unknown;
    QTest::newRow("pending sale, long amounts and order code, may be on the device")
        << planConfirmation(planHandover(HandoverAction::PaymentOnly, large, known),
                            QStringLiteral("PC2024A000001-SUBE-KADIKOY-KASA-3"))
        << QStringList{"Kart: 864.197.532,88 TL", "Nakit 123.456.789,11 TL", "ÖDEME CİHAZA ULAŞMIŞ OLABİLİR",
                       "Cihazın ekranına bakınız"};

    HandoverState paid = known;
    // With both payment parts Started, the payment screen and Send rows have nothing left to send.
    paid.payments = {HandoverState::Part{HandoverState::Payment::Started, {}, {}, {}},
                     HandoverState::Part{HandoverState::Payment::Started, {}, {}, {}}};
    QTest::newRow("payment screen of a paid sale")
        << planConfirmation(planHandover(HandoverAction::PaymentScreen, sale, paid), QStringLiteral("PC2024A000001"))
        << QStringList{"BU SATIŞIN ÖDEMESİ CİHAZDA BAŞLATILDI", "ikinci bir ödeme"};
    QTest::newRow("nothing may go out") << planConfirmation(planHandover(HandoverAction::Send, sale, paid),
                                                            QStringLiteral("PC2024A000001"))
                                        << QStringList{"hiçbir istek gönderilmeyecek", "Gönderilecek bir şey yok"};

    Confirmation message;
    message.lead = QStringLiteral("GÜNCELLEME PROGRAMI BAŞLATILAMADI: C:\\Zelta\\Paycell\\alt klasör\\"
                                  "cok-uzun-bir-klasor-adi-olan-bir-kurulumun-icindeki\\guncelle-zelta.exe");
    // An empty question makes the row a plain message, shown with showMessage and closed with its
    // tamam button.
    message.question.clear();
    QTest::newRow("a message with a long path") << message << QStringList{"guncelle-zelta.exe"};
}

void TestMessageBoxes::everyLineInsideTheBox()
{
    QFETCH(Confirmation, question);
    QFETCH(QStringList, shown);
    const bool isMessage = question.question.isEmpty();
    QString problems;
    QStringList texts;
    bool inspected = false;
    // The inspection callback is registered before the blocking call that opens the box. The
    // object name passed with it is the button used to answer, tamam for a message and hayir for a
    // question.
    whenBoxOpens(
        [&](QDialog *box) {
            inspected = true;
            const QRect screen = box->screen()->availableGeometry();
            // frameGeometry includes the window frame, so the whole box must fit in the screen's
            // available area.
            if (!screen.contains(box->frameGeometry()))
                problems += QStringLiteral("box %1 is off the screen\n").arg(qPrintable(QString::number(box->width())));
            // A failed QCOMPARE here returns only from the callback, and the failure is still
            // recorded against the row.
            QCOMPARE(box->windowTitle(), m_window.windowTitle());
            const QList<QLabel *> labels = box->findChildren<QLabel *>();
            for (const QLabel *label : labels) {
                texts << label->text();
                // The label's rectangle is mapped into the box's coordinates and must lie entirely
                // within the box.
                if (!box->rect().contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size())))
                    problems += QStringLiteral("%1 lies outside the box\n").arg(label->text());
                // textOverflow returns a description when the label's text does not fit, and an
                // empty string when it does.
                if (const QString overflow = textOverflow(label); !overflow.isEmpty())
                    problems += overflow + QLatin1Char('\n');
                // Labels named "rakam" must be at least 14 points and bold.
                if (label->objectName() == QLatin1String("rakam")
                    && (label->font().pointSizeF() < 14 || !label->font().bold()))
                    problems += QStringLiteral("%1 is not large\n").arg(label->text());
            }
            // ZELTA_SCREENSHOTS=<folder> keeps a picture of each box.
            if (const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS"); !folder.isEmpty()) {
                QDir().mkpath(folder);
                // The file name comes from the row's data tag with spaces turned into dashes, so
                // each row gets its own picture.
                box->grab().save(QDir(folder).filePath(
                    QStringLiteral("kutu-%1.png").arg(QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-'))));
            }
            // HAYIR answers Enter, and stands at the right with EVET (when
            // offered) left of it, in every box.
            const auto *no = box->findChild<QPushButton *>(QStringLiteral("hayir"));
            const auto *yes = box->findChild<QPushButton *>(QStringLiteral("evet"));
            // Message boxes skip the button checks. Questions must have buttons named hayir and
            // evet, since both are dereferenced here.
            if (!isMessage && !no->isDefault())
                problems += QStringLiteral("HAYIR is not the default\n");
            // EVET must be visible exactly when the question can be confirmed, and it must stand
            // to the left of HAYIR.
            if (!isMessage && (yes->isVisible() != question.canConfirm || yes->x() >= no->x()))
                problems += QStringLiteral("EVET is not left of HAYIR, or offered for an empty plan\n");
            // The warning label is optional, but when present its text colour must have a red
            // component of at least 150.
            if (const auto *warning = box->findChild<QLabel *>(QStringLiteral("uyarimetni"));
                warning && warning->palette().color(QPalette::WindowText).red() < 150)
                problems += QStringLiteral("the warning is not red\n");
        },
        isMessage ? QStringLiteral("tamam") : QStringLiteral("hayir"));
    // confirm must return false, since the box is answered with HAYIR.
    if (isMessage)
        zelta::gui::showMessage(&m_window, question.lead);
    else
        QVERIFY(!zelta::gui::confirm(&m_window, question));
    // This fails the row if no box ever opened and the callback never ran.
    QVERIFY(inspected);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    // The shown texts only need to occur within the labels' joined text, while each figure must be
    // the exact text of one label.
    for (const QString &text : shown)
        QVERIFY2(texts.join(QLatin1Char('\n')).contains(text), qPrintable(texts.join(QLatin1Char('\n'))));
    // Every figure on a line of its own.
    for (const QString &figure : question.figures)
        QVERIFY2(texts.contains(figure), qPrintable(figure));
}

// The platform is given on the application's command line: Wine hands no
// QT_ variable of the environment on to a Windows program.
int main(int argc, char *argv[])
{
    // In the current folder, named without a drive: the platform's options
    // are separated by colons.
    QTemporaryFile screen(QStringLiteral("tst_messageboxes-XXXXXX.json"));
    if (!screen.open())
        return 1;
    // The offscreen platform reads this screen list: one 1024×768 screen at 96 dpi and scale 1,
    // which initTestCase then checks.
    screen.write(R"({"screens": [{"name": "till", "x": 0, "y": 0, "width": 1024, "height": 768,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screen.close();
    QByteArray platform =
        "offscreen:configfile=" + QFile::encodeName(QDir::current().relativeFilePath(screen.fileName()));
    QByteArray option = "-platform";
    // Qt's own arguments are argv[0], -platform and its value, and the array ends with a null
    // pointer. The byte arrays stay alive as long as the application that holds pointers into
    // them.
    std::vector<char *> arguments{argv[0], option.data(), platform.data()};
    // The count is taken before the null pointer is added, so it covers only the three real
    // arguments.
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(count, arguments.data());
    TestMessageBoxes test;
    // The program's own arguments go to qExec, so the usual test options still apply.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_messageboxes.moc"
