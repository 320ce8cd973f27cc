// Qt's own texts in Turkish: the catalogue beside the programs is found and
// loaded, the calendar's names follow the Turkish locale, and a folder
// without the catalogue is told in the log, not hidden.
#include "log/log.h"
#include "qtturkish.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

class TestQtTurkish : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingCatalogueIsLogged();
    void catalogueBesideThePrograms();
};

void TestQtTurkish::missingCatalogueIsLogged()
{
    QTemporaryDir folder;
    zelta::log::start(QStringLiteral("test"), folder.path());
    QVERIFY(!zelta::useTurkishForQt(folder.path()));
    QFile log(folder.filePath(zelta::log::FileName));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Qt'nin Türkçe metinleri yüklenemedi")));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

void TestQtTurkish::catalogueBesideThePrograms()
{
    // The build puts it into its application folder, as the install does.
    QVERIFY(QFile::exists(QDir(ZELTA_APP_DIR).filePath("translations/qtbase_tr.qm")));
    QVERIFY(zelta::useTurkishForQt(ZELTA_APP_DIR));
    QCOMPARE(QLocale().monthName(12), QStringLiteral("Aralık"));
    QCOMPARE(QLocale().dayName(1, QLocale::ShortFormat), QStringLiteral("Pzt"));
    // The folder box's and the message boxes' words.
    for (const auto &[context, english] :
         {std::pair{"QFileDialog", "Look in:"}, std::pair{"QFileDialog", "&Choose"},
          std::pair{"QPlatformTheme", "Cancel"}, std::pair{"QAbstractFileIconProvider", "Folder"}}) {
        const QString translated = QCoreApplication::translate(context, english);
        QVERIFY2(translated != QLatin1String(english), english);
    }
}

QTEST_GUILESS_MAIN(TestQtTurkish)
#include "tst_qtturkish.moc"
