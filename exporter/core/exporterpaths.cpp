#include "exporterpaths.h"

#include "settings/settings.h"

namespace exporterpaths {
namespace {

QString overridden(const QString &settingsFile, zelta::settings::Key key)
{
    const QString value = zelta::settings::Settings(settingsFile).get(key).trimmed();
    return value.isEmpty() ? zelta::settings::defaultOf(key) : value;
}

} // namespace

QString restaurantSettingsFile(const QString &settingsFile)
{
    return overridden(settingsFile, zelta::settings::Key::RestaurantSettingsFile);
}

QString ticketFile(const QString &settingsFile)
{
    return overridden(settingsFile, zelta::settings::Key::TicketFile);
}

} // namespace exporterpaths
