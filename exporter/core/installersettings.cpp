#include "installersettings.h"

#include "settings/settings.h"

#include <QDir>
#include <QFileInfo>

#include <array>
#include <optional>

namespace zelta::exporter {
namespace {

using settings::Key;

struct InstallerKey
{
    Key key;
    bool isFile; // a file that should be there: a warning when it is not
    const char *shownName;
};

constexpr std::array<InstallerKey, 3> InstallerKeys{{
    {Key::RestaurantSettingsFile, true, "restoran ayar dosyası"},
    {Key::TicketFile, true, "fiş dosyası"},
    {Key::RestaurantOdbcDriver, false, "ODBC sürücüsü"},
}};

std::optional<InstallerKey> installerKey(const QString &name)
{
    for (const InstallerKey &k : InstallerKeys) {
        if (settings::nameOf(k.key).compare(name, Qt::CaseInsensitive) == 0)
            return k;
    }
    return std::nullopt;
}

} // namespace

InstallerRun installerRun(const QStringList &arguments, const QString &ownFolder)
{
    InstallerRun run{ownFolder, arguments};
    const QLatin1String option(InstallerFolderOption);
    if (!arguments.isEmpty() && arguments.first().startsWith(option)) {
        run.folder = QDir::cleanPath(QDir::fromNativeSeparators(arguments.first().mid(option.size())));
        run.settings.removeFirst();
    }
    return run;
}

Result<InstallerOutcome> applyInstallerSettings(const QString &settingsFile, const QStringList &arguments,
                                                const QString &exporterProgram)
{
    const settings::Settings file(settingsFile);
    InstallerOutcome outcome;
    for (const QString &argument : arguments) {
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        const std::optional<InstallerKey> k = installerKey(eq < 0 ? argument : argument.left(eq).trimmed());
        if (eq < 0 || !k)
            return failure(QStringLiteral("kurulum ayarı anlaşılmadı: %1").arg(argument));
        const QString name = settings::nameOf(k->key);
        const QString given = argument.mid(eq + 1).trimmed();
        const bool kept = file.has(k->key);
        if (kept) {
            outcome.written << QStringLiteral("Kurulum: %1 (%2) Mfd.dll'de kayıtlı, korundu: %3")
                                   .arg(QString::fromUtf8(k->shownName), name, file.stored(k->key));
        } else if (!given.isEmpty()) {
            if (const Status set = file.set(k->key, given); !set)
                return failure(QStringLiteral("kurulum ayarı %1 yazılamadı: %2").arg(name, set.error()));
            outcome.written
                << QStringLiteral("Kurulum: %1 (%2) yazıldı: %3").arg(QString::fromUtf8(k->shownName), name, given);
        }
        // What the exporter will use, whoever set it, is checked: a warning
        // now is cheaper than a ticket that is not handed on later.
        const QString used = file.get(k->key);
        if (k->isFile && !used.isEmpty() && !QFileInfo::exists(used)) {
            outcome.warnings << QStringLiteral("Kurulum: %1 bulunamadı: %2 (restoran programı kurulunca oluşur mu, "
                                               "bakın)")
                                    .arg(QString::fromUtf8(k->shownName), QDir::toNativeSeparators(used));
        }
    }
    outcome.exporterLine =
        QStringLiteral("Kurulum: restoran programına fiş kapanınca çalıştırılacak program olarak girilecek yol: %1")
            .arg(QDir::toNativeSeparators(exporterProgram));
    return outcome;
}

} // namespace zelta::exporter
