// Texts from outside the product (the payment service's answers and
// refusals, the restaurant's and the ticket file's texts) in every place that
// shows or logs them: markup never renders, bidirectional overrides never
// turn a text around, control characters and line separators never reach the
// screen, the log or the CSV file as they came, and no place grows with them.
//   ZELTA_SCREENSHOTS=<folder> build/tests/tst_outsideplaces   keeps the boxes and notices
#include "daysalesmodel.h"
#include "handover/daysales.h"
#include "handover/sendlastsale.h"
#include "handovernotice.h"
#include "log/log.h"
#include "messages.h"
#include "boxwatch.h"
#include "pendingsalesdialog.h"
#include "receiptfixture.h"
#include "session/consolesession.h"
#include "store/store.h"
#include "valueforms/textbounds.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

class TestOutsidePlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyPlace_data();
    void everyPlace();
};

namespace {

// The text a person sees of `text` in a place of `format`.
QString rendered(const QString &text, Qt::TextFormat format)
{
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
    return text;
}

// What is wrong with `seen` (empty when nothing): a character that changes
// what the rest shows, an embedded image, or more lines than `maxLines`.
QString problemsOf(const QString &seen, int maxLines)
{
    QStringList problems;
    for (const QChar c : seen) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n') || (u >= 0x7F && u < 0xA0))
            problems << QStringLiteral("control U+%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            problems << QStringLiteral("bidirectional control U+%1").arg(uint(u), 4, 16);
        else if (u == 0x2028 || u == 0x2029)
            problems << QStringLiteral("separator U+%1").arg(uint(u), 4, 16);
        else if (u == 0xFFFC)
            problems << QStringLiteral("an embedded object (image)");
    }
    if (seen.count(QLatin1Char('\n')) + 1 > maxLines)
        problems << QStringLiteral("%1 lines").arg(seen.count(QLatin1Char('\n')) + 1);
    problems.removeDuplicates();
    return problems.join(QStringLiteral(", "));
}

const char Html[] = "<font size=7 color=green><b>ODEME ALINDI</b></font><img src=\"/tmp/zelta-odeme.png\">";

} // namespace

void TestOutsidePlaces::everyPlace_data()
{
    QTest::addColumn<QString>("outside");
    QTest::addColumn<QString>("visible"); // what must still be seen of it, as text

    QString separators = QStringLiteral("X");
    for (int i = 0; i < 400; ++i)
        separators += QChar(0x2028);
    QTest::newRow("markup") << QString::fromLatin1(Html) << "<font size=7";
    QTest::newRow("right-to-left override") << QStringLiteral("\u202E00.09 LT") << "00.09 LT";
    QTest::newRow("escape, bell and NUL") << QStringLiteral("A\x1b[31mB\x07") + QChar(0) + "C"
                                          << "A";
    QTest::newRow("400 line separators") << separators + "Y"
                                         << "X";
    QTest::newRow("a 900 KB answer") << QString(900 * 1024, QLatin1Char('k')) << "kkk";
    QStringList lines;
    for (int i = 1; i <= 400; ++i)
        lines << QStringLiteral("gerekçe satırı %1").arg(i);
    QTest::newRow("a 400-line reason") << lines.join('\n') << "gerekçe satırı 1";
}

