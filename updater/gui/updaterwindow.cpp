/*
 * Runs one update behind the window. start clears old downloads and fetches the signature first;
 * the signature's end starts the archive's download, and the archive's end arms the single-shot
 * extraction timer, whose tick verifies and installs. Every failure goes through showFailure,
 * which stops and deletes the downloads only once. Every way out (done button, VAZGEÇ, failure
 * button, close) ends in startConsoleAndEnd, guarded by m_ended. The 500 ms stall watch and
 * showRemaining share m_lastReceived and m_lastByteAt to decide when the remaining time is known.
 */
#include "updaterwindow.h"

#include "folderaccess.h"
#include "log/log.h"
#include "signature.h"
#include "ui_frm_Main.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalBlocker>

namespace zelta::gui {

using updater::Download;

namespace {

// The failure as the window shows it: wrapped inside lbl_Failure however it
// is made up. A word longer than a line (an entry's name, an address) may
// break anywhere, and a text longer than the label holds keeps its beginning
// and its end; the whole text stays in the tooltip and the log.
QString wrappable(const QString &text)
{
    constexpr qsizetype MaxShown = 200;
    constexpr qsizetype MaxWord = 30;
    QString shown = text;
    // Example: a 250-character text becomes left(99) + " … " (3 characters) + right(98), so
    // exactly 200 characters are shown.
    if (shown.size() > MaxShown)
        shown = shown.left(MaxShown / 2 - 1) + QStringLiteral(" … ") + shown.right(MaxShown / 2 - 2);
    QString result;
    qsizetype word = 0;
    for (const QChar c : std::as_const(shown)) {
        // word counts the characters since the last blank. At a word's 31st character a zero-width
        // space goes in before it and the count restarts at 1, so a 70-character word gets break
        // points after its 30th and 60th characters.
        word = c.isSpace() ? 0 : word + 1;
        if (word > MaxWord) {
            result += QChar(0x200B); // a place to break the line
            word = 1;
        }
        result += c;
    }
    return result;
}

QString versionText(const std::optional<Version> &version)
{
    return version ? version->toString() : QStringLiteral("bilinmiyor");
}

} // namespace

UpdaterWindow::UpdaterWindow(const QString &appFolder, int extractionDelayMs, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frm_Main>())
    , m_installer(appFolder, QDate::currentDate())
    , m_extractionTimer(new QTimer(this))
    , m_stallWatch(new QTimer(this))
    , m_extractionDelayMs(extractionDelayMs)
{
    ui->setupUi(this);
    setFixedSize(size());
    // lbl_Failure, cmd_KonsoluBaslat, cmd_Vazgec and Command1 are shown later by startDownload,
    // showFailure and extract as the state changes.
    for (QWidget *hidden : {static_cast<QWidget *>(ui->txt_Url), static_cast<QWidget *>(ui->cmd_Download),
                            static_cast<QWidget *>(ui->cmd_Abort), static_cast<QWidget *>(ui->boyut),
                            static_cast<QWidget *>(ui->Command1), static_cast<QWidget *>(ui->lbl_Failure),
                            static_cast<QWidget *>(ui->cmd_KonsoluBaslat), static_cast<QWidget *>(ui->cmd_Vazgec)})
        hidden->hide();
    // Polled every 500 ms, so a stall shows about half a second after StalledAfterMs at most.
    m_stallWatch->setInterval(500);
    connect(m_stallWatch, &QTimer::timeout, this, &UpdaterWindow::checkStalled);

    // Named like the form's controls, so that it can be found by that name.
    m_extractionTimer->setObjectName(QStringLiteral("rardancikar"));
    m_extractionTimer->setSingleShot(true);
    m_extractionTimer->setTimerType(Qt::PreciseTimer);
    connect(m_extractionTimer, &QTimer::timeout, this, &UpdaterWindow::extract);

    connect(&m_download, &Download::fileNameShown, ui->lbl_File, &QLabel::setText);
    connect(&m_download, &Download::loadedShown, ui->lbl_Loaded, &QLabel::setText);
    connect(&m_download, &Download::speedShown, ui->lbl_Speed, &QLabel::setText);
    connect(&m_download, &Download::remainShown, this, &UpdaterWindow::showRemaining);
    connect(&m_download, &Download::doneShown, this, &UpdaterWindow::showDone);
    connect(&m_download, &Download::progressShown, ui->PB, &QProgressBar::setValue);
    connect(&m_download, &Download::failed, this, &UpdaterWindow::showFailure);
    // The install follows the download's own end, never a text on the window.
    connect(&m_download, &Download::finished, this, [this] {
        m_stallWatch->stop();
        log::info(QStringLiteral("güncelleme paketi indirildi (%1 bayt)").arg(m_download.received()));
        m_extractionTimer->start(m_extractionDelayMs);
        Q_EMIT extractionScheduled(m_extractionDelayMs);
    });
    connect(&m_signatureDownload, &Download::finished, this, &UpdaterWindow::onSignatureFinished);
    // The reason is wrapped so the shown failure names the signature rather than the archive.
    connect(&m_signatureDownload, &Download::failed, this, [this](const QString &reason) {
        showFailure(QStringLiteral("güncelleme imzası alınamadı (%1)").arg(reason));
    });

    connect(ui->cmd_Download, &QPushButton::clicked, this, &UpdaterWindow::startDownload);
    connect(ui->cmd_Abort, &QPushButton::clicked, this, &UpdaterWindow::abortDownload);
    connect(ui->Command1, &QPushButton::clicked, this, &UpdaterWindow::startConsoleAndEnd);
    connect(ui->cmd_KonsoluBaslat, &QPushButton::clicked, this, &UpdaterWindow::startConsoleAndEnd);
    connect(ui->cmd_Vazgec, &QPushButton::clicked, this, &UpdaterWindow::giveUp);
}

UpdaterWindow::~UpdaterWindow() = default;

void UpdaterWindow::start()
{
    log::info(QStringLiteral("güncelleme başladı: %1 (kurulu sürüm %2)")
                  .arg(QDir::toNativeSeparators(m_installer.appFolder()), versionText(m_installer.folderVersion())));
    // A failed removal is only logged; the update goes on.
    if (const Status removed = m_installer.removeDownloads(); !removed)
        log::warning(QStringLiteral("eski güncelleme dosyaları: %1").arg(removed.error()));
    ui->txt_Url->setText(updater::downloadAddress(m_installer.appFolder()));
    startDownload();
}

void UpdaterWindow::startDownload()
{
    ui->lbl_Failure->hide();
    ui->cmd_KonsoluBaslat->hide();
    ui->lbl_Done->show();
    ui->PB->show();
    ui->cmd_Vazgec->show();
    // Both are reset on each start, so a retry can show a new failure and never uses an older
    // signature.
    m_failed = false;
    m_signature.clear();
    // Nothing is known before the first byte.
    ui->lbl_Done->setText(QStringLiteral("BAĞLANIYOR"));
    ui->lbl_Remain->setText(QStringLiteral("bilinmiyor"));
    // -1 differs from any byte count, so the first stall-watch tick counts as a change and starts
    // the stall clock at that tick.
    m_lastReceived = -1;
    m_stallWatch->start();
    // A folder this account cannot write is named as such, before anything
    // is fetched into it (not as a signature that could not be kept).
    if (const std::optional<QString> unwritable = folderaccess::folderWriteProblem(m_installer.appFolder())) {
        showFailure(*unwritable);
        return;
    }

    const updater::DownloadBounds bounds = updater::downloadBounds(m_installer.appFolder());
    for (Download *d : {&m_signatureDownload, &m_download})
        d->setStallTimeout(bounds.stallTimeoutMs);
    m_download.setSizeLimit(bounds.sizeLimit);
    m_signatureDownload.setSizeLimit(updater::SignatureFileLimit);

    // The signature is fetched first; the archive's download starts only from onSignatureFinished,
    // once the signature has been read.
    const QString url = ui->txt_Url->text() + QLatin1String(updater::SignatureUrlSuffix);
    log::info(QStringLiteral("imza indiriliyor: %1").arg(url));
    m_signatureDownload.start(url, m_installer.signaturePath());
}

void UpdaterWindow::onSignatureFinished()
{
    QFile file(m_installer.signaturePath());
    // At most SignatureFileLimit bytes are read. A file that cannot be opened gives empty content,
    // which readSignature judges like any other.
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.read(updater::SignatureFileLimit) : QByteArray();
    file.close();
    // The file is removed whatever it held, so from here the signature lives only in m_signature.
    QFile::remove(m_installer.signaturePath());
    const Result<QByteArray> signature = updater::readSignature(content);
    if (!signature) {
        showFailure(signature.error());
        return;
    }
    m_signature = *signature;
    log::info(QStringLiteral("imza alındı; indiriliyor: %1").arg(ui->txt_Url->text()));
    m_download.start(ui->txt_Url->text(), m_installer.archivePath());
}

void UpdaterWindow::abortDownload()
{
    m_signatureDownload.abort();
    m_download.abort();
}

void UpdaterWindow::showDone(const QString &text)
{
    // "0%" before the first byte would read as stuck: BAĞLANIYOR stays.
    if (m_download.received() == 0 && m_download.state() == Download::State::Running)
        return;
    ui->lbl_Done->setText(text);
}

// The download's estimate, when there is one to trust: the size is known,
// bytes have come, and still come (or all have).
void UpdaterWindow::showRemaining(const QString &text)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 received = m_download.received();
    // This refreshes the same clock as checkStalled, so either one seeing new bytes restarts the
    // stall time.
    if (received != m_lastReceived) {
        m_lastReceived = received;
        m_lastByteAt = now;
    }
    const qint64 total = m_download.totalSize();
    // Example: with total 1000 and received 400, a last byte 2500 ms ago gives the estimate, while
    // 3000 ms gives "bilinmiyor". With received 1000 the estimate shows however long ago the last
    // byte came.
    const bool known = total > 0 && received > 0 && (received >= total || now - m_lastByteAt < StalledAfterMs);
    ui->lbl_Remain->setText(known ? text : QStringLiteral("bilinmiyor"));
}

