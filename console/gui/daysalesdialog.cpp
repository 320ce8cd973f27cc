/*
 * Shows one day's sales from the local store in a table, with totals and per-sale detail, and can
 * ask the payment service for the payment results of that day's sales in a batch. showDay is the
 * path that reads the day: it rereads the store, refills the model, redraws the totals and
 * reselects the receipt that was current. A timer rereads when the store's files change, but not
 * while a batch runs; during a batch, the answered signal updates rows one at a time. m_fetch is
 * set only from the start of a batch until fetchDone, and setFetching locks the date and the fetch
 * button for that time.
 */
#include "daysalesdialog.h"

#include "folderaccess.h"
#include "handover/daysales.h"
#include "log/log.h"
#include "messages.h"
#include "session/consolesession.h"
#include "ui_gununsatislari.h"

#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>

namespace zelta::gui {
namespace {

// The widest text a column shows, for its width: measuring every row
// (ResizeToContents) would read the whole day to lay out the first screen.
constexpr const char *WidestText[DaySalesModel::ColumnCount] = {
    "00:00:00",
    "20261213101502",
    "99.999,99 TL",
    "99.999,99 TL",
    "99.999,99 TL",
    "GÖNDERİLDİ: Ödeme başlatılamadı (1. ödeme)",
    "",
};

// The property is changed only when it differs. Unpolish and polish then make the style apply
// again to the new value.
void warnIf(QWidget *label, bool warn)
{
    if (label->property("uyari").toBool() == warn)
        return;
    label->setProperty("uyari", warn);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

} // namespace

DaySalesDialog::DaySalesDialog(ConsoleSession &session, std::function<paycell::Credentials()> credentials,
                               QWidget *parent, const QDate &day, startup::Clock clock)
    : QDialog(parent)
    , ui(std::make_unique<Ui::gununsatislari>())
    , m_session(session)
    , m_credentials(std::move(credentials))
    , m_model(new DaySalesModel(this))
    , m_clock(std::move(clock))
    , m_storeWatch(session.appFolder())
{
    ui->setupUi(this);
    ui->satislar->setModel(m_model);
    QHeaderView *header = ui->satislar->horizontalHeader();
    const QFontMetrics metrics(ui->satislar->font());
    // Columns before ResultColumn get the width of their WidestText plus 24 pixels. The result
    // column is not sized here.
    for (int column = 0; column < DaySalesModel::ResultColumn; ++column)
        header->resizeSection(column, metrics.horizontalAdvance(QString::fromUtf8(WidestText[column])) + 24);
    // The state column can still be dragged wider by hand.
    header->setSectionResizeMode(DaySalesModel::StateColumn, QHeaderView::Interactive);
    QHeaderView *rows = ui->satislar->verticalHeader();
    // Rows have a fixed height of text height plus 8, so rows are not measured one by one.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(metrics.height() + 8);

    const QDate today = m_clock().date();
    // An invalid day, or one after today, opens on today. The picker's maximum also keeps the user
    // from moving past today.
    const QDate first = day.isValid() && day <= today ? day : today;
    ui->tarih->setMaximumDate(today);
    ui->tarih->setDate(first);
    setFetching(false);

    // Connected after the first setDate, so that call reads nothing. The showDay at the end reads
    // the day once.
    connect(ui->tarih, &QDateEdit::dateChanged, this, &DaySalesDialog::showDay);
    // On today already, BUGÜN reads the day again.
    connect(ui->bugun, &QPushButton::clicked, this, [this] { showDay(m_clock().date()); });
    connect(ui->sonuclarigetir, &QPushButton::clicked, this, &DaySalesDialog::fetchResults);
    // This only asks a running batch to cancel; m_fetch is cleared in fetchDone, not here.
    connect(ui->vazgec, &QPushButton::clicked, this, [this] {
        if (m_fetch)
            m_fetch->cancel();
    });
    connect(ui->disaaktar, &QPushButton::clicked, this, &DaySalesDialog::exportCsv);
    connect(ui->kapat, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->satislar, &QTableView::doubleClicked, this, &DaySalesDialog::showFullResult);
    connect(ui->satislar->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { showDetail(current.row()); });
    // What another console or the exporter writes shows as the panel shows
    // it: the files are looked at every RefreshMs, the store read when they
    // changed.
    auto *refresh = new QTimer(this);
    connect(refresh, &QTimer::timeout, this, &DaySalesDialog::refreshIfChanged);
    refresh->start(RefreshMs);
    auto *countdown = new QTimer(this);
    connect(countdown, &QTimer::timeout, this, &DaySalesDialog::showProgress);
    // Redraws the remaining time once a second. showProgress returns at once when no batch runs.
    countdown->start(1000);
    showDay(first);
}

DaySalesDialog::~DaySalesDialog() = default;

void DaySalesDialog::fitTo(const QRect &available, const QMargins &frame)
{
    // The room is the available area minus the window frame. The dialog takes DesignSize, cut down
    // to the room, and is centred in what is left. For example, a room 200 wider and 100 taller
    // than DesignSize places it 100 right of and 50 below the room's top-left.
    const QSize room = available.size().shrunkBy(frame);
    const QSize client = DesignSize.boundedTo(room);
    resize(client);
    const QSize spare = room - client;
    move(available.topLeft() + QPoint(spare.width() / 2, spare.height() / 2));
}

QDate DaySalesDialog::day() const
{
    return ui->tarih->date();
}

void DaySalesDialog::showDay(const QDate &day)
{
    if (ui->tarih->date() != day)
        ui->tarih->setDate(day); // comes back here through dateChanged
    if (m_fetch)                 // the batch belongs to the day it was started for
        m_fetch->cancel();
    ui->baslik->setText(QStringLiteral("GÜNÜN SATIŞLARI: ")
                        + QLocale(QLocale::Turkish).toString(day, "d MMMM yyyy dddd"));
    m_storeWatch.changed(); // what is read now is what is shown
    const Result<handover::DayReading> read = handover::readDay(m_session.appFolder(), day);
    // Taken before setSales replaces the rows, so the same receipt can be selected again after the
    // reread.
    const qint64 selected = selectedReceipt();
    // An empty day in a folder this account cannot write may be sales that
    // were never kept: the list says so, naming the folder and the right.
    const std::optional<QString> unwritable = folderaccess::writeProblem(m_session.appFolder());
    // On a read failure the table is emptied. The message shows the folder's write problem if
    // there is one, or else a store error; the details go to the log.
    if (!read) {
        log::error(QStringLiteral("Günün satışları okunamadı: ") + read.error());
        m_model->setSales({});
        ui->sonuc->setText(unwritable ? *unwritable : QStringLiteral("Hata: yerel veritabanı okunamadı"));
    } else {
        m_model->setSales(read->sales);
        // The write problem takes precedence over the empty-day text. An empty string clears an
        // earlier message.
        ui->sonuc->setText(unwritable              ? *unwritable
                           : read->sales.isEmpty() ? QStringLiteral("BU GÜNE AİT SATIŞ YOK")
                                                   : QString());
    }
    showTotals();
    // When no row has that id, selectReceipt shows the prompt in the detail box.
    selectReceipt(selected);
    // Export stays disabled while the day cannot be read.
    ui->disaaktar->setEnabled(read.ok());
}

void DaySalesDialog::showTotals()
{
    // m_totals is kept because exportCsv writes these same totals.
    m_totals = handover::dayTotals(m_model->sales());
    const QList<handover::TotalRow> rows = handover::totalRows(m_totals);
    QLabel *labels[] = {ui->gonderilen, ui->odenen, ui->hatali, ui->bekleyen, ui->tumu};
    // Label i shows row i. The loop runs over the rows, so a label with no row keeps its text.
    for (int i = 0; i < rows.size(); ++i)
        labels[i]->setText(handover::totalText(rows.at(i)));
    ui->ornekler->setText(m_totals.samples == 0
                              ? QString()
                              : QStringLiteral("ÖRNEK SATIŞLAR: %1 (toplamlara katılmadı)").arg(m_totals.samples));
    // The failed and pending labels are marked only while their counts are above zero.
    warnIf(ui->hatali, m_totals.failed.count > 0);
    warnIf(ui->bekleyen, m_totals.pending.count > 0);
}

qint64 DaySalesDialog::selectedReceipt() const
{
    const handover::DaySale *sale = m_model->saleAt(ui->satislar->currentIndex().row());
    // With no current row, or a row saleAt gives no sale for, the result is 0.
    return sale ? sale->sale.id : 0;
}

void DaySalesDialog::selectReceipt(qint64 receiptId)
{
    // A linear search by receipt id. Setting the current index lets currentRowChanged show that
    // sale's detail.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->saleAt(row)->sale.id == receiptId) {
            ui->satislar->setCurrentIndex(m_model->index(row, 0));
            return;
        }
    }
    showDetail(-1);
}

