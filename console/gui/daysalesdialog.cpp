#include "daysalesdialog.h"

#include "folderaccess.h"
#include "handover/daysales.h"
#include "log/log.h"
#include "messages.h"
#include "session/consolesession.h"
#include "ui_gununsatislari.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>

namespace zelta::gui {
namespace {

// The widest text a column shows, for its width: measuring every row
// (ResizeToContents) would read the whole day to lay out the first screen.
constexpr const char *WidestText[DaySalesModel::ColumnCount] = {
    "00:00:00",
    "20261213101502",
    "99999.99 TL",
    "99999.99 TL",
    "99999.99 TL",
    "GÖNDERİLDİ: Ödeme başlatılamadı (1. ödeme)",
    "",
};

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
{
    ui->setupUi(this);
    ui->satislar->setModel(m_model);
    QHeaderView *header = ui->satislar->horizontalHeader();
    const QFontMetrics metrics(ui->satislar->font());
    for (int column = 0; column < DaySalesModel::ResultColumn; ++column)
        header->resizeSection(column, metrics.horizontalAdvance(QString::fromUtf8(WidestText[column])) + 24);
    header->setSectionResizeMode(DaySalesModel::StateColumn, QHeaderView::Interactive);
    QHeaderView *rows = ui->satislar->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(metrics.height() + 8);

    const QDate today = m_clock().date();
    const QDate first = day.isValid() && day <= today ? day : today;
    ui->tarih->setMaximumDate(today);
    ui->tarih->setDate(first);
    setFetching(false);

    connect(ui->tarih, &QDateEdit::dateChanged, this, &DaySalesDialog::showDay);
    connect(ui->bugun, &QPushButton::clicked, this, [this] { ui->tarih->setDate(m_clock().date()); });
    connect(ui->sonuclarigetir, &QPushButton::clicked, this, &DaySalesDialog::fetchResults);
    connect(ui->vazgec, &QPushButton::clicked, this, [this] {
        if (m_fetch)
            m_fetch->cancel();
    });
    connect(ui->disaaktar, &QPushButton::clicked, this, &DaySalesDialog::exportCsv);
    connect(ui->kapat, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->satislar, &QTableView::doubleClicked, this, &DaySalesDialog::showFullResult);
    showDay(first);
}

DaySalesDialog::~DaySalesDialog() = default;

void DaySalesDialog::fitTo(const QRect &available, const QMargins &frame)
{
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
    const Result<handover::DayReading> read = handover::readDay(m_session.appFolder(), day);
    // An empty day in a folder this account cannot write may be sales that
    // were never kept: the list says so, naming the folder and the right.
    const std::optional<QString> unwritable = folderaccess::writeProblem(m_session.appFolder());
    if (!read) {
        log::error(QStringLiteral("Günün satışları okunamadı: ") + read.error());
        m_model->setSales({});
        m_totals = {};
        ui->sonuc->setText(unwritable ? *unwritable : QStringLiteral("Hata: yerel veritabanı okunamadı"));
    } else {
        m_model->setSales(read->sales);
        m_totals = read->totals;
        ui->sonuc->setText(unwritable              ? *unwritable
                           : read->sales.isEmpty() ? QStringLiteral("BU GÜNE AİT SATIŞ YOK")
                                                   : QString());
    }
    const QList<handover::TotalRow> rows = handover::totalRows(m_totals);
    QLabel *labels[] = {ui->gonderilen, ui->hatali, ui->bekleyen, ui->tumu};
    for (int i = 0; i < rows.size(); ++i)
        labels[i]->setText(handover::totalText(rows.at(i)));
    warnIf(ui->hatali, m_totals.failed.count > 0);
    warnIf(ui->bekleyen, m_totals.pending.count > 0);
    ui->disaaktar->setEnabled(read.ok());
}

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
    if (m_fetch)
        return;
    auto prepared = handover::PaymentResultFetch::prepare(m_session, m_credentials(), day());
    if (!prepared) {
        log::error(QStringLiteral("Tahsilat sonuçları için satışlar okunamadı: ") + prepared.error());
        ui->sonuc->setText(QStringLiteral("Hata: yerel veritabanı okunamadı"));
        return;
    }
    if ((*prepared)->total() == 0) {
        ui->sonuc->setText(QStringLiteral("SONUCU SORULACAK SATIŞ YOK"));
        return;
    }
    m_fetch = std::move(prepared).value();
    connect(m_fetch.get(), &handover::PaymentResultFetch::answered, this, [this](const handover::ResultStep &step) {
        m_model->setResult(step.receiptId, step.result);
        ui->ilerleme->setValue(ui->ilerleme->value() + 1);
    });
    connect(m_fetch.get(), &handover::PaymentResultFetch::tokenRenewed, this, &DaySalesDialog::tokenRenewed);
    connect(m_fetch.get(), &handover::PaymentResultFetch::finished, this, &DaySalesDialog::fetchDone);
    ui->ilerleme->setRange(0, int(m_fetch->total()));
    ui->ilerleme->setValue(0);
    ui->sonuc->setText(QStringLiteral("%1 SATIŞIN TAHSİLAT SONUCU SORULUYOR…").arg(m_fetch->total()));
    setFetching(true);
    ui->vazgec->setFocus();
    m_fetch->run();
}

void DaySalesDialog::fetchDone(const QString &summary)
{
    // (Called from inside the batch: it goes once the call has returned.)
    if (m_fetch)
        m_fetch.release()->deleteLater();
    setFetching(false);
    ui->sonuc->setText(summary);
    Q_EMIT fetchFinished(summary);
}

void DaySalesDialog::exportCsv()
{
    const QString start =
        m_exportFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : m_exportFolder;
    const QString folder = chooseFolder(this, QStringLiteral("CSV DOSYASININ YAZILACAĞI KLASÖR"), start);
    if (folder.isEmpty())
        return;
    const Result<QString> written = handover::writeDaySalesCsv(folder, day(), m_model->sales(), m_totals);
    if (!written) {
        ui->sonuc->setText(QStringLiteral("Hata: CSV dosyası yazılamadı"));
        showMessage(this, QStringLiteral("CSV DOSYASI YAZILAMADI: ") + written.error());
        return;
    }
    m_exportFolder = folder;
    ui->sonuc->setText(QStringLiteral("CSV DOSYASI YAZILDI: ") + QDir::toNativeSeparators(*written));
}

void DaySalesDialog::showFullResult(const QModelIndex &index)
{
    const handover::DaySale *sale = m_model->saleAt(index.row());
    if (!sale || !sale->result)
        return;
    showMessage(this, handover::resultFullText(*sale->result));
}

void DaySalesDialog::done(int result)
{
    if (m_fetch) // closing stops the batch; what came in is stored
        m_fetch->cancel();
    QDialog::done(result);
}

} // namespace zelta::gui
