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
    // The public key as the installer's key list holds it.
    QString publicBase64() const { return QString::fromLatin1(publicKey.toBase64()); }
};

TestKey makeTestKey();

// The detached signature of `data` (64 raw bytes).
QByteArray signDetached(const QByteArray &data, const TestKey &key);

// Makes the updater of `folder` trust `key` as the installer would: the file
// guncelleme-anahtarlari.txt beside the programs, owned by root, writable by
// no one else. Only root can make such a file: false (with the reason in
// `why`) otherwise, and the caller skips.
bool trustAsInstalled(const QString &folder, const TestKey &key, QString *why);

} // namespace zelta::testing