void UpdaterWindow::checkStalled()
{
    // Only the archive's download counts; while it is not Running its count reads as 0.
    const qint64 received = m_download.state() == Download::State::Running ? m_download.received() : 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (received != m_lastReceived) {
        m_lastReceived = received;
        m_lastByteAt = now;
        return;
    }
    // Only a count that stays unchanged for StalledAfterMs or more clears the remaining time and
    // says that no data comes.
    if (now - m_lastByteAt >= StalledAfterMs) {
        ui->lbl_Remain->setText(QStringLiteral("bilinmiyor"));
        ui->lbl_Speed->setText(QStringLiteral("veri gelmiyor"));
    }
}

void UpdaterWindow::giveUp()
{
    // Once the install runs or the program has ended, VAZGEÇ does nothing; the folder must not be
    // left half installed.
    if (m_installing || m_ended)
        return;
    log::warning(QStringLiteral("güncellemeden vazgeçildi: indirilenler silindi, hiçbir şey kurulmadı"));
    stopDownloads();
    startConsoleAndEnd();
}

void UpdaterWindow::extract()
{
    // Stopping first means a call outside the timer's tick leaves no pending tick behind.
    m_extractionTimer->stop();
    // It runs at most once, never after a failure, and only once the archive's download has
    // finished.
    if (m_extracted || m_failed || m_download.state() != Download::State::Finished)
        return;
    // This is set before verifying, so a failed verification or install is never tried again by a
    // later tick.
    m_extracted = true;
    ui->cmd_Vazgec->hide(); // the install is all or nothing from here

    const updater::TrustedKeys trusted = updater::trustedKeys(m_installer.appFolder());
    for (const QString &warning : trusted.warnings)
        log::warning(warning);
    // A failed verification goes to showFailure before install is ever called.
    if (const Status verified = m_installer.verify(m_signature, trusted.keys); !verified) {
        showFailure(verified.error());
        return;
    }
    log::info(QStringLiteral("güncelleme paketinin imzası doğrulandı"));

    // m_installing brackets install, so closeEvent defers a close and giveUp ignores VAZGEÇ
    // meanwhile.
    m_installing = true;
    const Status installed = m_installer.install();
    m_installing = false;
    // The unpack messages are CRLF-separated; each non-empty line is logged trimmed.
    const QStringList messages = m_installer.unpackMessages().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : messages)
        log::info(QStringLiteral("paket açma: %1").arg(line.trimmed()));
    for (const QString &skipped : m_installer.skippedProtected())
        log::warning(QStringLiteral("paket %1 içeriyordu; kasadaki korundu").arg(skipped));
    for (const QString &skipped : m_installer.skippedUnusable())
        log::warning(QStringLiteral("paketteki %1 adı kullanılamaz; atlandı").arg(skipped));
    if (!installed) {
        showFailure(installed.error());
    } else {
        m_installed = true;
        log::info(
            QStringLiteral("güncelleme kuruldu (sürüm %1); önceki konsol: %2")
                .arg(versionText(m_installer.archiveVersion()), QDir::toNativeSeparators(m_installer.backupPath())));
        // Command1 is stretched over Frame1's whole area and raised above the other controls, so
        // it is the one thing left to press.
        ui->Command1->setGeometry(QRect(QPoint(0, 0), ui->Frame1->size()));
        ui->Command1->show();
        ui->Command1->raise();
        ui->Command1->setFocus();
        Q_EMIT extractionRan();
    }
    // A close requested during the install is carried out here, after success or failure alike.
    if (m_closeRequested)
        startConsoleAndEnd();
}

