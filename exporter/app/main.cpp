// The ticket exporter yazarkasa. Started by the restaurant program after it
// has written a closed ticket's id into the ticket file; takes no arguments,
// shows nothing. It writes the ticket into the local store as a receipt,
// starts the console with `gonder` and ends.
#include "apppaths.h"
#include "restaurantdb.h"
#include "ticketexport.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Writes one line "yazarkasa: <text>" to standard error. The exporter shows
// nothing to the cashier; these lines tell an installer why a ticket came
// through empty or was not handed on. A line break inside the text becomes a
// blank, so that every problem stays one line.
void report(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = QByteArrayLiteral("yazarkasa: ") + line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = zelta::applicationFolder();

    zelta::exporter::RestaurantDb restaurant;
    // The export's problems are written before the console starts: the
    // receipt is in the store (or is known not to be) by then.
    const zelta::exporter::Export exported = zelta::exporter::run(restaurant, zelta::exporter::placesFor(folder));
    for (const QString &problem : exported.problems)
        report(problem);
    if (const zelta::Status started = zelta::exporter::startConsole(folder); !started)
        report(started.error());
    restaurant.close();
    return 0;
}
