/*
 * Builds the support bundle in two stages: bundleFiles gathers each part as text from the program
 * folder (the logs, the settings file, the installer keys, file digests and two read-only views of
 * the store), and writeBundle packs those parts into one zip. The secrets are read once per bundle
 * by secretsOf, and most parts pass through masked before they are added. The settings file also
 * has its credential lines replaced by their lengths, and the journal's request and answer bodies
 * have their personal fields blanked before masking. Each store read goes through withStore, which
 * opens a private read-only SQLite connection for that call and removes it afterwards.
 */
#include "supportbundle.h"

#include "apppaths.h"
#include "log/log.h"
#include "settings/settings.h"
#include "store/schema.h"
#include "version.h"
#include "ziparchive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace zelta::diagnosis {
namespace {

using settings::Key;

// The settings keys whose stored values count as secrets. maskedSettings replaces the value on
// each of their lines, and secretsOf collects their values for masking everywhere else.
constexpr Key SecretKeys[] = {Key::ApiKey, Key::SecretKey, Key::MerchantId, Key::Token};

// Returns an empty array when the file cannot be opened, so a missing file and an empty file read
// the same.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Mfd.dll as text, the value of every credential and of the token replaced
// whatever it is, then every secret masked wherever else it stands (the
// last-exchange record).
QString maskedSettings(const QString &appFolder, const QStringList &secrets)
{
    const QString file = settings::resolveFileName(settingsFilePath(appFolder));
    if (!QFileInfo::exists(file))
        return QStringLiteral("(Mfd.dll yok)\n");
    QStringList lines = settings::readText(file).split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without '=' has no value to hide and stays as it is.
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        for (const Key secret : SecretKeys) {
            // Key names are matched without regard to case, and the value becomes its length. For
            // example, a secret line whose value is 'abcdefgh' becomes '<name>=**** (8 karakter)',
            // and the count covers everything after '=', spaces included. An empty value is left
            // alone, so support can see that it was never set.
            if (key.compare(settings::nameOf(secret), Qt::CaseInsensitive) == 0 && !line.mid(eq + 1).isEmpty())
                line = line.left(eq + 1) + QStringLiteral("**** (%1 karakter)").arg(line.size() - eq - 1);
        }
    }
    // The whole text then goes through masked, which also catches the same values when they appear
    // under other keys.
    return masked(lines.join(QLatin1Char('\n')), secrets) + QLatin1Char('\n');
}

QString installerChoices(const QString &appFolder)
{
    const settings::Settings s = settings::Settings(settingsFilePath(appFolder)).snapshot();
    QString text = QStringLiteral("Program klasörü: %1\n").arg(QDir::toNativeSeparators(appFolder));
    for (const Key key : {Key::RestaurantSettingsFile, Key::TicketFile, Key::RestaurantOdbcDriver, Key::ServiceAddress,
                          Key::UpdateAddress, Key::TimeoutSeconds, Key::NoticeSeconds}) {
        // Each key shows its stored text. A key that has not been written also shows the default
        // that get() reports, so support sees the value actually in effect.
        text += QStringLiteral("%1=%2%3\n")
                    .arg(settings::nameOf(key), s.stored(key),
                         s.has(key) ? QString() : QStringLiteral("   (yazılmamış; varsayılan: %1)").arg(s.get(key)));
    }
    return text;
}

// The files whose digests tell which build runs: everything at the top of
// the folder but the till's own data.
bool isProgramFile(const QString &name)
{
    static const QStringList data = {QStringLiteral("mfd.dll"), QStringLiteral("paycell.mdb"),
                                     QStringLiteral("zelta.log"), QStringLiteral("destek-paketi"),
                                     QStringLiteral(".tani-")};
    // Matching is by lowercased prefix. That leaves out zelta.log.1 and zelta.log.2 along with
    // zelta.log, and any name that begins with destek-paketi or .tani-.
    const QString lower = name.toLower();
    return std::none_of(data.cbegin(), data.cend(), [&lower](const QString &p) { return lower.startsWith(p); });
}

