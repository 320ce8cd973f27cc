#include "startup.h"

#include "settings/settings.h"
#include "valueforms/valueforms.h"

#include <QDir>

namespace zelta::startup {
RunMode runModeOf(const QStringList &argumentsAfterProgram)
{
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

QDateTime tokenExpiryMoment(const QString &expiryText)
{
    QDate date;
    const QString head = expiryText.left(10);
    for (const char *format : {"yyyy-MM-dd", "dd.MM.yyyy", "dd/MM/yyyy"}) {
        date = QDate::fromString(head, QLatin1String(format));
        if (date.isValid())
            break;
    }
    if (!date.isValid())
        return {};
    const QDateTime endOfDay(date.addDays(1), QTime(0, 0));

    QString rest = expiryText.mid(10);
    if (rest.startsWith(QLatin1Char('T')))
        rest.remove(0, 1);
    rest = rest.trimmed();
    qsizetype timeEnd = 0;
    while (timeEnd < rest.size() && (rest.at(timeEnd).isDigit() || rest.at(timeEnd) == QLatin1Char(':')))
        ++timeEnd;
    QTime time;
    for (const char *format : {"HH:mm:ss", "HH:mm"}) {
        time = QTime::fromString(rest.first(timeEnd), QLatin1String(format));
        if (time.isValid())
            break;
    }
    if (!time.isValid())
        return endOfDay;

    // A fraction of a second is dropped; a zone, when given, is honoured.
    QString zone = rest.mid(timeEnd);
    if (zone.startsWith(QLatin1Char('.'))) {
        qsizetype digits = 1;
        while (digits < zone.size() && zone.at(digits).isDigit())
            ++digits;
        zone.remove(0, digits);
    }
    zone = zone.trimmed();
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, Qt::UTC);
    if (zone.size() >= 5 && (zone.at(0) == QLatin1Char('+') || zone.at(0) == QLatin1Char('-'))) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        bool ok = false;
        const int hhmm = digits.toInt(&ok);
        if (ok && digits.size() == 4 && hhmm % 100 < 60 && hhmm / 100 <= 14) {
            const int seconds = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (zone.at(0) == QLatin1Char('-') ? -1 : 1);
            return QDateTime(date, time, Qt::OffsetFromUTC, seconds);
        }
    }
    return QDateTime(date, time);
}

bool tokenNeedsRenewal(const QString &expiryText, const QDateTime &now)
{
    if (expiryText.size() <= 1)
        return false;
    const QDateTime expiry = tokenExpiryMoment(expiryText);
    if (!expiry.isValid())
        return true;
    return now.secsTo(expiry) <= TokenRenewalMarginSeconds;
}

bool isNumericText(const QString &text)
{
    if (zelta::valueforms::numberOf(text))
        return true;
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
    return fields.apiKey.trimmed().isEmpty();
}

} // namespace zelta::startup
