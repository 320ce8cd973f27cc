// The ticket exporter yazarkasa. Started by the restaurant program after it
// has written a closed ticket's id into the ticket file; takes no arguments,
// shows nothing. It writes the ticket into the local store as a receipt,
// starts the console with `gonder` and ends.
#include "apppaths.h"
#include "log/log.h"
#include "restaurantdb.h"
#include "ticketexport.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = zelta::applicationFolder();
    zelta::log::start(QLatin1String(zelta::ExporterProgram), folder);

    zelta::exporter::RestaurantDb restaurant;
    // The export's problems are written before the console starts: the
    // receipt is in the store (or is known not to be) by then.
    const zelta::exporter::Export exported = zelta::exporter::run(restaurant, zelta::exporter::placesFor(folder));
    // The exporter shows nothing to the cashier; these lines (standard error
    // and the log) tell an installer why a ticket came through empty or was
    // not handed on.
    for (const QString &problem : exported.problems)
        zelta::log::report(zelta::log::Level::Warning, problem);
    if (const zelta::Status started = zelta::exporter::startConsole(folder); !started)
        zelta::log::report(zelta::log::Level::Error, started.error());
    restaurant.close();
    return 0;
}