QString versions(const QString &appFolder)
{
    QString text =
        QStringLiteral("Program sürümü: %1\nQt: %2\nKlasördeki %3: %4\n\nDosyalar (SHA-256):\n")
            .arg(productVersion().toString(), QString::fromLatin1(qVersion()), QString::fromLatin1(VersionFileName),
                 QString::fromUtf8(readFile(QDir(appFolder).filePath(QString::fromLatin1(VersionFileName)))).trimmed());
    // Only the top level of the folder is listed, in name order. Files in subfolders are not
    // hashed.
    const QFileInfoList files = QDir(appFolder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        if (!isProgramFile(info.fileName()))
            continue;
        QFile f(info.filePath());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // A file that cannot be read still gets a line, with (okunamadı) in place of its digest,
        // so the listing shows every program file present.
        const bool read = f.open(QIODevice::ReadOnly) && hash.addData(&f);
        text +=
            QStringLiteral("%1  %2  %3 bayt  %4\n")
                .arg(read ? QString::fromLatin1(hash.result().toHex()) : QStringLiteral("(okunamadı)"), info.fileName())
                .arg(info.size())
                .arg(info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    return text;
}

// Gives each withStore call its own connection name. This keeps calls that overlap on different
// threads from replacing each other's QSqlDatabase connection.
std::atomic<int> connectionCounter{0};

// Runs `work` on the store opened read-only; the text says why when it
// cannot be opened.
template <typename Work>
QString withStore(const QString &appFolder, Work work)
{
    const QString path = QDir(appFolder).filePath(QString::fromLatin1(StoreFileName));
    // This is checked before opening, so a missing store is reported plainly rather than as an
    // open error.
    if (!QFileInfo::exists(path))
        return QStringLiteral("(Paycell.mdb yok)\n");
    const QString name = QStringLiteral("zelta-destek-%1").arg(++connectionCounter);
    QString text;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The connection is opened read-only, so building a bundle never writes to the till's
        // store. The 2000 ms busy timeout lets a read wait for a writer's lock instead of failing
        // at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open())
            text = work(db);
        else
            text = QStringLiteral("(Paycell.mdb açılamadı: %1)\n").arg(db.lastError().text());
        db.close();
    }
    // The inner scope has already destroyed db and any query made by work. Qt expects no handle to
    // a connection name to remain when that name is removed.
    QSqlDatabase::removeDatabase(name);
    return text;
}

// Counts rows per distinct value of one column, with the identifiers double-quoted and taken from
// schema constants. A NULL value is listed as (açık), and an empty result gives (satır yok). For a
// column holding 0 in 3 rows and 1 in 5 rows, the text is '  0: 3' and '  1: 5', one per line.
QString groupCounts(QSqlDatabase &db, const char *table, const char *column)
{
    QSqlQuery q(db);
    QString text;
    if (!q.exec(QStringLiteral(R"(SELECT "%1", count(*) FROM "%2" GROUP BY "%1" ORDER BY "%1")")
                    .arg(QLatin1String(column), QLatin1String(table))))
        return QStringLiteral("  (okunamadı: %1)\n").arg(q.lastError().text());
    while (q.next())
        text += QStringLiteral("  %1: %2\n")
                    .arg(q.value(0).isNull() ? QStringLiteral("(açık)") : q.value(0).toString())
                    .arg(q.value(1).toLongLong());
    return text.isEmpty() ? QStringLiteral("  (satır yok)\n") : text;
}

QString storeSummary(QSqlDatabase &db)
{
    QSqlQuery q(db);
    QString text = QStringLiteral("Şema:\n");
    QStringList tables;
    // Entries with no sql, such as SQLite's automatic indexes, are skipped. Sorting by type
    // descending lists views first, then triggers, then tables, then indexes.
    if (q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type DESC, "
                              "name"))) {
        while (q.next()) {
            text += q.value(2).toString() + QStringLiteral(";\n");
            // Only tables are collected for the row counts below.
            if (q.value(0).toString() == QLatin1String("table"))
                tables << q.value(1).toString();
        }
    }
    text += QStringLiteral("\nSatır sayıları:\n");
    for (const QString &table : std::as_const(tables)) {
        QString quoted = table;
        // Embedded double quotes are doubled, so each name stays a single quoted identifier.
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        // A failed count shows ? and the remaining tables are still counted.
        const bool counted = q.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(quoted)) && q.next();
        text += QStringLiteral("  %1: %2\n").arg(table, counted ? q.value(0).toString() : QStringLiteral("?"));
    }
    text += QStringLiteral("\nFişler, gönderim durumuna göre (gonderildimi):\n");
    text += groupCounts(db, store::schema::ReceiptsTable, "gonderildimi");
    text += QStringLiteral("\nGönderim günlüğü, duruma göre (durum):\n");
    text += groupCounts(db, store::schema::JournalTable, "durum");
    return text;
}

