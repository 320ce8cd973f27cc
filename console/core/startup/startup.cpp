/*
 * Holds the console's startup steps. It starts the run's log and recovers an interrupted update,
 * reads the run mode from the arguments, and decides from the stored expiry text whether the token
 * must be renewed. It also loads, checks and saves the settings fields the window edits. The
 * expiry text is read in steps: a date from its first ten characters, an optional 'T', a time of
 * day, an optional fraction, and then a zone that is "Z", a numeric offset or otherwise local
 * time.
 */
#include "startup.h"

#include "apppaths.h"
#include "log/log.h"
#include "settings/settings.h"
#include "updaterecovery.h"
#include "valueforms/valueforms.h"

#include <QDir>

#include <optional>

namespace zelta::startup {

void startConsoleRun()
{
    // Recovery runs after the log is started so that its error is logged; a failed recovery does
    // not stop the run.
    log::startProgram(QLatin1String(ConsoleProgram), applicationFolder());
    if (const Status recovered = recoverFromInterruptedUpdate(); !recovered)
        log::error(recovered.error());
}

namespace {

// The date of a token's expiry text, in one of the forms it comes in.
QDate expiryDate(const QString &head)
{
    // The formats are tried in this order and the first valid date wins.
    for (const char *format : {"yyyy-MM-dd", "dd.MM.yyyy", "dd/MM/yyyy"}) {
        const QDate date = QDate::fromString(head, QLatin1String(format));
        if (date.isValid())
            return date;
    }
    return {};
}

// The time of day that `text` starts with (HH:mm:ss or HH:mm), and in
// `*end` where its digits and colons end; invalid when there is none.
QTime timeOfDay(const QString &text, qsizetype *end)
{
    qsizetype timeEnd = 0;
    // Digits and colons are scanned together. For "14:30:00.5+03:00" the end is 8 and HH:mm:ss
    // matches; for "14:30Z" the end is 5, HH:mm:ss fails and HH:mm matches.
    while (timeEnd < text.size() && (text.at(timeEnd).isDigit() || text.at(timeEnd) == QLatin1Char(':')))
        ++timeEnd;
    *end = timeEnd;
    for (const char *format : {"HH:mm:ss", "HH:mm"}) {
        const QTime time = QTime::fromString(text.first(timeEnd), QLatin1String(format));
        if (time.isValid())
            return time;
    }
    return {};
}

// What follows the time without its fraction of a second, if any.
QString withoutFraction(QString text)
{
    // ".5+03:00" becomes "+03:00", and a text not starting with '.' is returned unchanged.
    if (text.startsWith(QLatin1Char('.'))) {
        qsizetype digits = 1;
        while (digits < text.size() && text.at(digits).isDigit())
            ++digits;
        text.remove(0, digits);
    }
    return text;
}

// The offset from UTC that `zone` names as +hh:mm, +hhmm or the same with
// a '-', in seconds; nothing for any other text.
std::optional<int> utcOffsetSeconds(const QString &zone)
{
    // "+03:00" gives the digits "0300" and 10800 seconds, and "-0530" gives -19800. "+3:00" leaves
    // three digits and is refused, as are minutes of 60 or more and hours above 14.
    if (zone.size() < 5 || (zone.at(0) != QLatin1Char('+') && zone.at(0) != QLatin1Char('-')))
        return std::nullopt;
    QString digits = zone.mid(1);
    digits.remove(QLatin1Char(':'));
    bool ok = false;
    const int hhmm = digits.toInt(&ok);
    if (!ok || digits.size() != 4 || hhmm % 100 >= 60 || hhmm / 100 > 14)
        return std::nullopt;
    return (hhmm / 100 * 3600 + hhmm % 100 * 60) * (zone.at(0) == QLatin1Char('-') ? -1 : 1);
}

// The moment of `date` and `time` in the zone the text gives: "Z" for UTC,
// an offset, or local time for anything else.
QDateTime momentInZone(const QDate &date, const QTime &time, const QString &zone)
{
    // Any other text, including an empty zone, is read as local time.
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, Qt::UTC);
    if (const std::optional<int> offset = utcOffsetSeconds(zone))
        return QDateTime(date, time, Qt::OffsetFromUTC, *offset);
    return QDateTime(date, time);
}

} // namespace

RunMode runModeOf(const QStringList &argumentsAfterProgram)
{
    // "uyari" must only be the first argument, and later arguments are ignored. The other modes
    // need the joined arguments, with leading blanks removed, to match exactly: the arguments ""
    // and "gonder" give Gonder, while "gonder x" gives Normal.
    if (argumentsAfterProgram.value(0) == QLatin1String("uyari"))
        return RunMode::Uyari;
    QString text = argumentsAfterProgram.join(QLatin1Char(' '));
    qsizetype lead = 0;
    while (lead < text.size() && text.at(lead) == QLatin1Char(' '))
        ++lead;
    text.remove(0, lead);
    if (text == QLatin1String("gonder"))
        return RunMode::Gonder;
    if (text == QLatin1String("fatura"))
        return RunMode::Fatura;
    return RunMode::Normal;
}

Clock systemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

