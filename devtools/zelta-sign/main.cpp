// zelta-sign: the signing side of update archives.
//   zelta-sign keygen [--key FILE]         makes a key pair: the secret key
//                                          into FILE (zelta-sign.key, mode
//                                          0600, never overwritten), the
//                                          public key into FILE.pub and onto
//                                          standard output (base64)
//   zelta-sign sign ARCHIVE [--key FILE]   writes ARCHIVE.sig: the detached
//                                          Ed25519 signature (base64 line)
//   zelta-sign public [--key FILE]         prints the public key (base64)
//                                          of the secret key in FILE, to
//                                          build the programs with; never
//                                          the secret key itself
//   zelta-sign verify ARCHIVE PUBLICKEY    checks ARCHIVE.sig the way the
//                                          updater does
#include "filesizesignal.h"
#include "signature.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <sodium.h>

#include <cstdio>

namespace zelta::sandbox {
namespace {

// Used when no `--key` is given. It is a relative path, so it names a file in the current working
// directory.
constexpr char DefaultKeyFile[] = "zelta-sign.key";

int usage()
{
    std::fputs("usage: zelta-sign keygen [--key FILE]\n"
               "       zelta-sign sign ARCHIVE [--key FILE]\n"
               "       zelta-sign public [--key FILE]\n"
               "       zelta-sign verify ARCHIVE PUBLICKEY\n",
               stderr);
    // Exit code 2 marks a wrong command line, apart from the 1 that `fail` returns for a command
    // that ran and failed.
    return 2;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "zelta-sign: %s\n", qPrintable(text));
    return 1;
}

// Opening with NewOnly fails when the path already exists, so an existing file is never
// overwritten. The result is false when the open fails, the write is short or the flush fails.
bool writeNew(const QString &path, const QByteArray &data, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // Restricted before the secret is in it.
    file.setPermissions(permissions);
    return file.write(data) == data.size() && file.flush();
}

int keygen(const QString &keyFile)
{
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                        reinterpret_cast<unsigned char *>(secretKey.data()));
    // The public text is built while the secret array still holds the key pair, because the secret
    // is wiped right after it is written.
    const QByteArray publicText = publicKey.toBase64() + '\n';
    if (!writeNew(keyFile, secretKey.toBase64() + '\n', QFile::ReadOwner | QFile::WriteOwner))
        return fail(
            QStringLiteral("%1 cannot be written (it may exist already; a key is never overwritten)").arg(keyFile));
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    // The old public file is deleted first because `writeNew` refuses existing files. The public
    // key may be replaced, but the secret key file never is.
    QFile::remove(keyFile + QLatin1String(".pub"));
    if (!writeNew(keyFile + QLatin1String(".pub"), publicText,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther))
        return fail(QStringLiteral("%1.pub cannot be written").arg(keyFile));
    std::fputs(publicText.constData(), stdout);
    return 0;
}

// The secret key of a key file, or what is wrong with the file. The caller
// wipes it once used.
Result<QByteArray> readSecretKey(const QString &keyFile)
{
    QFile key(keyFile);
    if (!key.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("%1: %2").arg(keyFile, key.errorString()));
    QByteArray text = key.readAll();
    // The trim drops the newline that `keygen` appends. AbortOnBase64DecodingErrors turns any
    // stray character into a failed decode instead of a silently shortened key.
    auto secret = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    sodium_memzero(text.data(), size_t(text.size()));
    // Both a failed decode and a decode of the wrong length are rejected. Any decoded bytes are
    // wiped before returning.
    if (!secret || secret.decoded.size() != crypto_sign_SECRETKEYBYTES) {
        sodium_memzero(secret.decoded.data(), size_t(secret.decoded.size()));
        return failure(QStringLiteral("%1 holds no secret key").arg(keyFile));
    }
    return secret.decoded;
}

int publicKey(const QString &keyFile)
{
    Result<QByteArray> secret = readSecretKey(keyFile);
    if (!secret)
        return fail(secret.error());
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    // A libsodium Ed25519 secret key carries its public key in its second half, so no key
    // generation happens here.
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(publicKey.data()),
                                 reinterpret_cast<const unsigned char *>(secret->constData()));
    sodium_memzero(secret->data(), size_t(secret->size()));
    std::printf("%s\n", publicKey.toBase64().constData());
    return 0;
}

