#include "signature.h"

#include "settings/settings.h"

#include <QFile>

#include <sodium.h>

namespace zelta::updater {

namespace {

static_assert(crypto_sign_PUBLICKEYBYTES == PublicKeyBytes && crypto_sign_BYTES == SignatureBytes);

// Strict base64: any character outside the alphabet (blanks inside, another
// encoding) makes the text unreadable.
std::optional<QByteArray> fromBase64(const QByteArray &text)
{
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
    const std::optional<QByteArray> decoded = fromBase64(file.trimmed());
    if (!decoded || decoded->size() != SignatureBytes)
        return failure(QStringLiteral("güncelleme imzası okunamadı"));
    return *decoded;
}

Result<QByteArray> readPublicKey(const QString &text)
{
    const std::optional<QByteArray> decoded = fromBase64(text.trimmed().toLatin1());
    if (!decoded || decoded->size() != PublicKeyBytes)
        return failure(QStringLiteral("güncelleme anahtarı okunamadı"));
    return *decoded;
}

QList<QByteArray> builtInKeys()
{
    QList<QByteArray> keys;
#ifdef ZELTA_UPDATE_PUBLIC_KEY
    if (const Result<QByteArray> key = readPublicKey(QStringLiteral(ZELTA_UPDATE_PUBLIC_KEY)))
        keys << *key;
#endif
    return keys;
}

Result<QList<QByteArray>> trustedKeys(const QString &appFolder)
{
    QList<QByteArray> keys = builtInKeys();
    const QString stored = settings::Settings::inFolder(appFolder).get(settings::Key::UpdatePublicKey);
    if (stored.trimmed().isEmpty())
        return keys;
    const Result<QByteArray> key = readPublicKey(stored);
    if (!key)
        return failure(QStringLiteral("%1: %2").arg(settings::nameOf(settings::Key::UpdatePublicKey), key.error()));
    keys << *key;
    return keys;
}

Status verifyFile(const QString &path, const QByteArray &signature, const QList<QByteArray> &keys)
{
    if (keys.isEmpty())
        return failure(QStringLiteral("güncelleme anahtarı tanımlı değil"));
    if (signature.size() != SignatureBytes)
        return failure(QStringLiteral("güncelleme imzası okunamadı"));
    if (sodium_init() < 0)
        return failure(QStringLiteral("imza denetimi başlatılamadı"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("güncelleme dosyası açılamadı: %1").arg(file.errorString()));
    // Ed25519 signs the whole message at once: the file is mapped, not read
    // into memory; an empty file cannot be mapped and needs no memory.
    const qint64 size = file.size();
    const uchar *data = nullptr;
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
        if (key.size() == PublicKeyBytes
            && crypto_sign_verify_detached(reinterpret_cast<const uchar *>(signature.constData()), data,
                                           static_cast<unsigned long long>(size),
                                           reinterpret_cast<const uchar *>(key.constData()))
                   == 0) {
            verified = true;
            break;
        }
    }
    if (size > 0)
        file.unmap(const_cast<uchar *>(data));
    if (!verified)
        return failure(QStringLiteral("güncelleme imzası doğrulanamadı (yanlış imza ya da tanınmayan anahtar)"));
    return {};
}

} // namespace zelta::updater
