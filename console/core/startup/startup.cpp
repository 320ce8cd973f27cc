#include "startup.h"

#include "settings/settings.h"
#include "valueforms/valueforms.h"

namespace zelta::startup {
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
    return c.unicode() <= 26 || QStringLiteral(",0123456789").contains(c);
}

SettingsFields loadSettingsFields(const QString &settingsFile)
{
    using zelta::settings::Key;
    const zelta::settings::Settings settings(settingsFile);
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
    return f;
}

void saveSettingsFields(const QString &settingsFile, const SettingsFields &fields)
{
    using zelta::settings::Key;
    const zelta::settings::Settings settings(settingsFile);
    settings.set(Key::ApiKey, fields.apiKey);
    settings.set(Key::SecretKey, fields.secretKey);
    settings.set(Key::MerchantId, fields.merchantId);
    settings.set(Key::SerialNo, fields.serialNo);
    settings.set(Key::BranchCode, fields.branchCode);
    settings.set(Key::LastAnswer, QString::fromUtf8(SavedText));
    settings.set(Key::MinAmount, fields.min);
    settings.set(Key::MaxAmount, fields.max);
}

} // namespace zelta::startup
