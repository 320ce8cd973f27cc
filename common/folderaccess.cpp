#include "folderaccess.h"

#include "apppaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

namespace zelta::folderaccess {
namespace {

inline constexpr char LogFileName[] = "zelta.log";
inline constexpr char ProbePrefix[] = ".yazma-denemesi-";

// Whether the open that just failed was refused for want of a right (and
// not for a read-only disk, a full one or a name that is no file).
bool refusedAccess()
{
#ifdef Q_OS_WIN
    return GetLastError() == ERROR_ACCESS_DENIED;
#else
    return errno == EACCES || errno == EPERM;
#endif
}

// The right that is missing, in a person's words, with the system's own text.
QString missingRight(const QFile &file, bool refused)
{
    return refused ? QStringLiteral("bu hesabın yazma izni yok: %1").arg(file.errorString())
                   : QStringLiteral("yazılamıyor: %1").arg(file.errorString());
}

// Whether a new file can be made in `folder`: made and removed at once.
std::optional<QString> folderProblem(const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("%1 klasörü yok").arg(shown);
    QFile probe(
        QDir(folder).filePath(QLatin1String(ProbePrefix) + QString::number(QCoreApplication::applicationPid())));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const bool refused = refusedAccess();
        // A probe left by a killed program of the same number is still a
        // file this account may replace.
        if (probe.exists() && probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            probe.close();
            probe.remove();
            return std::nullopt;
        }
        return QStringLiteral("%1 klasörüne yazılamıyor (%2)").arg(shown, missingRight(probe, refused));
    }
    probe.close();
    probe.remove();
    return std::nullopt;
}

// Whether an existing file can be opened for writing (nothing is written).
std::optional<QString> fileProblem(const QString &path)
{
    // Only a file: what else may lie under the name (a folder) is the
    // store's or the log's to name.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return std::nullopt;
    const bool refused = refusedAccess();
    return QStringLiteral("%1 dosyasına yazılamıyor (%2)")
        .arg(QDir::toNativeSeparators(path), missingRight(file, refused));
}

} // namespace

std::optional<QString> folderWriteProblem(const QString &folder)
{
    return folderProblem(folder);
}

std::optional<QString> writeProblem(const QString &folder)
{
    std::optional<QString> problem = folderProblem(folder);
    for (const QString &path :
         {storeFilePath(folder), storeFilePath(folder) + QLatin1String("-wal"),
          storeFilePath(folder) + QLatin1String("-shm"), QDir(folder).filePath(QLatin1String(LogFileName))}) {
        if (problem)
            break;
        problem = fileProblem(path);
    }
    if (!problem)
        return std::nullopt;
    return QStringLiteral("SATIŞLAR KAYDEDİLEMİYOR: %1").arg(*problem);
}

QString fallbackLogPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base.isEmpty() ? QDir::tempPath() : base)
        .filePath(QStringLiteral("Zelta POS Paycell/%1").arg(QLatin1String(LogFileName)));
}

bool writeFallbackLine(const QString &program, const QString &text)
{
    const QString path = fallbackLogPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QString line =
        QStringLiteral("%1 %2 HATA %3\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), program, text);
    const QByteArray bytes = line.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

} // namespace zelta::folderaccess
