#pragma once

#include "result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

// Where the installer keeps the update keys it was given, where only an
// administrator can write: on Windows the value of this name under
// HKEY_LOCAL_MACHINE\Software\Zelta\Zelta POS Paycell (the key that also
// names the installed folder), elsewhere the file of this name beside the
// programs. One base64 key a line (blanks, `;` and `,` also separate keys).
inline constexpr char InstallerKeysName[] = "guncelleme-anahtarlari";
inline constexpr char InstallerKeysFileName[] = "guncelleme-anahtarlari.txt";
inline constexpr char InstallerRegistryKey[] = "HKEY_LOCAL_MACHINE\\Software\\Zelta\\Zelta POS Paycell";

// The keys an update is checked against and what was left out on the way.
struct TrustedKeys
{
    QList<QByteArray> keys;
    QStringList warnings; // UYARI lines: a key or a place that was not taken, and why
};

// The keys of the text `text` (the installer's list): every key that reads;
// each one that does not is a warning naming `source`.
TrustedKeys readKeyList(const QString &text, const QString &source);

// The installer's keys kept in the file `path`, taken only when the file
// belongs to `owner` (root at a till) and no one else may write it (nor its
// folder's other users replace it: the folder must not be writable by group
// or others unless it is sticky). A missing file is no warning: most tills
// trust the built-in key alone.
TrustedKeys keysOfAdministratorFile(const QString &path, uint owner);

// The keys an update of `appFolder` is checked against: the built-in ones and
// those the installer wrote where only an administrator can write (see
// InstallerKeysName). The settings key guncelleme_acikanahtar, which any
// account that can write Mfd.dll could change, is never trusted: a key there
// is a warning. Unreadable keys are left out, each with a warning.
TrustedKeys trustedKeys(const QString &appFolder);

// Verifies the whole file at `path` against `signature` with each of `keys`:
// success when one of them made it.
Status verifyFile(const QString &path, const QByteArray &signature, const QList<QByteArray> &keys);

} // namespace zelta::updater
