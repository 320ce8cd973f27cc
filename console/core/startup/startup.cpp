#include "startup.h"

#include "settings/ayarmodul.h"
#include "settings/settingkeys.h"
#include "valueforms/valueforms.h"

namespace startup {
namespace {

QString read(const QString &file, const char *key)
{
    return ayarmodul::readSetting(QLatin1String(settingkeys::Section), QLatin1String(key), file);
}

void write(const QString &file, const char *key, const QString &value)
{
    ayarmodul::writeSetting(QLatin1String(settingkeys::Section), QLatin1String(key), value, file);
}

} // namespace

RunMode runModeOf(const QStringList &argumentsAfterProgram)
{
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

bool tokenExpired(const QString &expiryText, const QDate &today)
{
    if (expiryText.size() <= 1)
        return false;
    const QString head = expiryText.left(10);
    for (const char *format : {"yyyy-MM-dd", "dd.MM.yyyy", "dd/MM/yyyy"}) {
        const QDate expiry = QDate::fromString(head, QLatin1String(format));
        if (expiry.isValid())
            return today > expiry;
    }
    return true;
}

bool isNumericText(const QString &text)
{
    if (valueforms::numberOf(text))
        return true;
    if (text.count(QLatin1Char(',')) != 1 || text.contains(QLatin1Char('.')))
        return false;
    QString withPoint = text;
    withPoint.replace(QLatin1Char(','), QLatin1Char('.'));
    return valueforms::numberOf(withPoint).has_value();
}

bool minKeyAccepted(QChar c)
{
    return c.unicode() <= 26 || QStringLiteral(",0123456789").contains(c);
}

SettingsFields loadSettingsFields(const QString &settingsFile)
{
    using namespace settingkeys;
    SettingsFields f;
    f.apiKey = read(settingsFile, ApiKey);
    f.secretKey = read(settingsFile, SecretKey);
    f.merchantId = read(settingsFile, MerchantId);
    f.token = read(settingsFile, Token);
    f.serialNo = read(settingsFile, SerialNo);
    f.branchCode = read(settingsFile, BranchCode);
    f.min = read(settingsFile, MinAmount);
    f.max = read(settingsFile, MaxAmount);
    if (!isNumericText(f.min))
        f.min = QStringLiteral("1");
    if (!isNumericText(f.max))
        f.max = QStringLiteral("10000");
    f.tokenExpiry = read(settingsFile, TokenExpiry);
    return f;
}

void saveSettingsFields(const QString &settingsFile, const SettingsFields &fields)
{
    using namespace settingkeys;
    write(settingsFile, ApiKey, fields.apiKey);
    write(settingsFile, SecretKey, fields.secretKey);
    write(settingsFile, MerchantId, fields.merchantId);
    write(settingsFile, SerialNo, fields.serialNo);
    write(settingsFile, BranchCode, fields.branchCode);
    write(settingsFile, LastAnswer, QString::fromUtf8(SavedText));
    write(settingsFile, MinAmount, fields.min);
    write(settingsFile, MaxAmount, fields.max);
}

} // namespace startup
