// log-writer <folder> <program> <count>
//
// Appends <count> lines "<program> line <i>" to the log in <folder>, one at a
// time, as a program of the product does while others log too.

#include "log/log.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: log-writer <folder> <program> <count>\n";
        return 2;
    }
    zelta::log::start(args.at(2), args.at(1));
    const int count = args.at(3).toInt();
    for (int i = 1; i <= count; ++i)
        zelta::log::info(QStringLiteral("%1 line %2").arg(args.at(2)).arg(i));
    return 0;
}
