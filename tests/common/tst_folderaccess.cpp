// Whether the account that runs a program can keep the sales: the folder,
// the store and the log, each judged as another account than root would
// meet them (the test, run as root, takes that account's file rights for the
// check), and the fallback log that names what zelta.log could not take.
#include "apppaths.h"
#include "folderaccess.h"
#include "handover/tillstate.h"
#include "settings/settingsfile.h"
#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace folderaccess = zelta::folderaccess;

// Two of its tests need Linux and root: they build files owned by root and by another account, and
// judge them with that account's file rights.
class TestFolderAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesWhatCannotBeWritten_data();
    void namesWhatCannotBeWritten();
    void panelNamesTheFolder();
    void fallbackLogTakesTheLine();
};

#ifdef Q_OS_LINUX
namespace {

// Used both as the user id and as the group id, in own() and in the setfs calls.
constexpr uid_t TillAccount = 65534; // nobody

// Sets owner and group to the same id, then the mode; true only when both calls succeed, so each
// use is wrapped in QVERIFY.
bool own(const QString &path, uid_t owner, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), owner, owner) == 0 && ::chmod(name.constData(), mode) == 0;
}

} // namespace
#endif

void TestFolderAccess::namesWhatCannotBeWritten_data()
{
    QTest::addColumn<bool>("folderIsTheTills");
    // Files given to root; the others become the till account's, all with mode 0644, so only their
    // owner may write them.
    QTest::addColumn<QStringList>("rootsFiles"); // files there, the till's account may not write them
    QTest::addColumn<QString>("problem");        // "@" the folder; "" none

    // A folder and files all owned by the till must give no problem at all.
    QTest::newRow("the till's folder and files") << true << QStringList() << QString();
    QTest::newRow("a folder the till cannot write")
        << false << QStringList()
        << QStringLiteral("SATIŞLAR KAYDEDİLEMİYOR: @ klasörüne yazılamıyor (bu hesabın yazma izni yok: ");
    QTest::newRow("a store the till cannot write")
        << true << QStringList{"Paycell.mdb"}
        << QStringLiteral("SATIŞLAR KAYDEDİLEMİYOR: @/Paycell.mdb dosyasına yazılamıyor (bu hesabın yazma izni yok: ");
    // The store's -wal file is judged like the store itself.
    QTest::newRow("its journal file") << true << QStringList{"Paycell.mdb-wal"}
                                      << QStringLiteral(
                                             "SATIŞLAR KAYDEDİLEMİYOR: @/Paycell.mdb-wal dosyasına yazılamıyor (");
    QTest::newRow("a log the till cannot write")
        << true << QStringList{"zelta.log"}
        << QStringLiteral("SATIŞLAR KAYDEDİLEMİYOR: @/zelta.log dosyasına yazılamıyor (");
}

void TestFolderAccess::namesWhatCannotBeWritten()
{
#ifndef Q_OS_LINUX
    QSKIP("another account's file rights are taken with setfsuid (Linux); Wine does not enforce Windows rights");
#else
    if (geteuid() != 0)
        QSKIP("files of root and of another account are made by root only");
    QFETCH(bool, folderIsTheTills);
    QFETCH(QStringList, rootsFiles);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    // The parent is root's with mode 0755: the till can enter it but not create anything there.
    QVERIFY(own(dir.path(), 0, 0755));
    const QString folder = QDir(dir.path()).filePath("Zelta Paycell");
    QVERIFY(QDir().mkdir(folder));
    // Root creates all three files; only the owner given to each one below decides whether the
    // till can write it.
    for (const QString &name : QStringList{"Paycell.mdb", "Paycell.mdb-wal", "zelta.log"}) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(own(file.fileName(), rootsFiles.contains(name) ? 0 : TillAccount, 0644));
    }
    // Who owns the folder decides whether the till can create files in it.
    QVERIFY(own(folder, folderIsTheTills ? TillAccount : 0, 0755));

    // The till's account: root's own rights put aside for the check.
    setfsgid(TillAccount);
    setfsuid(TillAccount);
    // Only this call runs with the till's file rights: fsgid and fsuid are set before it and reset
    // to root's right after.
    const std::optional<QString> found = folderaccess::writeProblem(folder);
    setfsuid(0);
    setfsgid(0);

    if (problem.isEmpty()) {
        QVERIFY2(!found, qPrintable(found.value_or(QString())));
    } else {
        QVERIFY(found);
        // The '@' in the expected text becomes the folder path; startsWith is used because the
        // message goes on with the system's reason.
        QVERIFY2(found->startsWith(problem.replace('@', folder)), qPrintable(*found));
    }
    // The probe is gone, whatever was found.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
#endif
}