void DaySalesDialog::showDetail(int row)
{
    // A row with no sale, such as -1, shows the prompt and empties the payment detail.
    const handover::DaySale *sale = m_model->saleAt(row);
    ui->ayrinti->setPlainText(sale ? handover::detailText(handover::handoverDetail(*sale))
                                   : QStringLiteral("Ayrıntısı için bir satışa dokununuz."));
    ui->tahsilatayrinti->setPlainText(sale ? handover::detailText(handover::paymentDetail(*sale)) : QString());
}

// changed() reports whether the store's files differ from the state last taken in, so each change
// causes one reread.
void DaySalesDialog::refreshIfChanged()
{
    // (A batch under way shows its answers itself; the rest comes after it.)
    if (m_fetch || !m_storeWatch.changed())
        return;
    const QString said = ui->sonuc->text(); // a batch's summary, an export's file: still true
    // The manager reading the afternoon stays there while the evening's sales come.
    QScrollBar *scroll = ui->satislar->verticalScrollBar();
    // Saved before showDay refills the model, and put back after it.
    const int at = scroll->value();
    showDay(day());
    scroll->setValue(at);
    // showDay empties sonuc for a readable day that has sales. The earlier message is then
    // restored, but a warning that showDay set is kept.
    if (ui->sonuc->text().isEmpty())
        ui->sonuc->setText(said);
}

