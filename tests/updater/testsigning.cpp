/*
 * Wraps libsodium for the updater's tests. makeTestKey draws a fresh Ed25519 key pair,
 * signDetached signs data with that pair's secret key, and trustAsInstalled writes the pair's
 * public key into the updater's key file in a folder. makeTestKey is the only function here that
 * calls sodium_init.
 */
#include "testsigning.h"

#include "signature.h"

#include <QDir>
#include <QFile>

#include <sodium.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace zelta::testing {

TestKey makeTestKey()
{
    // sodium_init returns 1 when the library is already initialised, so calling this more than
    // once is not a failure; only a negative result stops the program.
    if (sodium_init() < 0)
        qFatal("libsodium cannot start");
    TestKey key;
    key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    key.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(key.publicKey.data()),
                        reinterpret_cast<unsigned char *>(key.secretKey.data()));
    return key;
}

QByteArray signDetached(const QByteArray &data, const TestKey &key)
{
    // The signature buffer is crypto_sign_BYTES (64) long; the length out-parameter is null
    // because that size is fixed.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char *>(key.secretKey.constData()));
    return signature;
}

bool trustAsInstalled(const QString &folder, const TestKey &key, QString *why)
{
#ifdef Q_OS_UNIX
    // Only an effective user id of 0 passes, because the updater trusts the key file only when
    // root owns it.
    if (geteuid() != 0) {
        *why = QStringLiteral("the updater trusts a key file owned by root only; run the tests as root");
        return false;
    }
    QFile file(QDir(folder).filePath(QLatin1String(updater::InstallerKeysFileName)));
    // Opening WriteOnly empties any existing file and writes one line, the Base64 key with a
    // newline; the mode is then set to 0644.
    if (!file.open(QIODevice::WriteOnly) || file.write(key.publicKey.toBase64() + '\n') < 0
        || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
        *why = file.errorString();
        return false;
    }
    return true;
#else
    // On any system other than Unix this always returns false and gives the reason.
    Q_UNUSED(folder);
    Q_UNUSED(key);
    *why = QStringLiteral("on Windows the installer's keys are in the registry");
    return false;
#endif
}

} // namespace zelta::testing