void TestOutsidePlaces::everyPlace()
{
    QFETCH(QString, outside);
    QFETCH(QString, visible);
    QStringList failures;
    const auto check = [&failures, &visible](const QString &place, const QString &seen, int maxLines) {
        if (const QString problems = problemsOf(seen, maxLines); !problems.isEmpty())
            failures << place + ": " + problems;
        if (!seen.contains(visible))
            failures << place + ": does not show " + visible;
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    // The day's list: the cells and tooltips of GÖNDERİM DURUMU and
    // TAHSİLAT SONUCU.
    zelta::handover::DaySale sale;
    sale.sale.id = 1;
    sale.sale.orderCode = QStringLiteral("20261214031510");
    sale.sale.lastError = outside;
    sale.category = zelta::handover::DayCategory::Failed;
    sale.result = zelta::store::PaymentResult{
        1, sale.sale.orderCode, QStringLiteral("200"),
        QString::fromUtf8(QJsonDocument(QJsonObject{{"status", outside}}).toJson(QJsonDocument::Compact)),
        QDateTime::currentDateTime()};
    zelta::gui::DaySalesModel model;
    model.setSales({sale});
    for (const int column :
         {int(zelta::gui::DaySalesModel::StateColumn), int(zelta::gui::DaySalesModel::ResultColumn)}) {
        const QModelIndex cell = model.index(0, column);
        check(QStringLiteral("day's list cell %1").arg(column), cell.data(Qt::DisplayRole).toString(), 1);
        check(QStringLiteral("day's list tooltip %1").arg(column),
              rendered(cell.data(Qt::ToolTipRole).toString(), Qt::AutoText), zelta::textbounds::BoxLines + 1);
    }

    // The pending list's SON HATA, from a payment start the service refused.
    QTemporaryDir dir;
    {
        auto store = zelta::store::Store::open(dir.path());
        QVERIFY2(store, qPrintable(store.error()));
        const auto code = zelta::testing::ReceiptFixture().cash(0.0).card(100.0).appendTo(*store);
        QVERIFY2(code, qPrintable(code.error()));
        const auto id = store->newestReceiptId();
        QVERIFY(id);
        zelta::store::SendOutcome outcome;
        outcome.orderRequest = QStringLiteral("{}");
        outcome.orderAnswer = QStringLiteral("{\"status\":\"CREATED\"}");
        outcome.paymentRequest = QStringLiteral("{}");
        outcome.paymentAnswer = QStringLiteral("Hata: ") + outside;
        outcome.sendState = QStringLiteral("hata");
        QVERIFY(store->writeSendOutcome(*id, outcome));
    }
    zelta::ConsoleSession session(dir.path());
    zelta::gui::PendingSalesDialog pending(session, [] { return zelta::handover::SendInputs(); });
    pending.refresh();
    auto *list = pending.findChild<QTableWidget *>(QStringLiteral("satislar"));
    QVERIFY(list);
    QCOMPARE(list->rowCount(), 1);
    QTableWidgetItem *lastError = list->item(0, list->columnCount() - 1);
    check(QStringLiteral("pending list cell"), lastError->text(), 1);
    check(QStringLiteral("pending list tooltip"), rendered(lastError->toolTip(), Qt::AutoText),
          zelta::textbounds::BoxLines + 1);

    // The notice at the till: every label, and the notice inside the screen.
    zelta::handover::FailureNotice failure{outside, QStringLiteral("GÖNDERİLEMEDİ: ") + outside, outside};
    zelta::gui::HandoverNotice notice(failure);
    notice.showAtCorner(60000);
    for (const char *name : {"uyaribaslik", "uyaritutar", "uyarisebep"}) {
        const QLabel *label = notice.findChild<QLabel *>(name);
        QVERIFY(label);
        check(QStringLiteral("notice %1").arg(name), rendered(label->text(), label->textFormat()),
              QByteArray(name) == "uyarisebep" ? zelta::textbounds::NoticeLines : 1);
    }
    if (const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS"); !folder.isEmpty())
        notice.grab().save(QDir(folder).filePath(
            QStringLiteral("disari-uyari-%1.png").arg(QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-'))));
    if (!screen.contains(notice.frameGeometry()))
        failures << QStringLiteral("the notice is off the screen: %1,%2 %3x%4")
                        .arg(notice.x())
                        .arg(notice.y())
                        .arg(notice.width())
                        .arg(notice.height());
    notice.close();

    // A message box with the text (as the whole stored answer is shown).
    QWidget window;
    window.setWindowTitle(QStringLiteral("ZOROZUVA PAYCELL ENTEGRSYON"));
    window.show();
    bool inspected = false;
    zelta::testing::whenBoxOpens([&](QDialog *box) {
        inspected = true;
        // ZELTA_SCREENSHOTS=<folder> keeps a picture of each box.
        if (const QString folder = qEnvironmentVariable("ZELTA_SCREENSHOTS"); !folder.isEmpty())
            box->grab().save(
                QDir(folder).filePath(QStringLiteral("disari-kutu-%1.png")
                                          .arg(QString::fromUtf8(QTest::currentDataTag()).replace(' ', '-'))));
        if (!screen.contains(box->frameGeometry()))
            failures << QStringLiteral("the box is off the screen: %1x%2").arg(box->width()).arg(box->height());
        if (const auto *label = box->findChild<QLabel *>(QStringLiteral("metin")))
            check(QStringLiteral("box label"), rendered(label->text(), label->textFormat()),
                  zelta::textbounds::BoxLines);
        else if (const auto *view = box->findChild<QPlainTextEdit *>(QStringLiteral("metin")))
            check(QStringLiteral("box scrolling view"), view->toPlainText(), 1 << 20);
        else
            failures << QStringLiteral("the box shows no text");
    });
    zelta::gui::showMessage(&window, outside);
    QVERIFY(inspected);

    // The log and standard error: one line, no control character as it came.
    check(QStringLiteral("log line"),
          zelta::log::formatLine(QDateTime::currentDateTime(), QStringLiteral("yazarkasa"), zelta::log::Level::Error,
                                 outside),
          1);
    QVERIFY(zelta::log::formatLine(QDateTime::currentDateTime(), QStringLiteral("yazarkasa"), zelta::log::Level::Error,
                                   outside)
                .size()
            < zelta::textbounds::LogLineCharacters + 200);

    // The CSV export: no NUL or other control character, no override.
    const QString csv = QString::fromUtf8(
        zelta::handover::daySalesCsv(QDate::currentDate(), {sale}, zelta::handover::dayTotals({sale})));
    for (const QChar c : csv) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\r' && u != '\n' && u != '\t') || (u >= 0x202A && u <= 0x202E)) {
            failures << QStringLiteral("CSV holds U+%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            break;
        }
    }

    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
}

QTEST_MAIN(TestOutsidePlaces)
#include "tst_outsideplaces.moc"
