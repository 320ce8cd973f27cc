// install-step FOLDER STEP [DAY]: installs FOLDER/guncel.zip into FOLDER as
// the updater does, and ends on the spot right before step STEP of the move
// of the new files (see zelta::MoveStepCheck), as a kill or a power cut there
// would: nothing is cleaned up. DAY (yyyy-MM-dd, by default today) names the
// console's backup. Exit code 9 when it ended so, 0 when the install was done
// before that step, 1 when it failed.
#include "install.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QDate day = args.size() == 4 ? QDate::fromString(args.at(3), Qt::ISODate) : QDate::currentDate();
    if ((args.size() != 3 && args.size() != 4) || !day.isValid()) {
        std::fputs("usage: install-step FOLDER STEP [DAY]\n", stderr);
        return 2;
    }
    const int stopAt = args.at(2).toInt();
    zelta::updater::Installer installer(args.at(1), day);
    installer.setMoveStepCheck([stopAt](int step) {
        if (step == stopAt)
            std::_Exit(9);
        return true;
    });
    const zelta::Status installed = installer.install();
    if (!installed)
        std::fprintf(stderr, "%s\n", qPrintable(installed.error()));
    return installed ? 0 : 1;
}
