#include "exporterpaths.h"

#include "settings/settings.h"

namespace zelta::exporter {
namespace {

QString overridden(const QString &settingsFile, settings::Key key)
{
    const QString value = settings::Settings(settingsFile).get(key).trimmed();
    return value.isEmpty() ? settings::defaultOf(key) : value;
}

} // namespace

QString restaurantSettingsFile(const QString &settingsFile)
{
    return overridden(settingsFile, settings::Key::RestaurantSettingsFile);
}

QString ticketFile(const QString &settingsFile)
{
    return overridden(settingsFile, settings::Key::TicketFile);
}

} // namespace zelta::exporter
