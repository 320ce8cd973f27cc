// The ticket exporter yazarkasa. Started by the restaurant program after it
// has written a closed ticket's id into the ticket file; takes no arguments,
// shows nothing. It writes the ticket into the local store as a receipt,
// starts the console with `gonder` and ends. The installer runs it as
// `yazarkasa kurulum KEY=VALUE...` to write what it asked the technician.
#include "apppaths.h"
#include "filesizesignal.h"
#include "folderaccess.h"
#include "installersettings.h"
#include "log/log.h"
#include "updaterecovery.h"
#include "restaurantdb.h"
#include "ticketexport.h"
#include "valueforms/valueforms.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QStringList>

namespace {

const QString TimeFormat = QStringLiteral("HH:mm:ss.zzz");

// `yazarkasa kurulum [--klasor=FOLDER] KEY=VALUE...`: the installer's keys
// into the folder's Mfd.dll, logged in its zelta.log.
int runForInstaller(const zelta::exporter::InstallerRun &run)
{
    using zelta::log::Level;
    zelta::log::startProgram(QLatin1String(zelta::ExporterProgram), run.folder);
    // Where it runs from: the installer's own copy, never the application
    // folder, when an administrator runs it.
    zelta::log::info(QStringLiteral("Kurulum: ayarlar %1 ile yazılıyor")
                         .arg(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())));
    if (const zelta::Status recovered = zelta::recoverFromInterruptedUpdate(run.folder); !recovered)
        zelta::log::error(recovered.error());
    const auto applied =
        zelta::exporter::applyInstallerSettings(zelta::settingsFilePath(run.folder), run.settings,
                                                zelta::programPath(run.folder, QLatin1String(zelta::ExporterProgram)));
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

} // namespace

int main(int argc, char *argv[])
{
    zelta::ignoreFileSizeSignal();
    // The ticket file before anything else (Qt's set-up, the log, the
    // restaurant database's driver): the restaurant program overwrites it
    // with the next ticket it closes, and every millisecond before the read
    // is one in which a ticket closed just after can hide this one.
    const QString folder = zelta::executableFolder();
    const zelta::exporter::Places places = zelta::exporter::placesFor(folder);
    const auto ticketId = zelta::exporter::readTicketId(places.ticketFile);
    const QDateTime readAt = QDateTime::currentDateTime();

    zelta::useOwnPluginFolders();
    QCoreApplication app(argc, argv);
    using zelta::log::Level;
    const QStringList arguments = app.arguments().mid(1);
    if (!arguments.isEmpty() && arguments.first() == QLatin1String(zelta::exporter::InstallerMode))
        return runForInstaller(zelta::exporter::installerRun(arguments.mid(1), folder));

    zelta::log::startProgram(QLatin1String(zelta::ExporterProgram), folder);
    // A folder, store or log this account cannot write would lose the sale
    // behind a quiet till: what is missing is named in every line below.
    const std::optional<QString> unwritable = zelta::folderaccess::writeProblem(folder);
    if (unwritable)
        zelta::log::report(Level::Error, *unwritable);
    // An update killed halfway is undone (or its console given back) first.
    if (const zelta::Status recovered = zelta::recoverFromInterruptedUpdate(folder); !recovered)
        zelta::log::error(recovered.error());

    zelta::exporter::RestaurantDb restaurant;
    const zelta::exporter::Export exported = zelta::exporter::run(restaurant, places, ticketId, readAt);
    restaurant.close();
    // Every line names the ticket: the cashier sees nothing, and an installer
    // reading the log (or standard error) must find the ticket that was not
    // handed on, and why.
    const QString ticket =
        exported.ticketId.isEmpty() ? QStringLiteral("fiş ?") : QStringLiteral("fiş %1").arg(exported.ticketId);
    for (const QString &note : exported.notes)
        zelta::log::report(Level::Warning, QStringLiteral("%1: %2").arg(ticket, note));
    // What is not handed on is also seen at the till, as a failed hand-over
    // is: the console started in run mode `uyari` (not to send). What the
    // line says of the console is what happened.
    const auto showAtTill = [&folder](const QString &title, const QString &reason) {
        const zelta::Result<bool> shown = zelta::exporter::showAtTill(folder, title, reason);
        if (!shown)
            zelta::log::report(Level::Error, shown.error());
        return QStringLiteral("gönderim için konsol başlatılmadı")
               + (shown && *shown ? QStringLiteral(", uyarı için başlatıldı") : QString());
    };
    if (!exported.status) {
        // Unwritable, the folder is the reason, before what SQLite says of it.
        const QString reason =
            unwritable ? QStringLiteral("%1; %2").arg(*unwritable, exported.status.error()) : exported.status.error();
        const QString failed = QStringLiteral("%1 aktarılmadı (%2): %3; kayıt yazılmadı")
                                   .arg(ticket, zelta::exporter::causeName(exported.status.kind()), reason);
        QString notice = QStringLiteral("%1: %2").arg(ticket, reason);
        // zelta.log cannot take it either: the account's own log keeps the
        // ticket, and the notice says where.
        if (unwritable && zelta::folderaccess::writeFallbackLine(QLatin1String(zelta::ExporterProgram), failed))
            notice +=
                QStringLiteral(" (ayrıntı: %1)").arg(QDir::toNativeSeparators(zelta::folderaccess::fallbackLogPath()));
        const QString console = showAtTill(QStringLiteral("SATIŞ KAYDEDİLEMEDİ"), notice);
        zelta::log::report(Level::Error, failed + QStringLiteral(", ") + console);
        return 1;
    }
    if (exported.repeated) {
        // The ticket file named a ticket exported already: either the
        // restaurant program started the exporter twice for one sale, or a
        // ticket closed just before this one was overwritten in the ticket
        // file before its exporter read it, and is lost to the bridge.
        // The earlier ticket's read, to the millisecond where its receipt
        // keeps it (receipts written before that tell their second).
        const QString earlier = exported.earlierAt.toString(TimeFormat);
        const QString console =
            showAtTill(QStringLiteral("FİŞ ATLANMIŞ OLABİLİR"),
                       QStringLiteral("%1 ikinci kez okundu (ilki %2, şimdi %3): hemen önce kapanan bir fiş "
                                      "atlanmış olabilir; restoran programında son fişlere bakınız")
                           .arg(ticket, earlier, readAt.toString(TimeFormat)));
        zelta::log::report(Level::Warning,
                           QStringLiteral("%1: %2 numaralı kaydın tekrarı (%3 dakika içinde aynı toplam ve parçalar; "
                                          "ilki %4, fiş dosyası %5 okundu); yeniden yazılmadı, %6. Hemen "
                                          "önce kapanan bir fiş atlanmış olabilir: restoran programında son fişlere "
                                          "bakınız")
                               .arg(ticket, *exported.orderCode)
                               .arg(zelta::store::RepeatWindow.count() / 60)
                               .arg(earlier, readAt.toString(TimeFormat), console));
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
