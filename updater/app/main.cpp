// The updater guncelle-zelta. It takes no arguments.
#include "apppaths.h"
#include "filesizesignal.h"
#include "updaterecovery.h"
#include "log/log.h"
#include "qtturkish.h"
#include "updaterwindow.h"
#include "windowplugin.h"

#include <QApplication>
#include <QLockFile>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    zelta::ignoreFileSizeSignal();
    zelta::useOwnPluginFolders();
    if (const std::optional<QString> missing = zelta::missingWindowPlugin(argc, argv)) {
        zelta::log::start(QLatin1String(zelta::UpdaterProgram), zelta::executableFolder());
        zelta::log::report(zelta::log::Level::Error, *missing);
        zelta::showBoxWithoutQt(QStringLiteral("Zelta POS Paycell güncelleme"), *missing);
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = zelta::applicationFolder();
    zelta::log::startProgram(QLatin1String(zelta::UpdaterProgram), folder);
    zelta::useTurkishForQt(folder);
    // What an update that was killed left is put right first (not while
    // another updater works).
    if (const zelta::Status recovered = zelta::recoverFromInterruptedUpdate(folder); !recovered)
        zelta::log::error(recovered.error());

    // Held while this updater works: the programs' start leaves a missing
    // console to it meanwhile. A lock of a killed updater is taken over.
    QLockFile lock(zelta::updateLockPath(folder));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        zelta::log::warning(QStringLiteral("başka bir güncelleme sürüyor; bu güncelleyici kapanıyor"));
        QMessageBox::warning(nullptr, QStringLiteral("Dosya indirme"), QStringLiteral("Güncelleme zaten çalışıyor."));
        return 1;
    }

    using zelta::gui::UpdaterWindow;
    UpdaterWindow window(folder);
    QObject::connect(&window, &UpdaterWindow::programEnded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.start();
    window.show();
    window.raise();
    window.activateWindow();
    const int code = QApplication::exec();
    zelta::log::info(QStringLiteral("güncelleyici kapandı"));
    return code;
}
