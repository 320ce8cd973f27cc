#pragma once

#include "download.h"
#include "install.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class frm_Main;
}

namespace zelta::gui {

// The updater's one window (form frm_Main): the transfer display fed by the
// download, the extraction timer (object name rardancikar, like the form's
// controls), the done button Command1 that starts the console again, and
// what a failed update shows instead.
//
// Start: an old archive and signature are deleted, the download address
// goes into txt_Url and the download starts: first the signature (txt_Url +
// ".sig", not shown on the transfer display), then the archive, with every
// file of the application folder in place. When the archive's download has
// finished (and shows "100%"), the extraction timer is armed (single shot,
// 3000 ms); its tick verifies the archive against the trusted keys and
// installs it, all or nothing (Installer::install), and shows Command1
// ("GÜNCELLEME YAPILDI ") over the whole window.
//
// Any failure (download, signature, install) deletes the archive and its
// signature, leaves the folder as it was, replaces the percentage, speed and
// remaining time by nothing, and shows the reason in one wrapped line
// (lbl_Failure, "GÜNCELLEME YAPILAMADI: …") with a button that starts the
// console again (cmd_KonsoluBaslat).
//
// While the download runs and until the install starts, VAZGEÇ
// (cmd_Vazgec) gives the update up: what was downloaded is deleted, nothing
// is installed, and the console is started again. The remaining time is
// shown only when it is known (the size is known and bytes come); before the
// first byte and while nothing comes for StalledAfterMs it reads
// "bilinmiyor", and the percentage waits for the first byte.
//
// Closing the window at any moment ends the updater and starts the console
// (unless one runs already), once the folder is whole: a download is
// stopped and deleted first; a close during the install waits for its end.
class UpdaterWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ExtractionDelayMs = 3000;
    // No byte for this long: the remaining time is not known any more.
    static constexpr int StalledAfterMs = 3000;

    // `extractionDelayMs` is the product's 3000 ms; tests whose subject is not
    // the delay may shorten it.
    explicit UpdaterWindow(const QString &appFolder, int extractionDelayMs = ExtractionDelayMs,
                           QWidget *parent = nullptr);
    ~UpdaterWindow() override;

    // The start steps, before the window is first shown.
    void start();

    updater::Download &download() { return m_download; }
    updater::Download &signatureDownload() { return m_signatureDownload; }
    const updater::Installer &installer() const { return m_installer; }
    updater::Installer &installer() { return m_installer; }
    bool hasEnded() const { return m_ended; }
    bool hasFailed() const { return m_failed; }

Q_SIGNALS:
    // The archive's download has finished: the extraction runs in `delayMs`.
    void extractionScheduled(int delayMs);
    // The extraction has run and the done button is shown.
    void extractionRan();
    // The update failed and its reason is shown.
    void updateFailed(const QString &reason);
    // The console was started, as the program ends.
    void consoleStarted();
    // The program ends: nothing of the window may run after this.
    void programEnded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void startDownload();
    void abortDownload();
    // VAZGEÇ: the update is given up before its install.
    void giveUp();
    void showRemaining(const QString &text);
    void checkStalled();
    void onSignatureFinished();
    void showDone(const QString &text);
    void extract();
    void showFailure(const QString &reason);
    // Stops both downloads without their signals and removes what was
    // downloaded.
    void stopDownloads();
    // Starts the console unless one runs, and ends the program.
    void startConsoleAndEnd();

    std::unique_ptr<Ui::frm_Main> ui;
    updater::Installer m_installer;
    updater::Download m_signatureDownload;
    updater::Download m_download;
    QTimer *m_extractionTimer;
    QTimer *m_stallWatch;
    qint64 m_lastReceived = -1;
    qint64 m_lastByteAt = 0; // when m_lastReceived changed (ms since epoch)
    int m_extractionDelayMs;
    QByteArray m_signature;
    bool m_extracted = false;
    bool m_installed = false;
    bool m_failed = false;
    bool m_installing = false;
    bool m_closeRequested = false; // while installing
    bool m_ended = false;
};

} // namespace zelta::gui