// While fetching, the day cannot change and a second batch cannot start.
void DaySalesDialog::setFetching(bool fetching)
{
    ui->ilerleme->setVisible(fetching);
    ui->vazgec->setVisible(fetching);
    ui->sonuclarigetir->setEnabled(!fetching);
    ui->tarih->setEnabled(!fetching);
    ui->bugun->setEnabled(!fetching);
}

void DaySalesDialog::fetchResults()
{
    // Only one batch at a time.
    if (m_fetch)
        return;
    // prepare uses the credentials as they are now and m_fetchLimits. It either fails on the store
    // or gives a batch, which may have nothing to ask.
    auto prepared = handover::PaymentResultFetch::prepare(m_session, m_credentials(), day(), m_fetchLimits);
    if (!prepared) {
        log::error(QStringLiteral("Tahsilat sonuçları için satışlar okunamadı: ") + prepared.error());
        ui->sonuc->setText(QStringLiteral("Hata: yerel veritabanı okunamadı"));
        return;
    }
    // With nothing to ask, no batch is kept and the controls stay as they are.
    if ((*prepared)->total() == 0) {
        ui->sonuc->setText(QStringLiteral("SONUCU SORULACAK SATIŞ YOK"));
        return;
    }
    // From here until fetchDone, m_fetch owns the batch; its presence also holds back the timer's
    // rereads.
    m_fetch = std::move(prepared).value();
    // Each answer updates its row in place and recomputes the totals. It refreshes the detail only
    // if that receipt is selected, and advances the progress by one.
    connect(m_fetch.get(), &handover::PaymentResultFetch::answered, this, [this](const handover::ResultStep &step) {
        m_model->setResult(step.receiptId, step.result);
        showTotals();
        if (selectedReceipt() == step.receiptId)
            showDetail(ui->satislar->currentIndex().row());
        ui->ilerleme->setValue(ui->ilerleme->value() + 1);
    });
    connect(m_fetch.get(), &handover::PaymentResultFetch::tokenRenewed, this, &DaySalesDialog::tokenRenewed);
    connect(m_fetch.get(), &handover::PaymentResultFetch::finished, this, &DaySalesDialog::fetchDone);
    // The range is the number of sales to ask, so the bar reads as answered out of total.
    ui->ilerleme->setRange(0, int(m_fetch->total()));
    ui->ilerleme->setValue(0);
    ui->ilerleme->setTextVisible(true);
    ui->sonuc->setText(QStringLiteral("%1 SATIŞIN TAHSİLAT SONUCU SORULUYOR…").arg(m_fetch->total()));
    setFetching(true);
    ui->vazgec->setFocus();
    // Started only after its signals are connected, so answers emitted during run() still reach
    // the dialog.
    m_fetch->run();
    // Sets the time text at once, instead of after the first countdown tick.
    showProgress();
}

