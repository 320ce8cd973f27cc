// Signatures of update archives: reading a signature file and a public key,
// verifying a whole file against the trusted keys, and zelta-sign making
// what the updater accepts.
#include "apppaths.h"
#include "settings/settingsfile.h"
#include "signature.h"
#include "testsigning.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using zelta::testing::makeTestKey;
using zelta::testing::signDetached;
using zelta::testing::TestKey;
namespace updater = zelta::updater;

class TestUpdaterSignature : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readSignature_data();
    void readSignature();
    void readPublicKey_data();
    void readPublicKey();
    void verifyFile_data();
    void verifyFile();
    void installerKeysAreTrusted_data();
    void installerKeysAreTrusted();
    void settingsKeyIsIgnored();
    void signingTool();

private:
    TestKey m_key;
    TestKey m_other;
};

// Qt Test runs initTestCase once before any data function, so both keys already exist when
// installerKeysAreTrusted_data builds file contents from their public keys.
void TestUpdaterSignature::initTestCase()
{
    // m_key is the key that the verifyFile rows trust and sign with. m_other is a second key, used
    // either as a signer nobody trusts or as an extra trusted key placed ahead of m_key.
    m_key = makeTestKey();
    m_other = makeTestKey();
}

void TestUpdaterSignature::readSignature_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("readable");

    // readSignature is given only bytes and no key, so it can judge only the format. A signature
    // from a throwaway key therefore serves every row.
    const QByteArray raw = signDetached("archive", makeTestKey());
    QTest::newRow("64 raw bytes") << raw << true;
    QTest::newRow("base64") << raw.toBase64() << true;
    // Whitespace before or after the base64 text is accepted, including a lone LF or a CR LF with
    // leading blanks.
    QTest::newRow("base64 with a line end") << raw.toBase64() + "\n" << true;
    QTest::newRow("base64 with CR LF and blanks") << "  " + raw.toBase64() + "\r\n" << true;
    // One byte short or one byte over fails, so the raw form must have exactly the signature
    // length.
    QTest::newRow("63 raw bytes") << raw.left(63) << false;
    QTest::newRow("65 raw bytes") << raw + "x" << false;
    // Base64 text is also checked after decoding: text that decodes to 63 bytes is refused just as
    // 63 raw bytes are.
    QTest::newRow("base64 of 63 bytes") << raw.left(63).toBase64() << false;
    // Only the ends are trimmed. A blank inserted at offset 10 of the base64 text makes the whole
    // signature unreadable.
    QTest::newRow("base64 with a blank inside") << raw.toBase64().insert(10, ' ') << false;
    // This row stands for a download that returned an error page where the signature file was
    // expected.
    QTest::newRow("an HTML page") << QByteArray("<html>not found</html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestUpdaterSignature::readSignature()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, readable);
    const zelta::Result<QByteArray> signature = updater::readSignature(file);
    // Every failure cause yields the same single message. Success is also checked by the decoded
    // length, so base64 input must come back as raw bytes.
    QCOMPARE(signature.ok(), readable);
    if (readable)
        QCOMPARE(signature->size(), updater::SignatureBytes);
    else
        QCOMPARE(signature.error(), QStringLiteral("güncelleme imzası okunamadı"));
}

void TestUpdaterSignature::readPublicKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");

    // Each call makes a new key, so these rows do not depend on m_key.
    const QByteArray key = makeTestKey().publicKey;
    QTest::newRow("base64") << QString::fromLatin1(key.toBase64()) << true;
    QTest::newRow("blanks around") << " " + QString::fromLatin1(key.toBase64()) + " " << true;
    // Dropping the last byte before encoding shows that the decoded key length is checked, not
    // just whether the text is valid base64.
    QTest::newRow("31 bytes") << QString::fromLatin1(key.left(31).toBase64()) << false;
    // Hex text carries the same bytes but is refused, so only base64 is read.
    QTest::newRow("hex instead of base64") << QString::fromLatin1(key.toHex()) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestUpdaterSignature::readPublicKey()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    // Only success is compared here; the decoded key is used later, in signingTool.
    QCOMPARE(updater::readPublicKey(text).ok(), readable);
}

