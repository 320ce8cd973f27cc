// The payment service is reached over HTTPS with the platform's certificate
// verification: a server whose certificate nobody vouches for is refused
// with a clear error line, and accepted once its certificate is trusted.
#include "apppaths.h"
#include "paycell/auth.h"
#include "paycell/paycellclient.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

class TestTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void selfSignedIsRefusedUntilTrusted();
    void sessionResumedAcrossRuns();

private:
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

void TestTls::initTestCase()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    // A self-signed certificate for 127.0.0.1, made for this run.
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", m_dir.filePath("key.pem"), "-out",
                              m_dir.filePath("cert.pem")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        QSKIP("openssl could not make a certificate");
    QFile cert(m_dir.filePath("cert.pem"));
    QFile key(m_dir.filePath("key.pem"));
    QVERIFY(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    m_certificate = QSslCertificate(&cert, QSsl::Pem);
    m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    QVERIFY(!m_certificate.isNull() && !m_key.isNull());
}

void TestTls::selfSignedIsRefusedUntilTrusted()
{
    // A loopback HTTPS server that answers every request with a token.
    QSslServer server;
    QSslConfiguration serverConfig = QSslConfiguration::defaultConfiguration();
    serverConfig.setLocalCertificate(m_certificate);
    serverConfig.setPrivateKey(m_key);
    serverConfig.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(serverConfig);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    int requests = 0;
    connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &requests] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                ++requests;
                const QByteArray body = "{\"access_token\":\"tls-token\",\"expires_in\":\"2030-01-01\"}";
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                              + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });

    const QString settings = zelta::settingsFilePath(m_dir.path());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi",
                                        QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()), settings)
                .ok());
    {
        zelta::ConsoleSession session(m_dir.path());
        const zelta::paycell::Reply reply = session.client().send({"POST", "/v1/auth", {}, QStringLiteral("{}")});
        QVERIFY(!reply.answered);
        QVERIFY2(reply.errorLine().startsWith(QStringLiteral("Hata: cevap alınamadı - güvenli bağlantı kurulamadı")),
                 qPrintable(reply.errorLine()));
        QVERIFY(!reply.errorLine().contains('\n'));
        // BAĞLAN shows its own text and stores no token.
        const zelta::paycell::AuthResult auth = session.authenticate({"k", "s", "m"});
        QCOMPARE(auth.answerBox, QString::fromUtf8(zelta::paycell::NoConnectionText));
        QVERIFY(!auth.tokenReceived);
        QCOMPARE(requests, 0);
    }

    // Once the certificate is trusted, the same server is accepted.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusted = before;
    trusted.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);
    {
        zelta::ConsoleSession session(m_dir.path());
        const zelta::paycell::AuthResult auth = session.authenticate({"k", "s", "m"});
        QVERIFY(auth.tokenReceived);
        QCOMPARE(auth.token, QStringLiteral("tls-token"));
        QCOMPARE(requests, 1);
    }
    QSslConfiguration::setDefaultConfiguration(before);
}

// A TLS session the server gave is kept beside the store, owner-only, and
// the next run resumes it; a file that does not hold a session costs a full
// handshake and nothing else. openssl's own server says on its status page
// whether the session was new or reused.
void TestTls::sessionResumedAcrossRuns()
{
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess server;
    server.start("openssl", {"s_server", "-www", "-accept", QString::number(port), "-cert", m_dir.filePath("cert.pem"),
                             "-key", m_dir.filePath("key.pem"), "-quiet"});
    if (!server.waitForStarted(10000))
        QSKIP("openssl s_server did not start");
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusted = before;
    trusted.addCaCertificate(m_certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);

    QTemporaryDir folder;
    const QString settings = zelta::settingsFilePath(folder.path());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_apiadresi", QStringLiteral("https://127.0.0.1:%1").arg(port),
                                        settings)
                .ok());
    QVERIFY(zelta::settings::writeValue("ayar", "Paycell_token", "gizli-anahtar", settings).ok());
    // The status page of one run's request: "New, TLSv1.3" or "Reused, TLSv1.3".
    auto run = [&] {
        zelta::ConsoleSession session(folder.path());
        zelta::paycell::Reply reply;
        for (int i = 0; i < 50 && !reply.answered; ++i) { // until the server listens
            reply = session.client().send({"GET", "/", {}, std::nullopt});
            if (!reply.answered)
                QTest::qWait(100);
        }
        return reply.body;
    };
    const QString first = run();
    QVERIFY2(first.contains("New, TLSv1.3"), qPrintable(first.left(2000)));
    const QString file = zelta::storeFilePath(folder.path()) + QStringLiteral(".tlsoturum");
    QVERIFY(QFile::exists(file));
#ifndef Q_OS_WIN
    QCOMPARE(QFile::permissions(file)
                 & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::Permissions());
#endif
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(!kept.readAll().contains("gizli-anahtar"));
    kept.close();

    const QString second = run();
    QVERIFY2(second.contains("Reused, TLSv1.3"), qPrintable(second.left(2000)));

    // A file broken by anything at all: a full handshake, the request answered.
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("zelta-tls-oturum 1\n" + QByteArray("https://127.0.0.1:") + QByteArray::number(port) + "\nAAAAbroken\n");
    kept.close();
    const QString third = run();
    QVERIFY2(third.contains("New, TLSv1.3"), qPrintable(third.left(2000)));

    QSslConfiguration::setDefaultConfiguration(before);
    server.kill();
    server.waitForFinished();
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
