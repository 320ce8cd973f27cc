#include "testsigning.h"

#include <sodium.h>

namespace zelta::testing {

TestKey makeTestKey()
{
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
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(data.constData()),
                         static_cast<unsigned long long>(data.size()),
                         reinterpret_cast<const unsigned char *>(key.secretKey.constData()));
    return signature;
}

} // namespace zelta::testing
