#pragma once

#include <QString>

#include <utility>

// Where the exporter finds the restaurant program's files.
//
// On Windows the restaurant program keeps them at fixed places:
//   C:\ZorozUVA-Restaurant\Zeltauser\ZeltaSettings.txt   its settings (XML)
//   C:\zorozuva\yazarkasa.txt                            the ticket file
//   C:\ZorozUVA-Restaurant\ZeltaData\Zelta POS.mdf       its database file
// Elsewhere the same files are looked for below one folder,
// /var/lib/zorozuva-restaurant:
//   /var/lib/zorozuva-restaurant/Zeltauser/ZeltaSettings.txt
//   /var/lib/zorozuva-restaurant/yazarkasa.txt
//   /var/lib/zorozuva-restaurant/ZeltaData/Zelta POS.mdf
//
// On every system the keys `restoranayardosyasi` and `adisyondosyasi` of
// section `ayar` of the settings file Mfd.dll, when not empty, name the
// settings file and the ticket file instead (tests and demos point them at a
// stand-in restaurant). The usual places of the two files are the defaults
// of those keys (settings/settings.h).
namespace zelta::exporter {

#ifdef Q_OS_WIN
inline constexpr char LocalDataFile[] = "C:\\ZorozUVA-Restaurant\\ZeltaData\\Zelta POS.mdf";
#else
inline constexpr char RestaurantFolder[] = "/var/lib/zorozuva-restaurant";
inline constexpr char LocalDataFile[] = "/var/lib/zorozuva-restaurant/ZeltaData/Zelta POS.mdf";
#endif

// The restaurant program's settings file: the value of `restoranayardosyasi`
// in `settingsFile` (Mfd.dll) when not empty, its usual place otherwise.
QString restaurantSettingsFile(const QString &settingsFile);

// The ticket file: the value of `adisyondosyasi` in `settingsFile` when not
// empty, its usual place otherwise.
QString ticketFile(const QString &settingsFile);
// Both, from one read of the settings file: {settings file, ticket file}.
std::pair<QString, QString> restaurantFiles(const QString &settingsFile);

} // namespace zelta::exporter
