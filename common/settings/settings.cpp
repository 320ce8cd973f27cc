/*
 * Maps each Key to its name in the file and its default through a table indexed by the enum's
 * value, and builds Settings on the settings-file functions. Reads go to the file each time, or,
 * after snapshot(), to one hash of the section read once. Every value read or written for a
 * credential key is handed to the log's mask. Writes always go to the file, and a batch that
 * contains a credential asks for an owner-only file.
 */
#include "settings.h"

#include "apppaths.h"
#include "log/log.h"

#include <array>

namespace zelta::settings {
namespace {

struct KeyInfo
{
    Key key;
    const char *name;
    const char *defaultValue;
};

#ifdef Q_OS_WIN
// The restaurant program's usual file locations and the ODBC driver, chosen per platform when
// compiling.
#define ZELTA_RESTAURANT_SETTINGS "C:\\ZorozUVA-Restaurant\\Zeltauser\\ZeltaSettings.txt"
#define ZELTA_TICKET_FILE "C:\\zorozuva\\yazarkasa.txt"
// The driver every Windows has.
#define ZELTA_ODBC_DRIVER "SQL Server"
#else
#define ZELTA_RESTAURANT_SETTINGS "/var/lib/zorozuva-restaurant/Zeltauser/ZeltaSettings.txt"
#define ZELTA_TICKET_FILE "/var/lib/zorozuva-restaurant/yazarkasa.txt"
#define ZELTA_ODBC_DRIVER "FreeTDS"
#endif

// In the order of Key.
constexpr std::array Keys{
    KeyInfo{Key::ApiKey, "Paycell_api_key", ""},
    KeyInfo{Key::SecretKey, "Paycell_secret_key", ""},
    KeyInfo{Key::MerchantId, "Paycell_merchant_id", ""},
    KeyInfo{Key::SerialNo, "Paycell_serinosu", ""},
    KeyInfo{Key::BranchCode, "Paycell_cihazno", ""},
    KeyInfo{Key::MinAmount, "min", "1"},
    KeyInfo{Key::MaxAmount, "max", "10000"},
    KeyInfo{Key::Token, "Paycell_token", ""},
    KeyInfo{Key::TokenExpiry, "Paycell_tokenkulanmatarihi", ""},
    KeyInfo{Key::LastStatus, "Paycell_sonstatus", ""},
    KeyInfo{Key::LastStatusText, "Paycell_sonstatustext", ""},
    KeyInfo{Key::LastUrl, "Paycell_sonurl", ""},
    KeyInfo{Key::LastPostData, "Paycell_sonpostData", ""},
    KeyInfo{Key::LastAnswer, "Paycell_soncevap", ""},
    KeyInfo{Key::ServiceAddress, "Paycell_apiadresi", "https://api.paycell.example"},
    KeyInfo{Key::TimeoutSeconds, "Paycell_zamanasimi", "60"},
    KeyInfo{Key::StatusTimeoutSeconds, "Paycell_durumzamanasimi", "3"},
    KeyInfo{Key::NoticeSeconds, "uyarisuresi", "60"},
    KeyInfo{Key::RestaurantSettingsFile, "restoranayardosyasi", ZELTA_RESTAURANT_SETTINGS},
    KeyInfo{Key::TicketFile, "adisyondosyasi", ZELTA_TICKET_FILE},
    KeyInfo{Key::RestaurantOdbcDriver, "restoran_odbcsurucusu", ZELTA_ODBC_DRIVER},
    KeyInfo{Key::UpdateAddress, "guncellemeadresi", "http://guncelleme.zelta.com.tr"},
    KeyInfo{Key::UpdatePublicKey, "guncelleme_acikanahtar", ""},
    KeyInfo{Key::UpdateStallSeconds, "guncelleme_zamanasimi", "30"},
    KeyInfo{Key::UpdateSizeLimitMb, "guncelleme_boyutsiniri", "256"},
};

// The entry at index i must carry the Key whose value is i, because infoOf indexes the table
// directly. Together with the size check, adding a Key without its entry stops the build.
constexpr bool inKeyOrder()
{
    for (std::size_t i = 0; i < Keys.size(); ++i) {
        if (std::size_t(Keys[i].key) != i)
            return false;
    }
    return true;
}
static_assert(inKeyOrder() && Keys.size() == std::size_t(Key::UpdateSizeLimitMb) + 1,
              "the key table must list every Key in its order");

const KeyInfo &infoOf(Key key)
{
    return Keys[std::size_t(key)];
}

} // namespace

QString nameOf(Key key)
{
    // Latin-1 suffices because every name in the table is ASCII.
    return QLatin1String(infoOf(key).name);
}

QString defaultOf(Key key)
{
    return QString::fromUtf8(infoOf(key).defaultValue);
}

Settings Settings::inFolder(const QString &folder)
{
    return Settings(settingsFilePath(folder));
}

// The merchant's credentials: the log never shows their values (each value
// read or written through Settings is handed to the log's mask), and a file
// that one is written into is its owner's alone.
static bool isCredential(Key key)
{
    return key == Key::ApiKey || key == Key::SecretKey || key == Key::Token;
}

static void maskInLog(Key key, const QString &value)
{
    if (isCredential(key))
        zelta::log::addSecret(value);
}

Settings Settings::snapshot() const
{
    // The copy keeps the same path, so writes through it still reach the file. Copies of the
    // snapshot share one immutable hash.
    Settings read(m_file);
    // readSection stores keys in lowercase and keeps the first line of each, so stored() looks up
    // nameOf(key).toLower().
    read.m_snapshot = std::make_shared<const QHash<QString, QString>>(readSection(QLatin1String(Section), m_file));
    return read;
}

QString Settings::stored(Key key, int bufferSize) const
{
    // The hash holds whole values, so a snapshot cuts to the buffer here; otherwise readValue does
    // the cut.
    const QString value = m_snapshot ? cutToBuffer(m_snapshot->value(nameOf(key).toLower()), bufferSize)
                                     : readValue(QLatin1String(Section), nameOf(key), m_file, bufferSize);
    maskInLog(key, value);
    return value;
}

QString Settings::get(Key key, int bufferSize) const
{
    const QString value = stored(key, bufferSize);
    const QString fallback = defaultOf(key);
    // Example: MaxAmount stored as two spaces gives "10000". ApiKey stored blank gives the blank
    // as stored, because its default is empty.
    return !fallback.isEmpty() && value.trimmed().isEmpty() ? fallback : value;
}

int Settings::wholeNumber(Key key, int min, int max) const
{
    bool number = false;
    const int value = get(key).trimmed().toInt(&number);
    // Example: TimeoutSeconds read as "abc", or outside min to max, gives 60. The default itself
    // is not checked against the range, and a key with an empty default gives 0.
    return number && value >= min && value <= max ? value : defaultOf(key).toInt();
}

bool Settings::has(Key key) const
{
    // This always reads the file, even on a snapshot.
    return hasKey(QLatin1String(Section), nameOf(key), m_file);
}

Status Settings::check() const
{
    QStringList names;
    for (const KeyInfo &info : Keys)
        names << QLatin1String(info.name);
    // Every name in the table is passed, so the check passes when the section holds any single one
    // of them.
    return checkFile(m_file, QLatin1String(Section), names);
}

Status Settings::set(Key key, const QString &value) const
{
    return set({{key, value}});
}

Status Settings::set(const QList<QPair<Key, QString>> &values) const
{
    QList<QPair<QString, QString>> named;
    bool credential = false;
    for (const auto &[key, value] : values) {
        maskInLog(key, value);
        credential = credential || isCredential(key);
        named.append({nameOf(key), value});
    }
    // On Windows, credential makes writeValues tighten a file that already exists; on other
    // systems every written file is the owner's only.
    return writeValues(QLatin1String(Section), named, m_file, credential);
}

} // namespace zelta::settings
