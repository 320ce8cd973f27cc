// The ticket exporter yazarkasa. Started by the restaurant program after it
// has written a closed ticket's id into the ticket file; takes no arguments,
// shows nothing. It writes the ticket into the local store as a receipt,
// starts the console with `gonder` and ends. The installer runs it as
// `yazarkasa kurulum KEY=VALUE...` to write what it asked the technician.
#include "apppaths.h"
#include "installersettings.h"
#include "log/log.h"
#include "updaterecovery.h"
#include "restaurantdb.h"
#include "ticketexport.h"
#include "valueforms/valueforms.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = zelta::applicationFolder();
    zelta::log::startProgram(QLatin1String(zelta::ExporterProgram), folder);
    // An update killed halfway is undone (or its console given back) first.
    if (const zelta::Status recovered = zelta::recoverFromInterruptedUpdate(folder); !recovered)
        zelta::log::error(recovered.error());

    using zelta::log::Level;
    const QStringList arguments = app.arguments().mid(1);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String(zelta::exporter::InstallerMode)) {
        const auto applied =
            zelta::exporter::applyInstallerSettings(zelta::settingsFilePath(folder), arguments.mid(1),
                                                    zelta::programPath(folder, QLatin1String(zelta::ExporterProgram)));
        if (!applied) {
            zelta::log::report(Level::Error, applied.error());
            return 2;
        }
        for (const QString &line : applied->written)
            zelta::log::info(line);
        // Into the log only: the installer has told the technician on its
        // page, and a silent install leaves it here.
        for (const QString &line : applied->warnings)
            zelta::log::warning(line);
        zelta::log::info(applied->exporterLine);
        return 0;
    }

    zelta::exporter::RestaurantDb restaurant;
    const zelta::exporter::Export exported = zelta::exporter::run(restaurant, zelta::exporter::placesFor(folder));
    restaurant.close();
    // Every line names the ticket: the cashier sees nothing, and an installer
    // reading the log (or standard error) must find the ticket that was not
    // handed on, and why.
    const QString ticket =
        exported.ticketId.isEmpty() ? QStringLiteral("fiş ?") : QStringLiteral("fiş %1").arg(exported.ticketId);
    for (const QString &note : exported.notes)
        zelta::log::report(Level::Warning, QStringLiteral("%1: %2").arg(ticket, note));
    if (!exported.status) {
        zelta::log::report(Level::Error, QStringLiteral("%1 aktarılmadı (%2): %3; kayıt yazılmadı, konsol başlatılmadı")
                                             .arg(ticket, zelta::exporter::causeName(exported.status.kind()),
                                                  exported.status.error()));
        return 1;
    }
    if (exported.repeated) {
        zelta::log::report(Level::Info, QStringLiteral("%1: %2 numaralı kaydın tekrarı (%3 dakika içinde aynı toplam ve"
                                                       " parçalar); yeniden yazılmadı, konsol başlatılmadı")
                                            .arg(ticket, *exported.orderCode)
                                            .arg(zelta::store::RepeatWindow.count() / 60));
        return 0;
    }
    const QString written =
        QStringLiteral("%1: %2 numaralı kayıt yazıldı (toplam %3, indirim %4, nakit %5, POS %6, %7)")
            .arg(ticket, *exported.orderCode, zelta::valueforms::amountText(exported.total),
                 zelta::valueforms::amountText(exported.discount), zelta::valueforms::amountText(exported.cash),
                 zelta::valueforms::amountText(exported.card), exported.header.paymentMethod);
    if (const zelta::Status started = zelta::exporter::startConsole(folder); !started) {
        zelta::log::report(Level::Error, QStringLiteral("%1; %2").arg(written, started.error()));
        return 1;
    }
    zelta::log::info(written + QStringLiteral("; konsol başlatıldı"));
    return 0;
}
