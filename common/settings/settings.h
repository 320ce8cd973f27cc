#pragma once

#include "settingsfile.h"

#include <QHash>
#include <QString>

#include <memory>

// Every key of the settings file `Mfd.dll` that a program of the product
// reads or writes, with its default, in one table (settings.cpp). All keys
// live in section "ayar". Programs reach the file only through Settings.
namespace zelta::settings {

inline constexpr char Section[] = "ayar";

enum class Key {
    // Configuration, saved by KAYDET.
    ApiKey,
    SecretKey,
    MerchantId,
    SerialNo,
    BranchCode,
    MinAmount,
    MaxAmount,
    // Access token and its expiry, saved by BAĞLAN.
    Token,
    TokenExpiry,
    // The last-exchange record (diagnostics; nothing reads it back).
    LastStatus,
    LastStatusText,
    LastUrl,
    LastPostData,
    LastAnswer,
    // The payment service's base address and the seconds a request may take.
    ServiceAddress,
    TimeoutSeconds,
    // The seconds the device's status may take in a run of `gonder`, where
    // it is asked after the hand-over and nobody needs it at once.
    StatusTimeoutSeconds,
    // The seconds that the notice of a run of `gonder` whose sale did not
    // reach the device stays at the till (0: none; the run ends at once).
    NoticeSeconds,
    // Written by the installer, read by the exporter: the restaurant program's
    // settings file and ticket file, when not at their usual places.
    RestaurantSettingsFile,
    TicketFile,
    // Written by the installer, read by the exporter: the ODBC driver that
    // reaches the restaurant's SQL Server ("ODBC Driver 18 for SQL Server", "SQL Server", "FreeTDS", …).
    RestaurantOdbcDriver,
    // Read by the updater: the update server's base address; a public key
    // that earlier versions trusted besides the built-in one (no longer: any
    // account that can write the file could change it; the updater names it
    // in a warning, and the installer moves it to where only an
    // administrator writes); the seconds a download may go without a byte;
    // the largest archive in megabytes.
    UpdateAddress,
    UpdatePublicKey,
    UpdateStallSeconds,
    UpdateSizeLimitMb,
};

// The key's name in the file ("Paycell_api_key").
QString nameOf(Key key);
// What a program uses when the file holds no value (or only blanks) for the
// key; "" for keys without a default.
QString defaultOf(Key key);

// The settings file of one application folder (or any file of that form).
class Settings
{
public:
    explicit Settings(QString file) : m_file(std::move(file)) {}
    // Mfd.dll in `folder`.
    static Settings inFolder(const QString &folder);

    const QString &file() const { return m_file; }

    // The settings as the file holds them now, read once (one turn, one read
    // of the file): its reads come from what was read then, its writes go to
    // the file. For a reader of many keys, such as a program's start.
    Settings snapshot() const;

    // The value exactly as stored ("" when missing), cut to what fits a
    // buffer of `bufferSize` characters.
    QString stored(Key key, int bufferSize = DefaultBufferSize) const;
    // The stored value, or the key's default when it has one and the stored
    // value is missing or blank.
    QString get(Key key, int bufferSize = DefaultBufferSize) const;
    // The value as a whole number from `min` to `max`; the key's default
    // when it is not one.
    int wholeNumber(Key key, int min, int max) const;
    // Whether the file holds the key, even empty (see hasKey).
    bool has(Key key) const;
    // Why the file cannot be read as the settings file (see checkFile): a
    // file holding no key of this table is someone else's, or broken.
    Status check() const;
    // Writes the value (one line; see writeValue); the failure says why the
    // file could not be written (it is then as it was).
    Status set(Key key, const QString &value) const;
    // Several keys in one write of the file.
    Status set(const QList<QPair<Key, QString>> &values) const;

private:
    QString m_file;
    std::shared_ptr<const QHash<QString, QString>> m_snapshot;
};

} // namespace zelta::settings
