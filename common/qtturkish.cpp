/*
 * Sets the default locale to Turkish (Turkey) and installs two translators on the application. One
 * is a small built-in word list for the file icon provider's labels. The other is Qt's qtbase
 * catalogue, loaded from the translations folder under the application folder. The word list is
 * installed first, so the catalogue installed after it is searched before it. The word list
 * therefore only supplies what the catalogue leaves untranslated.
 */
#include "qtturkish.h"

#include "log/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

#include <utility>

namespace zelta {

namespace {

// The few words of Qt's boxes that its Turkish catalogue lacks: the folder
// box's "Type" column and the name of a drive.
class MissingQtWords : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
                      int /*n*/) const override
    {
        // Every other context gets an empty string, which lets Qt try the next translator or keep
        // the source text.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        static const std::pair<const char *, const char *> words[] = {{"Folder", "Klasör"},
                                                                      {"File Folder", "Dosya klasörü"},
                                                                      {"Drive", "Sürücü"},
                                                                      {"Shortcut", "Kısayol"},
                                                                      {"Alias", "Takma ad"}};
        for (const auto &[english, turkish] : words) {
            if (qstrcmp(sourceText, english) == 0)
                return QString::fromUtf8(turkish);
        }
        return {};
    }
    // The default isEmpty reports true when no .qm file is loaded, and this translator never loads
    // one.
    bool isEmpty() const override { return false; }
};

} // namespace

bool useTurkishForQt(const QString &appFolder)
{
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Parented to the application object, which deletes it with itself.
    QCoreApplication::installTranslator(new MissingQtWords(QCoreApplication::instance()));
    const QString folder = QDir(appFolder).filePath(QLatin1String(QtTranslationsFolder));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        // A translator that failed to load is never installed, so it is deleted here and not left
        // to its parent.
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
