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
    void settingsKeyIsTrusted();
    void signingTool();

private:
    TestKey m_key;
    TestKey m_other;
};

void TestUpdaterSignature::initTestCase()
{
    m_key = makeTestKey();
    m_other = makeTestKey();
}

void TestUpdaterSignature::readSignature_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("readable");

    const QByteArray raw = signDetached("archive", makeTestKey());
    QTest::newRow("64 raw bytes") << raw << true;
    QTest::newRow("base64") << raw.toBase64() << true;
    QTest::newRow("base64 with a line end") << raw.toBase64() + "\n" << true;
    QTest::newRow("base64 with CR LF and blanks") << "  " + raw.toBase64() + "\r\n" << true;
    QTest::newRow("63 raw bytes") << raw.left(63) << false;
    QTest::newRow("65 raw bytes") << raw + "x" << false;
    QTest::newRow("base64 of 63 bytes") << raw.left(63).toBase64() << false;
    QTest::newRow("base64 with a blank inside") << raw.toBase64().insert(10, ' ') << false;
    QTest::newRow("an HTML page") << QByteArray("<html>not found</html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestUpdaterSignature::readSignature()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, readable);
    const zelta::Result<QByteArray> signature = updater::readSignature(file);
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

    const QByteArray key = makeTestKey().publicKey;
    QTest::newRow("base64") << QString::fromLatin1(key.toBase64()) << true;
    QTest::newRow("blanks around") << " " + QString::fromLatin1(key.toBase64()) + " " << true;
    QTest::newRow("31 bytes") << QString::fromLatin1(key.left(31).toBase64()) << false;
    QTest::newRow("hex instead of base64") << QString::fromLatin1(key.toHex()) << false;
    QTest::newRow("empty") << QString() << false;
}

void TestUpdaterSignature::readPublicKey()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QCOMPARE(updater::readPublicKey(text).ok(), readable);
}

void TestUpdaterSignature::verifyFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("signedContent"); // what the signature was made over
    QTest::addColumn<int>("signer");               // 0: the trusted key, 1: another
    QTest::addColumn<int>("trusted");              // keys trusted: 0 none, 1 the key, 2 another and the key
    QTest::addColumn<QString>("failure");          // empty: verified

    QByteArray archive(300 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < archive.size(); ++i)
        archive[i] = char((i * 2654435761u) >> 11);
    QByteArray flipped = archive;
    flipped[150 * 1024] = char(flipped[150 * 1024] ^ 1);
    const QString wrong = "güncelleme imzası doğrulanamadı (yanlış imza ya da tanınmayan anahtar)";

    QTest::newRow("signed with the trusted key") << archive << archive << 0 << 1 << QString();
    QTest::newRow("one of two trusted keys") << archive << archive << 0 << 2 << QString();
    QTest::newRow("empty file, signed") << QByteArray() << QByteArray() << 0 << 1 << QString();
    QTest::newRow("unknown key") << archive << archive << 1 << 1 << wrong;
    QTest::newRow("one bit changed") << flipped << archive << 0 << 1 << wrong;
    QTest::newRow("cut short") << archive.left(archive.size() - 1) << archive << 0 << 1 << wrong;
    QTest::newRow("one byte more") << archive + "x" << archive << 0 << 1 << wrong;
    QTest::newRow("no key trusted") << archive << archive << 0 << 0 << "güncelleme anahtarı tanımlı değil";
}

void TestUpdaterSignature::verifyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, signedContent);
    QFETCH(int, signer);
    QFETCH(int, trusted);
    QFETCH(QString, failure);

    QTemporaryDir dir;
    const QString path = dir.filePath("guncel.zip");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QList<QByteArray> keys;
    if (trusted == 2)
        keys << m_other.publicKey;
    if (trusted >= 1)
        keys << m_key.publicKey;
    const zelta::Status verified =
        updater::verifyFile(path, signDetached(signedContent, signer == 0 ? m_key : m_other), keys);
    QCOMPARE(verified.ok(), failure.isEmpty());
    QCOMPARE(verified.error(), failure);
}

void TestUpdaterSignature::settingsKeyIsTrusted()
{
    // Beside the built-in release key (none in a test build), the settings
    // key guncelleme_acikanahtar; one that cannot be read is named.
    QTemporaryDir dir;
    const QString settings = zelta::settingsFilePath(dir.path());
    const zelta::Result<QList<QByteArray>> none = updater::trustedKeys(dir.path());
    QVERIFY(none.ok());
    QCOMPARE(*none, updater::builtInKeys());
    QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_acikanahtar", m_key.publicBase64(), settings));
    const zelta::Result<QList<QByteArray>> withKey = updater::trustedKeys(dir.path());
    QVERIFY(withKey.ok());
    QCOMPARE(*withKey, updater::builtInKeys() << m_key.publicKey);
    QVERIFY(zelta::settings::writeValue("ayar", "guncelleme_acikanahtar", "bozuk", settings));
    const zelta::Result<QList<QByteArray>> unreadable = updater::trustedKeys(dir.path());
    QVERIFY(!unreadable.ok());
    QCOMPARE(unreadable.error(), QStringLiteral("guncelleme_acikanahtar: güncelleme anahtarı okunamadı"));
}

void TestUpdaterSignature::signingTool()
{
#ifdef Q_OS_WIN
    QSKIP("zelta-sign is a development tool of the Linux build");
#endif
    const QString tool = zelta::programPath(ZELTA_APP_DIR, "zelta-sign");
    QTemporaryDir dir;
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
    QCOMPARE(run({"keygen", "--key", "yayin.key"}, &publicKey), 0);
    QCOMPARE(QFileInfo(dir.filePath("yayin.key")).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    QVERIFY(updater::readPublicKey(QString::fromLatin1(publicKey)).ok());
    QCOMPARE(run({"keygen", "--key", "yayin.key"}), 1); // never overwritten

    // The public key derived from the secret key file: exactly the line
    // keygen printed, nothing else.
    QByteArray derived;
    QCOMPARE(run({"public", "--key", "yayin.key"}, &derived), 0);
    QCOMPARE(derived, publicKey);
    QCOMPARE(run({"public", "--key", "yayin.key.pub"}, &derived), 1); // a public key is no secret key
    QVERIFY(derived.isEmpty());
    QCOMPARE(run({"public", "--key", "eksik.key"}), 1);

    const QString archive = dir.filePath("guncel.zip");
    QFile f(archive);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PK archive bytes");
    f.close();
    QCOMPARE(run({"sign", archive, "--key", "yayin.key"}), 0);
    QFile sig(archive + ".sig");
    QVERIFY(sig.open(QIODevice::ReadOnly));
    const zelta::Result<QByteArray> signature = updater::readSignature(sig.readAll());
    QVERIFY(signature.ok());
    const QByteArray key = *updater::readPublicKey(QString::fromLatin1(publicKey));
    QVERIFY(updater::verifyFile(archive, *signature, {key}).ok());
    QCOMPARE(run({"verify", archive, QString::fromLatin1(publicKey)}), 0);
    QCOMPARE(run({"verify", archive, m_key.publicBase64()}), 1);
}

QTEST_GUILESS_MAIN(TestUpdaterSignature)
#include "tst_updatersignature.moc"
