// The integration console Zelta_POS_Paycell.
#include "apppaths.h"
#include "paycellwindow.h"
#include "startup/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const zelta::startup::RunMode mode = zelta::startup::runModeOf(QApplication::arguments().mid(1));

    zelta::gui::PaycellWindow window(zelta::applicationFolder(), mode);
    QObject::connect(&window, &zelta::gui::PaycellWindow::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    window.start();
    if (window.hasEnded())
        return 0;
    window.show();
    return QApplication::exec();
}
