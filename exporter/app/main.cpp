// The ticket exporter yazarkasa. Started by the restaurant program after it
// has written a closed ticket's id into the ticket file; takes no arguments,
// shows nothing. It writes the ticket into the local store as a receipt,
// starts the console with `gonder` and ends.
#include "apppaths.h"
#include "restaurantdb.h"
#include "ticketexport.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = zelta::applicationFolder();

    baglanmodul::RestaurantDb restaurant;
    ticketexport::run(restaurant, ticketexport::placesFor(folder));
    ticketexport::startConsole(folder);
    restaurant.close();
    return 0;
}