// The progress says how far the batch is and how long it may still take.
void DaySalesDialog::showProgress()
{
    if (!m_fetch || !m_fetch->isRunning())
        return;
    // Rounds the remaining milliseconds up to whole seconds: 1 ms shows 1, 1000 ms shows 1, and
    // 1001 ms shows 2.
    const qint64 seconds = (m_fetch->remainingMs() + 999) / 1000;
    ui->ilerleme->setFormat(QStringLiteral("%v / %m SATIŞ · EN GEÇ %1 SN").arg(seconds));
}

void DaySalesDialog::fetchDone(const QString &summary)
{
    // (Called from inside the batch: it goes once the call has returned.)
    if (m_fetch)
        m_fetch.release()->deleteLater();
    // The controls are released and the summary is shown before fetchFinished goes out.
    setFetching(false);
    // Takes in the store's present state, so the timer does not reread the rows the batch has
    // already updated.
    m_storeWatch.changed(); // the answers are shown already
    ui->sonuc->setText(summary);
    Q_EMIT fetchFinished(summary);
}

void DaySalesDialog::exportCsv()
{
    // The first export opens in the documents folder, and later ones in the folder last written
    // to.
    const QString start =
        m_exportFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : m_exportFolder;
    const QString folder = chooseFolder(this, QStringLiteral("CSV DOSYASININ YAZILACAĞI KLASÖR"), start);
    // An empty answer stops the export.
    if (folder.isEmpty())
        return;
    if (!m_fetch)
        showDay(day()); // what is written is the day as it stands now
    // Writes the model's rows with the totals last computed, so the file matches the screen.
    // During a batch, that includes the results answered so far.
    const Result<QString> written = handover::writeDaySalesCsv(folder, day(), m_model->sales(), m_totals);
    if (!written) {
        ui->sonuc->setText(QStringLiteral("Hata: CSV dosyası yazılamadı"));
        showMessage(this, QStringLiteral("CSV DOSYASI YAZILAMADI: ") + written.error());
        return;
    }
    // The folder is remembered only after a successful write.
    m_exportFolder = folder;
    ui->sonuc->setText(QStringLiteral("CSV DOSYASI YAZILDI: ") + QDir::toNativeSeparators(*written));
}

void DaySalesDialog::showFullResult(const QModelIndex &index)
{
    const handover::DaySale *sale = m_model->saleAt(index.row());
    // A double click on a row without a sale does nothing.
    if (!sale)
        return;
    showMessage(this, handover::detailText(handover::saleDetail(*sale)));
}

// accept and reject both end here, so KAPAT, Escape and closing the window all stop a running
// batch.
void DaySalesDialog::done(int result)
{
    if (m_fetch) // closing stops the batch; what came in is stored
        m_fetch->cancel();
    QDialog::done(result);
}

} // namespace zelta::gui
