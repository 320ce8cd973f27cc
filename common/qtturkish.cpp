#include "qtturkish.h"

#include "log/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

namespace zelta {

bool useTurkishForQt(const QString &appFolder)
{
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QString folder = QDir(appFolder).filePath(QLatin1String(QtTranslationsFolder));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        delete translator;
        log::warning(QStringLiteral("Qt'nin Türkçe metinleri yüklenemedi (%1/qtbase_tr.qm yok ya da okunamadı): "
                                    "Qt'nin pencereleri İngilizce kalır")
                         .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace zelta
