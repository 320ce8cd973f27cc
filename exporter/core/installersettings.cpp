/*
 * Reads the installer's arguments and writes the ones it accepts into the settings file.
 * installerRun takes an optional folder option from the front of the arguments.
 * applyInstallerSettings first checks every KEY=VALUE against the three-key table and the
 * character and length rules, and writes nothing if one fails. It then handles each setting in the
 * order given: it keeps a stored value, writes a new non-empty one, and warns when a named file is
 * absent. It ends with the line that names the exporter program to register.
 */
#include "installersettings.h"

#include "settings/settings.h"
#include "valueforms/outsidetext.h"
#include "valueforms/textbounds.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <optional>

namespace zelta::exporter {
namespace {

using settings::Key;

struct InstallerKey
{
    Key key;
    bool isFile; // a file that should be there: a warning when it is not
    // UTF-8 text, decoded with fromUtf8 where it goes into log and warning lines.
    const char *shownName;
};

constexpr std::array<InstallerKey, 3> InstallerKeys{{
    {Key::RestaurantSettingsFile, true, "restoran ayar dosyası"},
    {Key::TicketFile, true, "fiş dosyası"},
    {Key::RestaurantOdbcDriver, false, "ODBC sürücüsü"},
}};

// Compares the name without regard to letter case against each table entry's settings name; an
// unknown name gives nothing.
std::optional<InstallerKey> installerKey(const QString &name)
{
    for (const InstallerKey &k : InstallerKeys) {
        if (settings::nameOf(k.key).compare(name, Qt::CaseInsensitive) == 0)
            return k;
    }
    return std::nullopt;
}

// A character the settings file cannot hold in a value: a control
// character (the programs refuse a file with one as no text), a line or
// paragraph separator, or a bidirectional control.
bool unfitCharacter(QChar c)
{
    // A tab (U+0009) falls below 0x20 and so is refused too, as are DEL, the C1 range 0x80–0x9F
    // and U+FEFF.
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E)
           || (u >= 0x2066 && u <= 0x2069) || u == 0xFEFF;
}

// Why `value` cannot stand in the settings file; nothing when it can.
std::optional<QString> unfitValue(const QString &name, const QString &value)
{
    // Only the first unfit character is reported, at a position counted from 1. For "a\tb" the
    // message gives position 2 and U+0009, padded to four upper-case hex digits.
    const auto bad = std::find_if(value.cbegin(), value.cend(), unfitCharacter);
    if (bad != value.cend())
        return QStringLiteral("kurulum ayarı %1 yazılamaz: değerinin %2. karakteri bir denetim karakteri (%3); "
                              "ayar dosyası bunu tutamaz")
            .arg(name)
            .arg(bad - value.cbegin() + 1)
            .arg(QStringLiteral("U+%1").arg(uint(bad->unicode()), 4, 16, QLatin1Char('0')).toUpper());
    // The size counts UTF-16 units. It is checked only after the characters pass, so an overlong
    // value with a control character reports the character.
    if (value.size() > InstallerValueLimit)
        return QStringLiteral("kurulum ayarı %1 yazılamaz: değeri %2 karakter, en çok %3 karakter olabilir")
            .arg(name)
            .arg(value.size())
            .arg(InstallerValueLimit);
    return std::nullopt;
}

struct GivenSetting
{
    InstallerKey key;
    QString value;
};

// Every argument read and checked before anything is written: one that
// cannot be written stops them all.
Result<QList<GivenSetting>> readArguments(const QStringList &arguments)
{
    QList<GivenSetting> given;
    for (const QString &argument : arguments) {
        const qsizetype eq = argument.indexOf(QLatin1Char('='));
        // The text is split at the first "=", so the value may itself hold "=". For "
        // adisyondosyasi = C:/a=b.txt" the key is trimmed and the value becomes "C:/a=b.txt".
        const std::optional<InstallerKey> k = installerKey(eq < 0 ? argument : argument.left(eq).trimmed());
        // An argument without "=" or naming an unknown key stops the whole run, before any setting
        // is written.
        if (eq < 0 || !k)
            return failure(
                QStringLiteral("kurulum ayarı anlaşılmadı: %1; hiçbir ayar yazılmadı")
                    .arg(textbounds::bounded(outsidetext::shown(argument, outsidetext::Lines::Single), 1, 200)));
        const QString value = argument.mid(eq + 1).trimmed();
        if (const std::optional<QString> unfit = unfitValue(settings::nameOf(k->key), value))
            return failure(*unfit + QStringLiteral("; hiçbir ayar yazılmadı"));
        given.append(GivenSetting{*k, value});
    }
    return given;
}

} // namespace

InstallerRun installerRun(const QStringList &arguments, const QString &ownFolder)
{
    InstallerRun run{ownFolder, arguments};
    const QLatin1String option(InstallerFolderOption);
    // Only the first argument is looked at, and its prefix must match exactly in letter case;
    // "--klasor=C:\App\" gives the folder "C:/App".
    if (!arguments.isEmpty() && arguments.first().startsWith(option)) {
        run.folder = QDir::cleanPath(QDir::fromNativeSeparators(arguments.first().mid(option.size())));
        run.settings.removeFirst();
    }
    return run;
}

Result<InstallerOutcome> applyInstallerSettings(const QString &settingsFile, const QStringList &arguments,
                                                const QString &exporterProgram)
{
    const Result<QList<GivenSetting>> read = readArguments(arguments);
    if (!read)
        return failure(read.error());
    const settings::Settings file(settingsFile);
    InstallerOutcome outcome;
    for (const GivenSetting &setting : *read) {
        const InstallerKey &k = setting.key;
        const QString &given = setting.value;
        const QString name = settings::nameOf(k.key);
        // A key already in the file keeps its stored value, and the given value is ignored, even
        // when it is empty.
        const bool kept = file.has(k.key);
        if (kept) {
            outcome.written << QStringLiteral("Kurulum: %1 (%2) Mfd.dll'de kayıtlı, korundu: %3")
                                   .arg(QString::fromUtf8(k.shownName), name, file.stored(k.key));
        } else if (!given.isEmpty()) {
            // A failed write returns at once; settings written earlier in this loop stay in the
            // file.
            if (const Status set = file.set(k.key, given); !set)
                return failure(QStringLiteral("kurulum ayarı %1 yazılamadı: %2").arg(name, set.error()));
            outcome.written
                << QStringLiteral("Kurulum: %1 (%2) yazıldı: %3").arg(QString::fromUtf8(k.shownName), name, given);
        }
        // What the exporter will use, whoever set it, is checked: a warning
        // now is cheaper than a ticket that is not handed on later.
        const QString used = file.get(k.key);
        // Only the two file keys are checked, and an empty value used gives no warning.
        if (k.isFile && !used.isEmpty() && !QFileInfo::exists(used)) {
            outcome.warnings << QStringLiteral("Kurulum: %1 bulunamadı: %2 (restoran programı kurulunca oluşur mu, "
                                               "bakın)")
                                    .arg(QString::fromUtf8(k.shownName), QDir::toNativeSeparators(used));
        }
    }
    // Set on every successful run, even when no setting was given.
    outcome.exporterLine =
        QStringLiteral("Kurulum: restoran programına fiş kapanınca çalıştırılacak program olarak girilecek yol: %1")
            .arg(QDir::toNativeSeparators(exporterProgram));
    return outcome;
}

} // namespace zelta::exporter