QString journalRows(QSqlDatabase &db, const QStringList &secrets)
{
    QSqlQuery q(db);
    // Takes the newest JournalRows rows (50), highest id first.
    if (!q.exec(QStringLiteral(R"(SELECT "id", "fis_id", "order_code", "adim", "deneme", "baslangic", "bitis",)"
                               R"( "durum", "giden", "cevap" FROM "%1" ORDER BY "id" DESC LIMIT %2)")
                    .arg(QLatin1String(store::schema::JournalTable))
                    .arg(JournalRows)))
        return QStringLiteral("(gönderim günlüğü okunamadı: %1)\n").arg(q.lastError().text());
    QString text;
    while (q.next()) {
        const QSqlRecord r = q.record();
        text += QStringLiteral("#%1 fiş %2 sipariş %3 adım %4 deneme %5: %6 → %7, durum %8\n")
                    .arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString(), r.value(3).toString(),
                         r.value(4).toString(), r.value(5).toString(), r.value(6).toString(),
                         r.value(7).isNull() ? QStringLiteral("(açık)") : r.value(7).toString());
        // Only the request and answer bodies are blanked and masked here. simplified folds their
        // line breaks and runs of spaces, so each body fits on one line. The other columns are
        // printed as stored.
        text += QStringLiteral("  giden: %1\n  cevap: %2\n")
                    .arg(masked(withoutPersonalFields(r.value(8).toString()), secrets).simplified(),
                         masked(withoutPersonalFields(r.value(9).toString()), secrets).simplified());
    }
    return text.isEmpty() ? QStringLiteral("(gönderim günlüğünde satır yok)\n") : text;
}

} // namespace

// Values are trimmed and empty ones dropped. An unset key therefore adds nothing, and masking
// never has to replace an empty string.
QStringList secretsOf(const QString &appFolder)
{
    const settings::Settings s = settings::Settings(settingsFilePath(appFolder)).snapshot();
    QStringList secrets;
    for (const Key key : SecretKeys) {
        const QString value = s.stored(key).trimmed();
        if (!value.isEmpty())
            secrets << value;
    }
    return secrets;
}

QString masked(const QString &text, const QStringList &secrets)
{
    // Longer secrets first, so that one holding another goes whole.
    QStringList ordered = secrets;
    // With the secrets 'abc' and 'abcdef', replacing 'abc' first would leave '****def'. Sorted
    // longest first, 'abcdef' is replaced whole by '****'.
    std::sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString &secret : std::as_const(ordered)) {
        if (!secret.isEmpty())
            out.replace(secret, QStringLiteral("****"));
    }
    // The log's own masking runs last with no extra values. It covers token patterns whose values
    // were never stored in the settings.
    return log::maskSecrets(out, {});
}

