/*
 * Reads detached Ed25519 signatures and public keys, gathers the keys an update is trusted
 * against, and verifies a file with libsodium. trustedKeys merges the installer's keys (the
 * Windows registry, or an administrator-owned file vetted by keysOfAdministratorFile) with the
 * keys built in at compile time, which are placed first. A key found in the settings becomes only
 * a warning. readKeyList splits a list and passes each word to readPublicKey, which decodes strict
 * base64 through fromBase64, as readSignature does. verifyFile then takes the decoded signature
 * and keys.
 */
#include "signature.h"

#include "apppaths.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <QSettings>
#else
#include <sys/stat.h>
#endif

#include <sodium.h>

namespace zelta::updater {

namespace {

// This ties the header's sizes to libsodium's, so the length checks below match what
// crypto_sign_verify_detached reads. A mismatch stops the build.
static_assert(crypto_sign_PUBLICKEYBYTES == PublicKeyBytes && crypto_sign_BYTES == SignatureBytes);

// Strict base64: any character outside the alphabet (blanks inside, another
// encoding) makes the text unreadable.
std::optional<QByteArray> fromBase64(const QByteArray &text)
{
    // With AbortOnBase64DecodingErrors a stray character fails the whole decode instead of being
    // skipped, and the result then tests false.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

Result<QByteArray> readSignature(const QByteArray &file)
{
    // Base64 of 64 bytes is 86 or 88 characters: a file of 64 bytes is raw.
    if (file.size() == SignatureBytes)
        return file;
    // Trimming lets blanks and line ends around the text pass. Any decoded length other than 64
    // fails.
    const std::optional<QByteArray> decoded = fromBase64(file.trimmed());
    if (!decoded || decoded->size() != SignatureBytes)
        return failure(QStringLiteral("güncelleme imzası okunamadı"));
    return *decoded;
}

Result<QByteArray> readPublicKey(const QString &text)
{
    // toLatin1 turns a character outside Latin-1 into '?', which the strict decoder then rejects.
    const std::optional<QByteArray> decoded = fromBase64(text.trimmed().toLatin1());
    if (!decoded || decoded->size() != PublicKeyBytes)
        return failure(QStringLiteral("güncelleme anahtarı okunamadı"));
    return *decoded;
}

QList<QByteArray> builtInKeys()
{
    QList<QByteArray> keys;
#ifdef ZELTA_UPDATE_PUBLIC_KEY
    // A built-in key that does not decode is dropped without a warning.
    if (const Result<QByteArray> key = readPublicKey(QStringLiteral(ZELTA_UPDATE_PUBLIC_KEY)))
        keys << *key;
#endif
    return keys;
}

TrustedKeys readKeyList(const QString &text, const QString &source)
{
    TrustedKeys read;
    // Any run of whitespace, ';' or ',' separates keys. SkipEmptyParts ignores repeated or outer
    // separators, so a blank text gives no keys and no warnings.
    static const QRegularExpression separators(QStringLiteral("[\\s;,]+"));
    for (const QString &word : text.split(separators, Qt::SkipEmptyParts)) {
        if (const Result<QByteArray> key = readPublicKey(word)) {
            // A key listed twice is kept once, in the order first seen.
            if (!read.keys.contains(*key))
                read.keys << *key;
        } else {
            read.warnings << QStringLiteral("%1: %2, alınmadı").arg(source, key.error());
        }
    }
    return read;
}

TrustedKeys keysOfAdministratorFile(const QString &path, uint owner)
{
    const QString shown = QDir::toNativeSeparators(path);
#ifdef Q_OS_WIN
    Q_UNUSED(owner);
    // On Windows a file is never a key source: the result is no keys and one warning.
    return {{},
            {QStringLiteral("%1: Windows'ta güncelleme anahtarları kayıt defterinden okunur, dosyadan alınmadı")
                 .arg(shown)}};
#else
    // The file is judged by the handle it is read through: what is checked
    // is what is read, even if the name is swapped meanwhile.
    QFile file(path);
    // A missing file gives no keys and no warning.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {{}, {QStringLiteral("%1 okunamadı: %2").arg(shown, file.errorString())}};
    struct stat info
    {};
    struct stat folder
    {};
    const QByteArray folderPath = QFile::encodeName(QFileInfo(path).absolutePath());
    // fstat checks the opened file itself, while the folder is checked by name.
    if (fstat(file.handle(), &info) != 0 || stat(folderPath.constData(), &folder) != 0)
        return {{}, {QStringLiteral("%1 denetlenemedi, alınmadı").arg(shown)}};
    QString refusal;
    // The checks run in order and only the first failure is reported. For example, a root-owned
    // regular file with mode 0664 is refused as group-writable, shown as "0664".
    if (!S_ISREG(info.st_mode))
        refusal = QStringLiteral("düz bir dosya değil");
    else if (info.st_uid != owner)
        refusal = QStringLiteral("sahibi yönetici (root) değil (kullanıcı %1)").arg(info.st_uid);
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refusal = QStringLiteral("başka kullanıcılar da yazabiliyor (izinler %1)")
                      .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    else if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0)
        refusal = QStringLiteral("bulunduğu klasöre başka kullanıcılar da yazabiliyor, dosya değiştirilebilir");
    if (!refusal.isEmpty())
        return {{},
                {QStringLiteral("%1 yok sayıldı: %2; güncelleme anahtarları yalnız yöneticinin yazabildiği "
                                "bu dosyadan alınır")
                     .arg(shown, refusal)}};
    // At most 64 KiB are read, as Latin-1, so each byte becomes one character.
    return readKeyList(QString::fromLatin1(file.read(64 * 1024)), shown);
#endif
}

namespace {

// Where the installer keeps the keys, as a technician would look for it.
QString installerKeysPlace(const QString &appFolder)
{
#ifdef Q_OS_WIN
    Q_UNUSED(appFolder);
    return QStringLiteral("kayıt defteri %1\\%2")
        .arg(QLatin1String(InstallerRegistryKey), QLatin1String(InstallerKeysName));
#else
    return QDir::toNativeSeparators(QDir(appFolder).filePath(QLatin1String(InstallerKeysFileName)));
#endif
}

// The keys the installer wrote for `appFolder`.
TrustedKeys installerKeys(const QString &appFolder)
{
#ifdef Q_OS_WIN
    const QSettings registry(QLatin1String(InstallerRegistryKey), QSettings::Registry64Format);
    const QVariant value = registry.value(QLatin1String(InstallerKeysName));
    // A multi-string value arrives as a string list and is joined with line ends, so readKeyList
    // sees one key per line.
    const QString text =
        value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char('\n')) : value.toString();
    return readKeyList(text, installerKeysPlace(appFolder));
#else
    // Owner 0 is root.
    return keysOfAdministratorFile(QDir(appFolder).filePath(QLatin1String(InstallerKeysFileName)), 0);
#endif
}

} // namespace

TrustedKeys trustedKeys(const QString &appFolder)
{
    TrustedKeys trusted = installerKeys(appFolder);
    const QList<QByteArray> builtIn = builtInKeys();
    // Prepending while walking backwards keeps the built-in keys in their own order ahead of the
    // installer's: built-in [A, B] and installer [C] give [A, B, C]. A built-in key the installer
    // already listed keeps its installer position.
    for (auto key = builtIn.crbegin(); key != builtIn.crend(); ++key) {
        if (!trusted.keys.contains(*key))
            trusted.keys.prepend(*key);
    }
    const QString stored = settings::Settings::inFolder(appFolder).get(settings::Key::UpdatePublicKey);
    // Only a non-blank stored value warns, and that value is never decoded as a key.
    if (!stored.trimmed().isEmpty()) {
        trusted.warnings << QStringLiteral("%1 içindeki %2 yok sayıldı: güncelleme anahtarı yalnız kurulumla verilir "
                                           "(%3)")
                                .arg(QLatin1String(SettingsFileName), settings::nameOf(settings::Key::UpdatePublicKey),
                                     installerKeysPlace(appFolder));
    }
    return trusted;
}

Status verifyFile(const QString &path, const QByteArray &signature, const QList<QByteArray> &keys)
{
    if (keys.isEmpty())
        return failure(QStringLiteral("güncelleme anahtarı tanımlı değil"));
    if (signature.size() != SignatureBytes)
        return failure(QStringLiteral("güncelleme imzası okunamadı"));
    // sodium_init returns 0, or 1 when already initialised, so only a negative value is a failure.
    if (sodium_init() < 0)
        return failure(QStringLiteral("imza denetimi başlatılamadı"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("güncelleme dosyası açılamadı: %1").arg(file.errorString()));
    // Ed25519 signs the whole message at once: the file is mapped, not read
    // into memory; an empty file cannot be mapped and needs no memory.
    const qint64 size = file.size();
    const uchar *data = nullptr;
    // nothing gives libsodium a valid pointer for a zero-length message.
    static const uchar nothing = 0;
    if (size > 0) {
        data = file.map(0, size);
        if (!data)
            return failure(QStringLiteral("güncelleme dosyası okunamadı: %1").arg(file.errorString()));
    } else {
        data = &nothing;
    }
    bool verified = false;
    for (const QByteArray &key : keys) {
        // A key of the wrong length is skipped, not failed. The first key that verifies ends the
        // loop.
        if (key.size() == PublicKeyBytes
            && crypto_sign_verify_detached(reinterpret_cast<const uchar *>(signature.constData()), data,
                                           static_cast<unsigned long long>(size),
                                           reinterpret_cast<const uchar *>(key.constData()))
                   == 0) {
            verified = true;
            break;
        }
    }
    // Only a mapping that was made is unmapped; the empty-file pointer is static.
    if (size > 0)
        file.unmap(const_cast<uchar *>(data));
    if (!verified)
        return failure(QStringLiteral("güncelleme imzası doğrulanamadı (yanlış imza ya da tanınmayan anahtar)"));
    return {};
}

} // namespace zelta::updater
