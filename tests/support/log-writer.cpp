// log-writer <folder> <program> <count> [warning]
//
// Appends <count> lines "<program> line <i>" to the log in <folder>, one at a
// time, as a program of the product does while others log too; as warnings
// with "warning", otherwise as information.

#include "log/log.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        QTextStream(stderr) << "usage: log-writer <folder> <program> <count> [warning]\n";
        return 2;
    }
    zelta::log::start(args.at(2), args.at(1));
    const int count = args.at(3).toInt();
    const bool warnings = args.size() == 5 && args.at(4) == QLatin1String("warning");
    for (int i = 1; i <= count; ++i) {
        const QString line = QStringLiteral("%1 line %2").arg(args.at(2)).arg(i);
        if (warnings)
            zelta::log::warning(line);
        else
            zelta::log::info(line);
    }
    return 0;
}