QString withoutPersonalFields(const QString &body)
{
    // Group 1 keeps the quoted key, the colon and any spaces. The value must be a quoted string,
    // and escaped characters inside it are allowed, so '"phone": "x"' becomes '"phone": "***"'.
    // Numbers, null, arrays and objects are not matched and stay as they are.
    static const QRegularExpression personal(QStringLiteral(
        R"re(("(?:name|phone|email|address|city|district|identity|tax_office|tax_number|code)"\s*:\s*))re"
        R"re("(?:[^"\\]|\\.)*")re"));
    QString out = body;
    out.replace(personal, QStringLiteral("\\1\"***\""));
    return out;
}

QString bundleFileName(const QDateTime &now)
{
    return QStringLiteral("destek-paketi-%1.zip").arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

QList<QPair<QString, QByteArray>> bundleFiles(const QString &appFolder, const QString &diagnosisText,
                                              const QDateTime &now)
{
    // The secrets are read once and shared by every part of the bundle.
    const QStringList secrets = secretsOf(appFolder);
    QList<QPair<QString, QByteArray>> files;
    files.append({QStringLiteral("tani.txt"), masked(diagnosisText, secrets).toUtf8()});
    // The logs are added oldest first, and a log file that does not exist is left out.
    for (const QString &name :
         {QStringLiteral("zelta.log.2"), QStringLiteral("zelta.log.1"), QStringLiteral("zelta.log")}) {
        const QString path = QDir(appFolder).filePath(name);
        if (QFileInfo::exists(path))
            files.append({name, masked(QString::fromUtf8(readFile(path)), secrets).toUtf8()});
    }
    files.append({QStringLiteral("Mfd.dll.txt"), maskedSettings(appFolder, secrets).toUtf8()});
    files.append({QStringLiteral("kurulum.txt"), masked(installerChoices(appFolder), secrets).toUtf8()});
    // This part is not masked, since it holds only versions, file names, digests, sizes and times.
    files.append({QStringLiteral("surumler.txt"),
                  (versions(appFolder) + QStringLiteral("\nPaket: %1\n").arg(now.toString(Qt::ISODate))).toUtf8()});
    files.append({QStringLiteral("veritabani.txt"),
                  masked(withStore(appFolder, [](QSqlDatabase &db) { return storeSummary(db); }), secrets).toUtf8()});
    // This part is not passed through masked again, because journalRows masks the bodies itself.
    files.append({QStringLiteral("gonderimgunlugu.txt"),
                  withStore(appFolder, [&secrets](QSqlDatabase &db) { return journalRows(db, secrets); }).toUtf8()});
    return files;
}

Result<QString> writeBundle(const QString &appFolder, const QString &folder, const QString &diagnosisText,
                            const QDateTime &now)
{
    if (!QDir().mkpath(folder))
        return failure(
            QStringLiteral("DESTEK PAKETİ yazılamadı: klasör %1 oluşturulamadı").arg(QDir::toNativeSeparators(folder)));
    const QList<QPair<QString, QByteArray>> files = bundleFiles(appFolder, diagnosisText, now);
    const QString target = QDir(folder).filePath(bundleFileName(now));
    // The zip is written under the target name plus .yaziliyor, so a half-written bundle never
    // carries the final name.
    const QString partial = target + QStringLiteral(".yaziliyor");
    QFile::remove(partial);
    // Every failure after this point removes the partial file and names the final target in its
    // message.
    const auto cannotWrite = [&](const QString &why) {
        QFile::remove(partial);
        return failure(QStringLiteral("DESTEK PAKETİ yazılamadı: %1: %2").arg(QDir::toNativeSeparators(target), why));
    };
    const Result<zip_t *> opened = updater::openArchive(partial, ZIP_CREATE | ZIP_TRUNCATE);
    if (!opened)
        return cannotWrite(opened.error());
    zip_t *archive = *opened;
    for (const auto &[name, bytes] : files) {
        // libzip reads the bytes when the archive is closed: `files` keeps them.
        zip_source_t *source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // Passing 0 as the last argument to zip_source_buffer leaves ownership of the bytes with
        // `files`. If zip_file_add fails, the source is still the caller's and is freed here, and
        // zip_discard then drops the archive without writing it.
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source)
                zip_source_free(source);
            const QString why = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            return cannotWrite(why);
        }
    }
    // zip_close is where the archive is actually written. When it fails, the handle stays valid,
    // so its error is read before the handle is discarded.
    if (zip_close(archive) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        return cannotWrite(why);
    }
    // QFile::rename does not overwrite an existing file, so a bundle with the same name is removed
    // first.
    QFile::remove(target);
    if (!QFile::rename(partial, target))
        return cannotWrite(QStringLiteral("yeniden adlandırılamadı"));
    return target;
}

} // namespace zelta::diagnosis