void TestFolderAccess::panelNamesTheFolder()
{
    // The panel's first line, in red: a folder the till cannot write, and a
    // store it cannot write in a folder it can, whatever the store holds.
#ifndef Q_OS_LINUX
    QSKIP("another account's file rights are taken with setfsuid (Linux)");
#else
    if (geteuid() != 0)
        QSKIP("files of root and of another account are made by root only");
    QTemporaryDir dir;
    QVERIFY(own(dir.path(), 0, 0755));
    const QString folder = QDir(dir.path()).filePath("app");
    QVERIFY(QDir().mkdir(folder));
    // Folder owned by root with mode 0755: the till cannot create the store in it.
    QVERIFY(own(folder, 0, 0755));
    const QDateTime now = QDateTime::currentDateTime();
    // Calls tillState with the till's file rights and gives root's back before returning the
    // state.
    const auto asTill = [&] {
        setfsgid(TillAccount);
        setfsuid(TillAccount);
        const zelta::handover::TillState state = zelta::handover::tillState(folder, now);
        setfsuid(0);
        setfsgid(0);
        return state;
    };
    zelta::handover::TillState state = asTill();
    QVERIFY2(state.lastSale.startsWith(QStringLiteral("SATIŞLAR KAYDEDİLEMİYOR: %1 klasörüne yazılamıyor (")
                                           .arg(QDir::toNativeSeparators(folder))),
             qPrintable(state.lastSale));
    QVERIFY(state.lastSaleFailed);
    QVERIFY(state.problem.startsWith("SATIŞLAR KAYDEDİLEMİYOR"));

    {
        // The store is created as root in the folder; the scope closes it before its files change
        // owner.
        auto made = zelta::store::Store::open(folder);
        QVERIFY2(made, qPrintable(made.error()));
    }
    // Every store file goes to root, and the folder to the till: a store the till cannot write, in
    // a folder it can.
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QVERIFY(own(QDir(folder).filePath(name), 0, 0644));
    QVERIFY(own(folder, TillAccount, 0755));
    state = asTill();
    QVERIFY2(state.lastSale.startsWith(QStringLiteral("SATIŞLAR KAYDEDİLEMİYOR: %1 dosyasına yazılamıyor (")
                                           .arg(QDir::toNativeSeparators(zelta::storeFilePath(folder)))),
             qPrintable(state.lastSale));
    QVERIFY(state.lastSaleFailed);

    // Writable again, and set up (credentials and a device): the panel tells
    // the sales.
    const QString settings = zelta::settingsFilePath(folder);
    // These four settings are written as root, so the loop below also hands the settings file to
    // the till.
    for (const auto &[key, value] :
         {std::pair{"Paycell_api_key", "k"}, std::pair{"Paycell_secret_key", "s"},
          std::pair{"Paycell_merchant_id", "m"}, std::pair{"Paycell_serinosu", "PC2024A000001"}})
        QVERIFY(zelta::settings::writeValue("ayar", key, value, settings));
    QVERIFY(own(zelta::storeFilePath(folder), TillAccount, 0644));
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QVERIFY(own(QDir(folder).filePath(name), TillAccount, 0644));
    state = asTill();
    // With everything writable and set up but no sale made, the panel tells the sales instead of
    // naming a problem.
    QCOMPARE(state.lastSale, QStringLiteral("HENÜZ SATIŞ GÖNDERİLMEDİ"));
    QVERIFY(!state.lastSaleFailed);
    QVERIFY(state.pendingKnown);
#endif
}

void TestFolderAccess::fallbackLogTakesTheLine()
{
    // Qt's test mode points standard locations at test folders, so the fallback log never touches
    // the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // A log left from an earlier run would add lines and break the count below.
    QFile::remove(folderaccess::fallbackLogPath());
    QVERIFY(folderaccess::writeFallbackLine("yazarkasa", "fiş 12 aktarılmadı: SATIŞLAR KAYDEDİLEMİYOR"));
    QVERIFY(folderaccess::writeFallbackLine("yazarkasa", "fiş 13 aktarılmadı"));
    QFile log(folderaccess::fallbackLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Two lines, plus the empty piece after the final newline.
    QCOMPARE(lines.size(), 3);
    // Only the end of each line is checked; what comes before the account name is not compared.
    QVERIFY(lines.at(0).endsWith(" yazarkasa HATA fiş 12 aktarılmadı: SATIŞLAR KAYDEDİLEMİYOR"));
    QVERIFY(lines.at(1).endsWith(" yazarkasa HATA fiş 13 aktarılmadı"));
    QVERIFY(folderaccess::fallbackLogPath().endsWith("Zelta POS Paycell/zelta.log"));
    log.remove();
}

QTEST_GUILESS_MAIN(TestFolderAccess)
#include "tst_folderaccess.moc"
