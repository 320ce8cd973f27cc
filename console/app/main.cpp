// The integration console Zelta_POS_Paycell.
#include "apppaths.h"
#include "paycellwindow.h"
#include "startup/startup.h"

#include <QApplication>

#include <cstdio>

namespace {

// Writes one line "Zelta_POS_Paycell: <text>" to standard error: in run mode
// "gonder" nobody is at the console, and these lines tell an installer why a
// receipt was not sent. A line break inside the text becomes a blank.
void report(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = QByteArray(zelta::ConsoleProgram) + ": " + line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const zelta::startup::RunMode mode = zelta::startup::runModeOf(QApplication::arguments().mid(1));

    zelta::gui::PaycellWindow window(zelta::applicationFolder(), mode);
    QObject::connect(&window, &zelta::gui::PaycellWindow::programEnded, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    QObject::connect(&window, &zelta::gui::PaycellWindow::unattendedMessage, &report);
    window.start();
    if (window.hasEnded())
        return 0;
    window.show();
    return QApplication::exec();
}
