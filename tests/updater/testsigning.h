#pragma once

#include <QByteArray>
#include <QString>

// Keys and signatures for the updater's tests: a fresh Ed25519 key pair per
// test program (never a key kept in the tree), and detached signatures the
// way zelta-sign makes them.
namespace zelta::testing {

struct TestKey
{
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes
    // The public key as the settings key guncelleme_acikanahtar holds it.
    QString publicBase64() const { return QString::fromLatin1(publicKey.toBase64()); }
};

TestKey makeTestKey();

// The detached signature of `data` (64 raw bytes).
QByteArray signDetached(const QByteArray &data, const TestKey &key);

} // namespace zelta::testing
