#pragma once

#include "download.h"
#include "install.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class frm_Main;
}

namespace zelta::gui {

// The updater's one window (form frm_Main): the transfer display fed by the
// download, the extraction timer (object name rardancikar, like the form's
// controls), and the done button Command1 that starts the console again.
//
// Start: an updater file that the last update set aside is deleted, the
// console is set aside under its backup name, the download address goes into
// txt_Url and the download starts. Whenever lbl_Done is set to exactly
// "100%", the extraction timer is armed (single shot, 3000 ms); its tick
// unpacks the archive, once, provided the download finished, and shows
// Command1 over the whole window. A download that fails instead brings the
// console's backup back and says so in one line (lbl_Failure).
class UpdaterWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ExtractionDelayMs = 3000;

    // `extractionDelayMs` is the product's 3000 ms; tests whose subject is not
    // the delay may shorten it.
    explicit UpdaterWindow(const QString &appFolder, int extractionDelayMs = ExtractionDelayMs,
                           QWidget *parent = nullptr);
    ~UpdaterWindow() override;

    // The start steps, before the window is first shown.
    void start();

    // Replaces the input box that asks for an archive's password (tests).
    void setPasswordQuestion(std::function<QString()> question) { m_passwordQuestion = std::move(question); }

    updater::Download &download() { return m_download; }
    const updater::Installer &installer() const { return m_installer; }
    bool hasEnded() const { return m_ended; }

Q_SIGNALS:
    // The extraction has run and the done button is shown.
    void extractionRan();
    // The program ends: nothing of the window may run after this.
    void programEnded();

private:
    void startDownload();
    void abortDownload();
    void showDone(const QString &text);
    void extract();
    void showFailure(const QString &reason);
    void startConsoleAndEnd();
    QString askPassword();

    std::unique_ptr<Ui::frm_Main> ui;
    updater::Installer m_installer;
    updater::Download m_download;
    QTimer *m_extractionTimer;
    int m_extractionDelayMs;
    std::function<QString()> m_passwordQuestion;
    bool m_extracted = false;
    bool m_ended = false;
};

} // namespace zelta::gui