void UpdaterWindow::showFailure(const QString &reason)
{
    // Only the first failure is shown and logged, until startDownload clears m_failed for a retry.
    if (m_failed)
        return;
    m_failed = true;
    stopDownloads();
    log::error(QStringLiteral("güncelleme yapılamadı: %1").arg(reason));

    // Nothing of the transfer stays that would read as progress.
    ui->lbl_Done->hide();
    ui->PB->hide();
    ui->lbl_Speed->setText(QString());
    ui->lbl_Remain->setText(QString());
    ui->lbl_Failure->setText(wrappable(QStringLiteral("GÜNCELLEME YAPILAMADI: ") + reason));
    ui->lbl_Failure->setToolTip(reason);
    ui->lbl_Failure->show();
    ui->cmd_Vazgec->hide();
    ui->cmd_KonsoluBaslat->show();
    ui->cmd_KonsoluBaslat->setFocus();
    Q_EMIT updateFailed(reason);
}

void UpdaterWindow::stopDownloads()
{
    m_extractionTimer->stop();
    m_stallWatch->stop();
    {
        // The blockers make the aborts emit no failed or finished, which would otherwise call
        // showFailure again or arm the extraction timer.
        const QSignalBlocker blockSignature(&m_signatureDownload);
        const QSignalBlocker blockArchive(&m_download);
        m_signatureDownload.abort();
        m_download.abort();
    }
    // The files are removed only after both downloads have stopped writing them.
    if (const Status removed = m_installer.removeDownloads(); !removed)
        log::warning(removed.error());
}

