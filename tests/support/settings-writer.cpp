// settings-writer <file> <key> <count>
//
// Writes <key>=1 … <key>=<count> into section ayar of <file>, one write at a
// time, as a program does while others use the same settings file. After
// each write the key "base" must still read "keep". Exits 0 when it always
// did.

#include "settings/settingsfile.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: settings-writer <file> <key> <count>\n";
        return 2;
    }
    const int count = args.at(3).toInt();
    for (int i = 1; i <= count; ++i) {
        if (!zelta::settings::writeValue(QStringLiteral("ayar"), args.at(2), QString::number(i), args.at(1))) {
            QTextStream(stderr) << "write " << i << " failed\n";
            return 1;
        }
        if (zelta::settings::readValue(QStringLiteral("ayar"), QStringLiteral("base"), args.at(1))
            != QLatin1String("keep")) {
            QTextStream(stderr) << "the key base was lost after write " << i << "\n";
            return 1;
        }
    }
    return 0;
}
