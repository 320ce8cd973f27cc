// The updater guncelle-zelta. It takes no arguments.
#include "apppaths.h"
#include "log/log.h"
#include "updaterwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    zelta::log::start(QLatin1String(zelta::UpdaterProgram), zelta::applicationFolder());

    using zelta::gui::UpdaterWindow;
    UpdaterWindow window(zelta::applicationFolder());
    QObject::connect(&window, &UpdaterWindow::programEnded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.start();
    window.show();
    window.raise();
    window.activateWindow();
    return QApplication::exec();
}