void TestUpdaterSignature::verifyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("signedContent"); // what the signature was made over
    QTest::addColumn<int>("signer");               // 0: the trusted key, 1: another
    QTest::addColumn<int>("trusted");              // keys trusted: 0 none, 1 the key, 2 another and the key
    QTest::addColumn<QString>("failure");          // empty: verified

    // The content is filled by a fixed formula rather than random bytes, so every run signs and
    // checks identical data.
    QByteArray archive(300 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < archive.size(); ++i)
        archive[i] = char((i * 2654435761u) >> 11);
    // The lowest bit of the byte in the middle is flipped. The size stays the same and only one
    // bit differs from what was signed.
    QByteArray flipped = archive;
    flipped[150 * 1024] = char(flipped[150 * 1024] ^ 1);
    // The same message is expected for a wrong signature and for an unknown signer, so the caller
    // cannot tell these two cases apart.
    const QString wrong = "güncelleme imzası doğrulanamadı (yanlış imza ya da tanınmayan anahtar)";

    QTest::newRow("signed with the trusted key") << archive << archive << 0 << 1 << QString();
    QTest::newRow("one of two trusted keys") << archive << archive << 0 << 2 << QString();
    // A zero-length file with a signature over empty input must verify, so empty content is not
    // treated as a special case.
    QTest::newRow("empty file, signed") << QByteArray() << QByteArray() << 0 << 1 << QString();
    QTest::newRow("unknown key") << archive << archive << 1 << 1 << wrong;
    QTest::newRow("one bit changed") << flipped << archive << 0 << 1 << wrong;
    // Dropping the last byte or appending one must both fail, which shows the signature covers the
    // file's exact length.
    QTest::newRow("cut short") << archive.left(archive.size() - 1) << archive << 0 << 1 << wrong;
    QTest::newRow("one byte more") << archive + "x" << archive << 0 << 1 << wrong;
    // With no trusted keys the error is a separate message, given even though the signature itself
    // is valid.
    QTest::newRow("no key trusted") << archive << archive << 0 << 0 << "güncelleme anahtarı tanımlı değil";
}

void TestUpdaterSignature::verifyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, signedContent);
    QFETCH(int, signer);
    QFETCH(int, trusted);
    QFETCH(QString, failure);

    // verifyFile takes a path, so the content is first written to a file in a fresh temporary
    // folder.
    QTemporaryDir dir;
    const QString path = dir.filePath("guncel.zip");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QList<QByteArray> keys;
    // For trusted == 2, m_other goes in first, so the "one of two" row proves that a match does
    // not have to be the first key in the list.
    if (trusted == 2)
        keys << m_other.publicKey;
    if (trusted >= 1)
        keys << m_key.publicKey;
    const zelta::Status verified =
        updater::verifyFile(path, signDetached(signedContent, signer == 0 ? m_key : m_other), keys);
    QCOMPARE(verified.ok(), failure.isEmpty());
    // On success, error() must be an empty string, because failure is empty for the passing rows.
    QCOMPARE(verified.error(), failure);
}

