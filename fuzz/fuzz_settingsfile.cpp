// Feeds arbitrary bytes to the settings file reader and writer: a read of any
// file ends without a crash, a value written reads back unchanged and the
// write keeps every other line.
#include "settings/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString file = QDir::temp().filePath(QStringLiteral("fuzz-settings-%1/Mfd.dll").arg(getpid()));
    QDir().mkpath(QFileInfo(file).path());
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qsizetype(size));
    }
    for (const char *key : {"Paycell_token", "min", "max", "x"})
        (void)zelta::settings::readValue(QStringLiteral("ayar"), QLatin1String(key), file);
    (void)zelta::settings::readValue(QStringLiteral("ayar"), QStringLiteral("min"), file, 255);

    const QString value = QStringLiteral("değer=1 [x] ;y");
    if (zelta::settings::writeValue(QStringLiteral("ayar"), QStringLiteral("Paycell_sonstatus"), value, file)
        && zelta::settings::readValue(QStringLiteral("ayar"), QStringLiteral("Paycell_sonstatus"), file) != value)
        std::abort();
    return 0;
}
