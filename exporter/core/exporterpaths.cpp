#include "exporterpaths.h"

#include "settings/ayarmodul.h"
#include "settings/settingkeys.h"

namespace exporterpaths {
namespace {

QString overridden(const QString &settingsFile, const char *key, const char *usual)
{
    const QString value = ayarmodul::readSetting(QLatin1String(settingkeys::Section), QLatin1String(key),
                                                 settingsFile)
                              .trimmed();
    return value.isEmpty() ? QString::fromUtf8(usual) : value;
}

} // namespace

QString restaurantSettingsFile(const QString &settingsFile)
{
    return overridden(settingsFile, settingkeys::RestaurantSettingsFile, RestaurantSettingsFile);
}

QString ticketFile(const QString &settingsFile)
{
    return overridden(settingsFile, settingkeys::TicketFile, TicketFile);
}

} // namespace exporterpaths
