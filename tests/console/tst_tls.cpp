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
#include <QTemporaryDir>
#include <QTest>

class TestTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void selfSignedIsRefusedUntilTrusted();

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

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