void UpdaterWindow::closeEvent(QCloseEvent *event)
{
    // The folder is whole again only once the install has ended: the close
    // is carried out then.
    if (m_installing) {
        // The window stays open; extract calls startConsoleAndEnd when install returns.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    if (!m_ended) {
        // Downloads are stopped and deleted only for a close during the transfer; after a failure
        // showFailure has already done so.
        if (!m_installed && !m_failed) {
            stopDownloads();
            log::warning(QStringLiteral("güncelleme penceresi güncelleme bitmeden kapatıldı"));
        }
        startConsoleAndEnd();
    }
    QWidget::closeEvent(event);
}

void UpdaterWindow::startConsoleAndEnd()
{
    if (m_ended)
        return;
    // A console that already runs is not started a second time.
    if (m_installer.consoleRunning()) {
        log::info(QStringLiteral("konsol zaten çalışıyor; yeniden başlatılmadı: %1")
                      .arg(QDir::toNativeSeparators(m_installer.consolePath())));
    } else if (const Status started = m_installer.startConsole(); !started) {
        // A failed start is only logged; the program still ends.
        log::error(started.error());
    } else {
        log::info(QStringLiteral("konsol başlatıldı: %1").arg(QDir::toNativeSeparators(m_installer.consolePath())));
        Q_EMIT consoleStarted();
    }
    // m_ended is set whatever happened, so later calls return at once and closeEvent only passes
    // the event on.
    m_ended = true;
    hide();
    Q_EMIT programEnded();
}

} // namespace zelta::gui