int sign(const QString &archive, const QString &keyFile)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(archive, file.errorString()));
    const qint64 size = file.size();
    static const uchar nothing = 0;
    // An empty archive cannot be mapped. The pointer then goes to a static byte, and signing reads
    // zero bytes from it.
    const uchar *data = size > 0 ? file.map(0, size) : &nothing;
    if (!data)
        return fail(QStringLiteral("%1: %2").arg(archive, file.errorString()));

    // The secret is loaded only after the archive has opened and mapped, so a bad archive path
    // never brings the key into memory.
    Result<QByteArray> secret = readSecretKey(keyFile);
    if (!secret)
        return fail(secret.error());
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The length output is null because a detached signature always has crypto_sign_BYTES bytes.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr, data,
                         static_cast<unsigned long long>(size),
                         reinterpret_cast<const unsigned char *>(secret->constData()));
    sodium_memzero(secret->data(), size_t(secret->size()));

    const QString out = archive + QLatin1String(".sig");
    QFile sig(out);
    // Unlike the key files, an existing signature is truncated and replaced.
    if (!sig.open(QIODevice::WriteOnly | QIODevice::Truncate) || sig.write(signature.toBase64() + '\n') < 0)
        return fail(QStringLiteral("%1: %2").arg(out, sig.errorString()));
    std::printf("%s\n", qPrintable(out));
    return 0;
}

int verify(const QString &archive, const QString &publicKeyText)
{
    // The updater's own parsing and checking functions are used here, so the verdict matches what
    // the updater decides.
    const Result<QByteArray> key = updater::readPublicKey(publicKeyText);
    if (!key)
        return fail(key.error());
    QFile sig(archive + QLatin1String(".sig"));
    if (!sig.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(sig.fileName(), sig.errorString()));
    // At most SignatureFileLimit bytes of the signature file are read before they are parsed.
    const Result<QByteArray> signature = updater::readSignature(sig.read(updater::SignatureFileLimit));
    if (!signature)
        return fail(signature.error());
    // `verifyFile` takes a list of accepted keys, and here it is given just the one from the
    // command line.
    if (const Status verified = updater::verifyFile(archive, *signature, {*key}); !verified)
        return fail(verified.error());
    std::printf("%s: good signature\n", qPrintable(archive));
    return 0;
}

} // namespace
} // namespace zelta::sandbox

int main(int argc, char *argv[])
{
    zelta::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    // libsodium must start successfully before the first key or signature call, and a negative
    // result means it could not.
    if (sodium_init() < 0)
        return zelta::sandbox::fail(QStringLiteral("libsodium cannot start"));
    QStringList args = QCoreApplication::arguments().mid(1);
    QString keyFile = QLatin1String(zelta::sandbox::DefaultKeyFile);
    // `--key` and its value may stand anywhere; only the first occurrence is taken and both words
    // are removed, so what is left is positional. Example: `sign a.zip --key k` gives at = 2,
    // keyFile k, and args [sign, a.zip], size 2.
    if (const qsizetype at = args.indexOf(QStringLiteral("--key")); at >= 0) {
        if (at + 1 >= args.size())
            return zelta::sandbox::usage();
        keyFile = args.at(at + 1);
        args.remove(at, 2);
    }
    // With no arguments this is an empty string, which matches no command and falls through to
    // usage.
    const QString command = args.value(0);
    // Each command needs an exact argument count, so extra or missing words also lead to usage.
    if (command == QLatin1String("keygen") && args.size() == 1)
        return zelta::sandbox::keygen(keyFile);
    if (command == QLatin1String("sign") && args.size() == 2)
        return zelta::sandbox::sign(args.at(1), keyFile);
    if (command == QLatin1String("public") && args.size() == 1)
        return zelta::sandbox::publicKey(keyFile);
    // `verify` ignores the key file and takes the public key text as its third argument instead.
    if (command == QLatin1String("verify") && args.size() == 3)
        return zelta::sandbox::verify(args.at(1), args.at(2));
    return zelta::sandbox::usage();
}