QDateTime tokenExpiryMoment(const QString &expiryText)
{
    // For "yyyy-MM-ddT10:00:00Z" the date is read from the first ten characters, and "10:00:00Z"
    // remains after the 'T' is removed.
    const QDate date = expiryDate(expiryText.left(10));
    if (!date.isValid())
        return {};
    QString rest = expiryText.mid(10);
    if (rest.startsWith(QLatin1Char('T')))
        rest.remove(0, 1);
    rest = rest.trimmed();
    qsizetype timeEnd = 0;
    const QTime time = timeOfDay(rest, &timeEnd);
    if (!time.isValid())
        return QDateTime(date.addDays(1), QTime(0, 0)); // the end of that day
    return momentInZone(date, time, withoutFraction(rest.mid(timeEnd)).trimmed());
}

bool tokenNeedsRenewal(const QString &expiryText, const QDateTime &now)
{
    // A text of zero or one character never asks for renewal, while any longer text that cannot be
    // read does.
    if (expiryText.size() <= 1)
        return false;
    const QDateTime expiry = tokenExpiryMoment(expiryText);
    if (!expiry.isValid())
        return true;
    // An expiry already past gives a negative count and so also asks for renewal.
    return now.secsTo(expiry) <= TokenRenewalMarginSeconds;
}

bool isNumericText(const QString &text)
{
    if (zelta::valueforms::numberOf(text))
        return true;
    // A decimal comma is accepted: "12,5" is read as "12.5". "1,2.3" and "1,2,3" are refused.
    if (text.count(QLatin1Char(',')) != 1 || text.contains(QLatin1Char('.')))
        return false;
    QString withPoint = text;
    withPoint.replace(QLatin1Char(','), QLatin1Char('.'));
    return zelta::valueforms::numberOf(withPoint).has_value();
}

bool minKeyAccepted(QChar c)
{
    // Keys that type nothing (Backspace, Enter, Escape, and Delete, which
    // arrives as U+007F on X11 and Wayland) always pass.
    return !c.isPrint() || QStringLiteral(",0123456789").contains(c);
}

Status checkSettingsFile(const QString &settingsFile)
{
    const Status checked = zelta::settings::Settings(settingsFile).check();
    if (!checked)
        return failure(QStringLiteral("AYAR DOSYASI OKUNAMADI: %1: %2")
                           .arg(QDir::toNativeSeparators(settingsFile), checked.error()));
    return {};
}

SettingsFields loadSettingsFields(const QString &settingsFile)
{
    using zelta::settings::Key;
    const zelta::settings::Settings settings = zelta::settings::Settings(settingsFile).snapshot();
    SettingsFields f;
    f.apiKey = settings.stored(Key::ApiKey);
    f.secretKey = settings.stored(Key::SecretKey);
    f.merchantId = settings.stored(Key::MerchantId);
    f.token = settings.stored(Key::Token);
    f.serialNo = settings.stored(Key::SerialNo);
    f.branchCode = settings.stored(Key::BranchCode);
    f.min = settings.stored(Key::MinAmount);
    f.max = settings.stored(Key::MaxAmount);
    // A stored limit that does not read as a number is replaced by that key's default.
    if (!isNumericText(f.min))
        f.min = zelta::settings::defaultOf(Key::MinAmount);
    if (!isNumericText(f.max))
        f.max = zelta::settings::defaultOf(Key::MaxAmount);
    f.tokenExpiry = settings.stored(Key::TokenExpiry);
    f.noticeSeconds = settings.wholeNumber(Key::NoticeSeconds, 0, 3600);
    return f;
}

Status saveSettingsFields(const QString &settingsFile, const SettingsFields &fields)
{
    using zelta::settings::Key;
    const zelta::settings::Settings settings(settingsFile);
    // Keys are written one at a time in this order. The first failure returns at once, so the keys
    // before it stay written and the rest are not. The token and its expiry are not written here.
    const std::pair<Key, QString> values[] = {
        {Key::ApiKey, fields.apiKey},         {Key::SecretKey, fields.secretKey},
        {Key::MerchantId, fields.merchantId}, {Key::SerialNo, fields.serialNo},
        {Key::BranchCode, fields.branchCode}, {Key::LastAnswer, QString::fromUtf8(SavedText)},
        {Key::MinAmount, fields.min},         {Key::MaxAmount, fields.max}};
    for (const auto &[key, value] : values) {
        if (Status written = settings.set(key, value); !written)
            return written;
    }
    return {};
}

bool isFirstStart(const SettingsFields &fields)
{
    // A first start is judged by the API key alone, with blanks ignored.
    return fields.apiKey.trimmed().isEmpty();
}

StoredSetup storedSetup(const settings::Settings &settings)
{
    using settings::Key;
    // All three flags are read from one snapshot, and the credentials count only when all three
    // are filled.
    const settings::Settings s = settings.snapshot();
    const auto filled = [&s](Key key) { return !s.stored(key).trimmed().isEmpty(); };
    StoredSetup setup;
    setup.credentials = filled(Key::ApiKey) && filled(Key::SecretKey) && filled(Key::MerchantId);
    setup.token = filled(Key::Token);
    setup.device = filled(Key::SerialNo);
    return setup;
}

} // namespace zelta::startup
