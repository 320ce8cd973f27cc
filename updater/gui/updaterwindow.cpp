#include "updaterwindow.h"

#include "ui_frm_Main.h"

#include <QInputDialog>

namespace zelta::gui {

using updater::Download;

UpdaterWindow::UpdaterWindow(const QString &appFolder, int extractionDelayMs, QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::frm_Main>())
    , m_installer(appFolder, QDate::currentDate())
    , m_extractionTimer(new QTimer(this))
    , m_extractionDelayMs(extractionDelayMs)
{
    ui->setupUi(this);
    setFixedSize(size());
    for (QWidget *hidden : {static_cast<QWidget *>(ui->txt_Url), static_cast<QWidget *>(ui->cmd_Download),
                            static_cast<QWidget *>(ui->cmd_Abort), static_cast<QWidget *>(ui->boyut),
                            static_cast<QWidget *>(ui->Command1), static_cast<QWidget *>(ui->lbl_Failure)})
        hidden->hide();

    // Named like the form's controls, so that it can be found by that name.
    m_extractionTimer->setObjectName(QStringLiteral("rardancikar"));
    m_extractionTimer->setSingleShot(true);
    m_extractionTimer->setTimerType(Qt::PreciseTimer);
    connect(m_extractionTimer, &QTimer::timeout, this, &UpdaterWindow::extract);

    connect(&m_download, &Download::fileNameShown, ui->lbl_File, &QLabel::setText);
    connect(&m_download, &Download::loadedShown, ui->lbl_Loaded, &QLabel::setText);
    connect(&m_download, &Download::speedShown, ui->lbl_Speed, &QLabel::setText);
    connect(&m_download, &Download::remainShown, ui->lbl_Remain, &QLabel::setText);
    connect(&m_download, &Download::doneShown, this, &UpdaterWindow::showDone);
    connect(&m_download, &Download::progressShown, ui->PB, &QProgressBar::setValue);
    connect(&m_download, &Download::failed, this, &UpdaterWindow::showFailure);

    connect(ui->cmd_Download, &QPushButton::clicked, this, &UpdaterWindow::startDownload);
    connect(ui->cmd_Abort, &QPushButton::clicked, this, &UpdaterWindow::abortDownload);
    connect(ui->Command1, &QPushButton::clicked, this, &UpdaterWindow::startConsoleAndEnd);
}

UpdaterWindow::~UpdaterWindow() = default;

void UpdaterWindow::start()
{
    m_installer.removeSetAsideUpdater();
    // A console that cannot be set aside (none there, or today's backup
    // exists already) keeps its name; the update goes on.
    m_installer.setConsoleAside();
    ui->txt_Url->setText(updater::downloadAddress(m_installer.appFolder()));
    startDownload();
}

void UpdaterWindow::startDownload()
{
    ui->lbl_Failure->hide();
    m_download.start(ui->txt_Url->text(), m_installer.archivePath());
}

void UpdaterWindow::abortDownload()
{
    m_download.abort();
}

void UpdaterWindow::showDone(const QString &text)
{
    ui->lbl_Done->setText(text);
    if (text == QLatin1String("100%"))
        m_extractionTimer->start(m_extractionDelayMs);
}

void UpdaterWindow::extract()
{
    m_extractionTimer->stop();
    // "100%" may come from the progress before the last bytes; only a
    // finished download is unpacked, and only once.
    if (m_extracted || m_download.state() != Download::State::Finished)
        return;
    m_extracted = true;

    m_installer.extract([this] { return askPassword(); });

    ui->Command1->setGeometry(QRect(QPoint(0, 0), ui->Frame1->size()));
    ui->Command1->show();
    ui->Command1->raise();
    ui->Command1->setFocus();
    Q_EMIT extractionRan();
}

void UpdaterWindow::showFailure(const QString &reason)
{
    m_extractionTimer->stop();
    m_installer.restoreConsole();
    ui->lbl_Failure->setText(QStringLiteral("GÜNCELLEME YAPILAMADI: ") + reason);
    ui->lbl_Failure->setToolTip(reason);
    ui->lbl_Failure->show();
}

QString UpdaterWindow::askPassword()
{
    if (m_passwordQuestion)
        return m_passwordQuestion();
    return QInputDialog::getText(this, QString(), QStringLiteral("Please Enter The Password!"), QLineEdit::Password);
}

void UpdaterWindow::startConsoleAndEnd()
{
    if (m_ended)
        return;
    m_installer.startConsole();
    m_ended = true;
    hide();
    Q_EMIT programEnded();
}

} // namespace zelta::gui
