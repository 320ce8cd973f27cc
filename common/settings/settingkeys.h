#pragma once

// Section and key names of the settings file.
namespace settingkeys {

inline constexpr char Section[] = "ayar";

// Configuration, saved by KAYDET.
inline constexpr char ApiKey[] = "Paycell_api_key";
inline constexpr char SecretKey[] = "Paycell_secret_key";
inline constexpr char MerchantId[] = "Paycell_merchant_id";
inline constexpr char SerialNo[] = "Paycell_serinosu";
inline constexpr char BranchCode[] = "Paycell_cihazno";
inline constexpr char MinAmount[] = "min";
inline constexpr char MaxAmount[] = "max";

// Access token and its expiry, saved by BAĞLAN.
inline constexpr char Token[] = "Paycell_token";
inline constexpr char TokenExpiry[] = "Paycell_tokenkulanmatarihi";

// The last-exchange record (diagnostics; nothing reads it back).
inline constexpr char LastStatus[] = "Paycell_sonstatus";
inline constexpr char LastStatusText[] = "Paycell_sonstatustext";
inline constexpr char LastUrl[] = "Paycell_sonurl";
inline constexpr char LastPostData[] = "Paycell_sonpostData";
inline constexpr char LastAnswer[] = "Paycell_soncevap";

// Written by the installer, read by the exporter: where the restaurant
// program's settings file and ticket file are, when not at their usual places
// (see exporterpaths). Empty or missing means the usual place.
inline constexpr char RestaurantSettingsFile[] = "restoranayardosyasi";
inline constexpr char TicketFile[] = "adisyondosyasi";

// Read by the updater: the update server's base address (an HTTP host),
// replacing the built-in one when not empty.
inline constexpr char UpdateAddress[] = "guncellemeadresi";

} // namespace settingkeys
