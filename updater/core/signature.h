#pragma once

#include "result.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Signed update archives: every archive has a detached Ed25519 signature
// published beside it (`guncel.zip.sig`). The updater unpacks nothing that
// does not verify against one of the keys it trusts.
namespace zelta::updater {

inline constexpr qsizetype PublicKeyBytes = 32;
inline constexpr qsizetype SignatureBytes = 64;
// The largest signature file taken from a server (base64 with blanks fits).
inline constexpr qint64 SignatureFileLimit = 4096;

// A signature file: exactly 64 raw bytes, or the base64 text of 64 bytes
// (blanks and line ends around it allowed).
Result<QByteArray> readSignature(const QByteArray &file);

// A public key: the base64 text of its 32 bytes (blanks around it allowed).
Result<QByteArray> readPublicKey(const QString &text);

// The release key built into the program (the CMake option
// ZELTA_UPDATE_PUBLIC_KEY); none when the build names none.
QList<QByteArray> builtInKeys();

// The keys an update of `appFolder` is checked against: the built-in ones and
// the settings key guncelleme_acikanahtar, when set. Fails, naming the key,
// when the settings key is set but cannot be read: the built-in keys alone
// are trusted then.
Result<QList<QByteArray>> trustedKeys(const QString &appFolder);

// Verifies the whole file at `path` against `signature` with each of `keys`:
// success when one of them made it.
Status verifyFile(const QString &path, const QByteArray &signature, const QList<QByteArray> &keys);

} // namespace zelta::updater