void TestUpdaterSignature::installerKeysAreTrusted_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("keys");        // of m_key, m_other: how many are taken
    QTest::addColumn<QString>("warning"); // a part of the one warning, "" for none

    // Two base64 keys are written, one per line, each ending in LF.
    const QByteArray both = m_key.publicKey.toBase64() + "\n" + m_other.publicKey.toBase64() + "\n";
    // A root-owned file that only root may write, in a 0755 folder, gives both keys and no
    // warning.
    QTest::newRow("root's, 0644") << both << 0u << 0644 << 0755 << 2 << QString();
    QTest::newRow("root's, 0600, CR LF") << QByteArray(both).replace("\n", "\r\n") << 0u << 0600 << 0755 << 2
                                         << QString();
    // A semicolon with blanks around it also separates keys on a single line.
    QTest::newRow("one line with blanks")
        << m_key.publicKey.toBase64() + " ; " + m_other.publicKey.toBase64() << 0u << 0644 << 0755 << 2 << QString();
    // A world-writable folder is accepted when the sticky bit (01777) is set, since other users
    // then cannot remove or rename root's file in it.
    QTest::newRow("a sticky shared folder") << both << 0u << 0644 << 01777 << 2 << QString();
    // The unreadable line is skipped with a warning and the key on the next line is still taken.
    // keys 1 selects only m_other, matching mid(1) below.
    QTest::newRow("an unreadable line") << "bozuk\n" + m_other.publicKey.toBase64() << 0u << 0644 << 0755 << 1
                                        << QStringLiteral("güncelleme anahtarı okunamadı, alınmadı");
    // A file owned by uid 65534 yields no keys at all, and the warning includes that uid.
    QTest::newRow("another user's") << both << 65534u << 0644 << 0755 << 0
                                    << QStringLiteral("sahibi yönetici (root) değil (kullanıcı 65534)");
    // Write permission for the group (0664) or for others (0646) rejects the whole file, and the
    // warning gives the mode in octal.
    QTest::newRow("group may write") << both << 0u << 0664 << 0755 << 0
                                     << QStringLiteral("başka kullanıcılar da yazabiliyor (izinler 0664)");
    QTest::newRow("anyone may write") << both << 0u << 0646 << 0755 << 0
                                      << QStringLiteral("başka kullanıcılar da yazabiliyor (izinler 0646)");
    // A 0777 folder without the sticky bit rejects the file even though the file itself is 0644.
    QTest::newRow("the folder is anyone's")
        << both << 0u << 0644 << 0777 << 0 << QStringLiteral("bulunduğu klasöre başka kullanıcılar da yazabiliyor");
}

