#include "exporterpaths.h"

#include "settings/settings.h"

namespace zelta::exporter {
namespace {

QString overridden(const settings::Settings &settings, settings::Key key)
{
    const QString value = settings.get(key).trimmed();
    return value.isEmpty() ? settings::defaultOf(key) : value;
}

} // namespace

QString restaurantSettingsFile(const QString &settingsFile)
{
    return overridden(settings::Settings(settingsFile), settings::Key::RestaurantSettingsFile);
}

QString ticketFile(const QString &settingsFile)
{
    return overridden(settings::Settings(settingsFile), settings::Key::TicketFile);
}

std::pair<QString, QString> restaurantFiles(const QString &settingsFile)
{
    // One read of the settings file: the exporter reads the ticket file
    // right after this, and every lock and read before it counts.
    const settings::Settings read = settings::Settings(settingsFile).snapshot();
    return {overridden(read, settings::Key::RestaurantSettingsFile), overridden(read, settings::Key::TicketFile)};
}

} // namespace zelta::exporter
