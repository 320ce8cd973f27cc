#pragma once

#include "result.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace zelta::settings {
class Settings;
}

// The console's run modes and the settings fields of its window.
namespace zelta::startup {

// Uyari: "uyari <title> <reason>", started by the exporter when a ticket was
// not handed on: the notice of a failed hand-over shows them, and nothing
// else is done.
enum class RunMode { Normal, Gonder, Fatura, Uyari };

// The run mode from the whole argument text (the arguments after the program
// name, joined by blanks, leading blanks removed), compared exactly and
// case-sensitively with "gonder" and "fatura"; Uyari when the first argument
// is "uyari"; anything else is Normal.
RunMode runModeOf(const QStringList &argumentsAfterProgram);

// The first steps of every run of the console: its log (whose first line
// names the version), then undoing what an update killed halfway left (or
// giving its console back); a failure there is logged, the run goes on.
void startConsoleRun();

// How a run of "gonder" ends, as its exit status tells whoever started it
// (the exporter, a script, a technician): 0 only when the sale reached the
// device, or there was nothing to send and the window was closed.
enum class GonderExit {
    HandedOver = 0,
    NotHandedOver = 1, // refused, no answer, no device, another console kept sending
    CannotRun = 2,     // the store or the settings file cannot be read or written
};

// Where the console reads the present moment. Whatever compares a stored
// moment with "now" (the token's expiry, the panel's "today") is told the
// moment by the clock its caller gives: the machine's by default, a fixed one
// in tests, so that no outcome depends on the hour a test runs at.
using Clock = std::function<QDateTime()>;

// The machine's clock, in local time.
Clock systemClock();

// How long before its expiry a token is renewed at start: a token about to
// run out would fail the first requests of the session.
inline constexpr qint64 TokenRenewalMarginSeconds = 5 * 60;

// The moment `expiryText` names, in local time unless it says otherwise. The
// first ten characters are a date in the forms yyyy-MM-dd, dd.MM.yyyy or
// dd/MM/yyyy; a time may follow after a blank or a "T": HH:mm or HH:mm:ss,
// optionally with a fraction of a second and "Z" or an offset (+03:00,
// +0300). A date without a readable time means the end of that day (the next
// day at 00:00). Invalid when the text holds no such date.
QDateTime tokenExpiryMoment(const QString &expiryText);

// The token-renewal test of the start sequence: true when the stored expiry
// moment is past or at most TokenRenewalMarginSeconds after `now`. A text
// of 0 or 1 characters never asks for renewal (nothing stored yet); a longer
// text that reads as no date does.
bool tokenNeedsRenewal(const QString &expiryText, const QDateTime &now);

// The numeric test used for the amount fields: a decimal number with a
// point or a single comma as decimal separator, blanks around allowed.
bool isNumericText(const QString &text);

// KeyPress filter of the `min` box: characters that do not print (control
// characters such as Backspace, Enter or Delete) and ",0123456789" pass;
// every other character is discarded.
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
    // How long the notice of a failed run of "gonder" stays (uyarisuresi, in
    // seconds; 0: none), not saved by KAYDET.
    int noticeSeconds = 60;
};

// Reads the fields; `min` becomes "1" and `max` "10000" when not numeric;
// `noticeSeconds` is the default unless the key holds a whole number from 0
// to 3600.
SettingsFields loadSettingsFields(const QString &settingsFile);

// A settings file that is there but cannot be read as one (see
// settings::checkFile) fails with "AYAR DOSYASI OKUNAMADI: <file>: <reason>",
// for the window, the notice and the log: the console then asks nothing of
// the service, rather than calling the till unset ("CİHAZ SEÇİNİZ").
Status checkSettingsFile(const QString &settingsFile);

// KAYDET: writes the configuration keys in their order (api key, secret key,
// merchant id, serial number, branch code, "AYARLAR KAYIT EDİLDİ" as the last
// answer, min, max), up to the first that cannot be written, whose failure
// is returned. The token and its expiry are not written here.
Status saveSettingsFields(const QString &settingsFile, const SettingsFields &fields);

inline constexpr char SavedText[] = "AYARLAR KAYIT EDİLDİ";

// A till where no api key is stored has not been set up: the console opens on
// its settings rather than under the panel asking for a device, and says what
// to fill in, in the order it is done.
bool isFirstStart(const SettingsFields &fields);

// What a till's settings file holds of its set-up. KURULUM's steps and the
// panel (no sale goes out without the credentials and a device) read these.
struct StoredSetup
{
    bool credentials = false; // api key, secret key and merchant id stored
    bool token = false;       // a token stored
    bool device = false;      // a device chosen
};
StoredSetup storedSetup(const settings::Settings &settings);
inline constexpr char FirstStartText[] =
    "İLK KURULUM: Paycell bilgileri henüz girilmemiş.\n"
    "1. Api Key, Secret Key ve Merchant_id kutularına Paycell'in verdiği bilgileri yazıp KAYDET'e basın.\n"
    "2. BAĞLAN'a basın: token alınır.\n"
    "3. CİHAZLARI LİSTELE'ye basıp POS cihazını seçin, yeniden KAYDET'e basın.\n"
    "Bundan sonra program satış paneliyle açılır.";

} // namespace zelta::startup