void TestUpdaterSignature::installerKeysAreTrusted()
{
    // The keys the installer wrote beside the programs are trusted besides
    // the built-in release key (none in a test build), only from a file that
    // no other account than root can have written.
#ifndef Q_OS_UNIX
    QSKIP("on Windows the installer's keys are in the registry");
#else
    // Only root can give a file to root or to another account with chown, so the test skips for
    // anyone else.
    if (geteuid() != 0)
        QSKIP("files owned by root and by another user are made by root only");
    QFETCH(QByteArray, content);
    QFETCH(uint, owner);
    QFETCH(int, mode);
    QFETCH(int, folderMode);
    QFETCH(int, keys);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    // The file must carry the exact name the updater looks for, in the folder that is passed to
    // trustedKeys.
    const QString path = QDir(dir.path()).filePath(updater::InstallerKeysFileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    // Ownership goes to the row's owner and group 0 before the modes are set. chown and chmod
    // return 0 on success.
    QCOMPARE(::chown(QFile::encodeName(path).constData(), owner, 0), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    // The folder's mode is changed after the file has been written into it, so even 0755 cannot
    // block creating the file.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)), 0);

    const updater::TrustedKeys trusted = updater::trustedKeys(dir.path());
    // The expected list is the built-in keys followed by the last `keys` entries of {m_key,
    // m_other}: 2 gives mid(0), both keys; 1 gives mid(1), m_other only; 0 gives mid(2), none.
    // Order matters, because QCOMPARE compares the lists element by element.
    QCOMPARE(trusted.keys,
             updater::builtInKeys() + (QList<QByteArray>{m_key.publicKey, m_other.publicKey}.mid(2 - keys)));
    if (warning.isEmpty()) {
        QVERIFY2(trusted.warnings.isEmpty(), qPrintable(trusted.warnings.join('\n')));
    } else {
        // Exactly one warning is expected. It must contain the row's text and start with the
        // file's path.
        QCOMPARE(trusted.warnings.size(), 1);
        QVERIFY2(trusted.warnings.first().contains(warning), qPrintable(trusted.warnings.first()));
        QVERIFY(trusted.warnings.first().startsWith(path));
    }
#endif
}

void TestUpdaterSignature::settingsKeyIsIgnored()
{
    // Whoever may write Mfd.dll must not choose what the updater installs: a
    // key there is named in a warning and not trusted; without the
    // installer's file only the built-in keys count.
    QTemporaryDir dir;
    // The settings file sits in the same folder that trustedKeys is asked about.
    const QString settings = zelta::settingsFilePath(dir.path());
    // With neither a settings key nor the installer's file present, only the built-in keys come
    // back, with no warning.
    const updater::TrustedKeys none = updater::trustedKeys(dir.path());
    QCOMPARE(none.keys, updater::builtInKeys());
    QVERIFY(none.warnings.isEmpty());
    // Writing the public key into the settings file as a value must not add it to the trusted
    // keys.
    QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_acikanahtar", m_key.publicBase64(), settings));
    const updater::TrustedKeys ignored = updater::trustedKeys(dir.path());
    QCOMPARE(ignored.keys, updater::builtInKeys());
    // The single warning must start with the fixed text below. On Unix it ends with the
    // installer's key file path in that folder, in parentheses, so it names where a key has to go.
    QCOMPARE(ignored.warnings.size(), 1);
    QVERIFY2(ignored.warnings.first().startsWith(QStringLiteral("Mfd.dll içindeki guncelleme_acikanahtar yok sayıldı: "
                                                                "güncelleme anahtarı yalnız kurulumla verilir (")),
             qPrintable(ignored.warnings.first()));
#ifdef Q_OS_UNIX
    QVERIFY(ignored.warnings.first().endsWith(QDir(dir.path()).filePath("guncelleme-anahtarlari.txt") + ')'));
#endif
}

void TestUpdaterSignature::signingTool()
{
#ifdef Q_OS_WIN
    QSKIP("zelta-sign is a development tool of the Linux build");
#endif
    // The tool's path is resolved from the application folder the build defines.
    const QString tool = zelta::programPath(ZELTA_APP_DIR, "zelta-sign");
    QTemporaryDir dir;
    // run starts the tool in the temporary folder and returns its exit code, or -1 if it does not
    // finish within 10 seconds; a start failure gives -1 as well. Standard output is stored only
    // when out is given, and it replaces the earlier contents.
    auto run = [&](const QStringList &args, QByteArray *out = nullptr) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(tool, args);
        if (!p.waitForFinished(10000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitCode();
    };
    QByteArray publicKey;
    // keygen prints the public key on standard output; that output is captured for the checks that
    // follow.
    QCOMPARE(run({"keygen", "--key", "yayin.key"}, &publicKey), 0);
    // The secret key file must give no read permission to the group or to others.
    QCOMPARE(QFileInfo(dir.filePath("yayin.key")).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    // keygen's printed output as a whole, not a trimmed part of it, must read as a public key.
    QVERIFY(updater::readPublicKey(QString::fromLatin1(publicKey)).ok());
    QCOMPARE(run({"keygen", "--key", "yayin.key"}), 1); // never overwritten

    // The public key derived from the secret key file: exactly the line
    // keygen printed, nothing else.
    QByteArray derived;
    QCOMPARE(run({"public", "--key", "yayin.key"}, &derived), 0);
    // public must print byte for byte what keygen printed.
    QCOMPARE(derived, publicKey);
    // The .pub file is not created by the test. Using it as a secret key must fail and print
    // nothing: derived is overwritten by that run, so it ends up empty.
    QCOMPARE(run({"public", "--key", "yayin.key.pub"}, &derived), 1); // a public key is no secret key
    QVERIFY(derived.isEmpty());
    // A key file that does not exist is an error, with exit code 1.
    QCOMPARE(run({"public", "--key", "eksik.key"}), 1);

    const QString archive = dir.filePath("guncel.zip");
    QFile f(archive);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PK archive bytes");
    f.close();
    // sign writes its output next to the archive, under the archive's name with ".sig" appended.
    QCOMPARE(run({"sign", archive, "--key", "yayin.key"}), 0);
    QFile sig(archive + ".sig");
    QVERIFY(sig.open(QIODevice::ReadOnly));
    // Reading the tool's signature file and verifying it with the library shows that the tool and
    // the updater agree on both the format and the key.
    const zelta::Result<QByteArray> signature = updater::readSignature(sig.readAll());
    QVERIFY(signature.ok());
    const QByteArray key = *updater::readPublicKey(QString::fromLatin1(publicKey));
    QVERIFY(updater::verifyFile(archive, *signature, {key}).ok());
    // The tool's own verify accepts the key line it printed and rejects m_key, which did not sign.
    QCOMPARE(run({"verify", archive, QString::fromLatin1(publicKey)}), 0);
    QCOMPARE(run({"verify", archive, m_key.publicBase64()}), 1);
}

QTEST_GUILESS_MAIN(TestUpdaterSignature)
#include "tst_updatersignature.moc"
