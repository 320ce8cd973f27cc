#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// The console's run modes and the settings fields of its window.
namespace zelta::startup {

enum class RunMode { Normal, Gonder, Fatura };

// The run mode from the whole argument text (the arguments after the program
// name, joined by blanks, leading blanks removed), compared exactly and
// case-sensitively with "gonder" and "fatura"; anything else is Normal.
RunMode runModeOf(const QStringList &argumentsAfterProgram);

// The token-expiry test of the start sequence: only calendar dates compare.
// The first ten characters of `expiryText` are read as a date in the forms
// yyyy-MM-dd, dd.MM.yyyy or dd/MM/yyyy. A text of 0 or 1 characters never
// counts as expired; a longer text that reads as no date does.
bool tokenExpired(const QString &expiryText, const QDate &today);

// The numeric test used for the amount fields: a decimal number with a
// point or a single comma as decimal separator, blanks around allowed.
bool isNumericText(const QString &text);

// KeyPress filter of the `min` box: control characters (codes up to 26) and
// ",0123456789" pass; every other character is discarded.
bool minKeyAccepted(QChar c);

// The settings fields of the window, as the settings file holds them.
struct SettingsFields
{
    QString apiKey;
    QString secretKey;
    QString merchantId;
    QString token;
    QString serialNo;   // `posserinolistesi`
    QString branchCode; // `cihazno`
    QString min;
    QString max;
    QString tokenExpiry; // `tokenkulanmatarihi`
};

// Reads the fields; `min` becomes "1" and `max` "10000" when not numeric.
SettingsFields loadSettingsFields(const QString &settingsFile);

// KAYDET: writes the configuration keys in their order (api key, secret key,
// merchant id, serial number, branch code, "AYARLAR KAYIT EDİLDİ" as the last
// answer, min, max). The token and its expiry are not written here.
void saveSettingsFields(const QString &settingsFile, const SettingsFields &fields);

inline constexpr char SavedText[] = "AYARLAR KAYIT EDİLDİ";

} // namespace zelta::startup
