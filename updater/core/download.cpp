/*
 * Downloads one file over plain HTTP/1.0 on a raw QTcpSocket, writing the body straight into a
 * file and reporting progress through signals. start opens the file and calls connectTo.
 * onConnected sends the GET. onReadyRead gathers the response head for processResponseHead, which
 * checks the status, size limit and free space, and follows at most one 302. After that, writeBody
 * appends each chunk. The server's close ends the transfer in onDisconnected, which emits
 * finished() or fails. m_state gates every handler. Once fail() or the finish sets it, later
 * socket or timer signals do nothing. closeSocket blocks signals so that an abort from this side
 * is not taken for the server's close.
 */
#include "download.h"

#include "downloadhelpers.h"
#include "log/log.h"
#include "responsehead.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

namespace zelta::updater {

namespace {

// The port text as a number; 0 when it cannot be used (empty, not a number,
// out of range).
quint16 portNumber(const QString &port)
{
    // For example, "8080" gives 8080, and "70000" or any result of 0 or below gives 0.
    const qint64 value = leadingNumber(port);
    return value > 0 && value <= 65535 ? quint16(value) : 0;
}

} // namespace

Download::Download(QObject *parent) : QObject(parent)
{
    m_socket.setReadBufferSize(ReadBufferSize);
    connect(&m_socket, &QTcpSocket::connected, this, &Download::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &Download::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &Download::onDisconnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &Download::onError);
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &Download::onStalled);
    // Returns -1 when the storage can't be queried; processResponseHead then skips the free-space
    // check.
    m_freeSpace = [](const QString &path) {
        const QStorageInfo storage(QFileInfo(path).absolutePath());
        return storage.isValid() ? storage.bytesAvailable() : qint64(-1);
    };
}

Download::~Download()
{
    // The socket outlives the rest of this object; nothing of it may call back.
    m_socket.disconnect(this);
    // The disconnect comes first, so the signals that abort() raises reach no slot of a
    // half-destroyed object.
    m_socket.abort();
}

void Download::start(const QString &url, const QString &filePath)
{
    // Every field of the last transfer is reset here, so one Download can run again after it
    // finished or failed.
    closeSocket();
    m_file.close();
    m_state = State::Running;
    m_status.clear();
    m_totalSize = -1;
    m_received = 0;
    m_lastTick.reset();
    m_redirects = 0;
    m_clock.start();

    const QString fileName = urlFileName(url);
    QFile::remove(filePath);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    // Unbuffered: every chunk goes to the file when it is written.
    m_file.setFileName(filePath);
    // A failure here ends the download before any connection is made.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fail(tr("güncelleme dosyası açılamadı: %1").arg(m_file.errorString()));
        return;
    }

    const HostPortPath split = splitUrl(url);
    m_host = split.host;
    m_port = split.port;
    m_path = split.path;
    // The port is checked before connecting, because connectTo would otherwise pass 0 to the
    // socket.
    if (portNumber(m_port) == 0) {
        fail(tr("adres kullanılamıyor: %1").arg(url));
        return;
    }

    m_received = 0;
    connectTo(m_host, m_port);
    Q_EMIT fileNameShown(fileName);
}

void Download::abort()
{
    closeSocket();
    m_file.close();
    // The partial file is deleted here only; fail() itself leaves the file on disk.
    if (!m_file.fileName().isEmpty())
        m_file.remove();
    // Only a running download reports failure, so a finished or already failed one does not emit
    // failed() twice.
    if (m_state == State::Running)
        fail(tr("indirme durduruldu"));
}

void Download::connectTo(const QString &host, const QString &port)
{
    closeSocket();
    // Cleared because after a redirect the new connection brings a fresh response head.
    m_head.clear();
    m_headRead = false;
    // The stall timer also covers connecting, so a host that never answers fails through
    // onStalled.
    m_stallTimer.start(m_stallTimeoutMs);
    m_socket.connectToHost(host, portNumber(port));
}

void Download::onStalled()
{
    if (m_state != State::Running)
        return;
    closeSocket();
    // The message gives the timeout in whole seconds, at least 1: 500 ms reads 1 and 30000 ms
    // reads 30.
    fail(tr("sunucu %1 saniyedir yanıt vermiyor").arg(qMax(1, m_stallTimeoutMs / 1000)));
}

void Download::onConnected()
{
    m_startTick = elapsedMs();
    m_stallTimer.start(m_stallTimeoutMs);
    // Connection: close below, together with HTTP/1.0, makes the server's close mark the end of
    // the body, which onDisconnected relies on.
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    // The Host line carries neither "www." (splitUrl dropped it) nor the port.
    const QByteArray request = "GET " + m_path.toUtf8()
                               + " HTTP/1.0\r\n"
                                 "Host: "
                               + m_host.toUtf8()
                               + "\r\n"
                                 "Connection: close\r\n"
                                 "Accept: */*\r\n"
                                 "Accept-Encoding: binary\r\n"
                                 "\r\n";
    m_socket.write(request);
}

void Download::onReadyRead()
{
    if (m_state != State::Running)
        return;
    const qint64 n = m_socket.bytesAvailable();
    if (n == 0)
        return;
    // Any arriving data restarts the stall countdown, so only silence makes the transfer fail,
    // never its total length.
    m_stallTimer.start(m_stallTimeoutMs);
    const QByteArray chunk = m_socket.read(n);
    if (!m_file.isOpen()) {
        closeSocket();
        fail(tr("güncelleme dosyası açık değil"));
        return;
    }
    if (m_headRead) {
        writeBody(chunk);
        return;
    }
    // The answer's first bytes are its head, however the network cuts them
    // into chunks: they are gathered up to the blank line that ends it, and
    // whatever follows it is body.
    m_head += chunk;
    if (!m_head.contains("\r\n\r\n")) {
        // A head that grows past MaxHeadSize without its blank line is taken as a response that
        // isn't HTTP.
        if (m_head.size() > MaxHeadSize) {
            closeSocket();
            fail(tr("sunucunun yanıtı anlaşılamadı"));
        }
        return;
    }
    m_headRead = true;
    // std::exchange hands the gathered bytes over and leaves m_head empty.
    processResponseHead(std::exchange(m_head, QByteArray()));
}

void Download::processResponseHead(const QByteArray &chunk)
{
    const ResponseHead head = parseResponseHead(chunk);
    if (!head.complete)
        return;
    m_status = head.status;

    if (m_status == "200") {
        m_totalSize = head.contentLength;
        // The declared length is checked before any body byte is written, and so is the free disk
        // space below. For example, a 50 MB body with 20 MB free fails here.
        if (m_totalSize > m_sizeLimit) {
            closeSocket();
            fail(tr("güncelleme dosyası çok büyük (%1, en çok %2)")
                     .arg(formatByteSize(m_totalSize), formatByteSize(m_sizeLimit)));
            return;
        }
        if (const qint64 free = m_freeSpace ? m_freeSpace(m_file.fileName()) : -1; free >= 0 && m_totalSize > free) {
            closeSocket();
            fail(tr("diskte yer yok (%1 gerekli, %2 boş)").arg(formatByteSize(m_totalSize), formatByteSize(free)));
            return;
        }
        const QByteArrayView remainder = QByteArrayView(chunk).sliced(head.bodyOffset);
        if (remainder.size() > m_sizeLimit) {
            closeSocket();
            fail(tr("güncelleme dosyası %1 sınırını aşıyor").arg(formatByteSize(m_sizeLimit)));
            return;
        }
        if (!remainder.isEmpty()) {
            if (m_file.write(remainder.data(), remainder.size()) != remainder.size()) {
                closeSocket();
                fail(tr("güncelleme dosyasına yazılamadı: %1").arg(m_file.errorString()));
                return;
            }
            // The body bytes that arrived with the head are the first ones, so m_received is set
            // rather than added to.
            m_received = remainder.size();
        }
    } else if (m_status == "302") {
        if (!head.hasLocation)
            return; // the server's close then ends the transfer, unfinished
        const QString location = QString::fromLatin1(head.location);
        const HostPortPath split = splitUrl(location);
        m_host = split.host;
        m_port = split.port;
        m_path = split.path;
        Q_EMIT progressShown(100);
        // The first 302 raises m_redirects to 1 and is followed; a second one raises it to 2 and
        // fails.
        if (++m_redirects > 1) {
            closeSocket();
            fail(tr("sunucu yine yönlendirdi; bir yönlendirmeden fazlası izlenmez"));
            return;
        }
        if (portNumber(m_port) == 0) {
            closeSocket();
            fail(tr("yönlendirme izlenemiyor: %1").arg(location));
            return;
        }
        // The rest of the 302 is dropped; the request for the new path goes
        // out when the new connection is made.
        connectTo(m_host, m_port);
    } else if (m_status == "404") {
        Q_EMIT progressShown(100);
        m_file.close(); // stays on disk, empty
        closeSocket();
        fail(tr("sunucuda güncelleme dosyası yok (404)"));
    } else {
        closeSocket();
        fail(tr("sunucu %1 yanıtını verdi").arg(QString::fromLatin1(m_status)));
    }
}

void Download::writeBody(const QByteArray &chunk)
{
    // The limit is checked before writing, so the file never grows past m_sizeLimit. With a limit
    // of 100, 90 received and a chunk of 20, 110 exceeds it and nothing of the chunk is written.
    if (m_received + chunk.size() > m_sizeLimit) {
        closeSocket();
        fail(tr("güncelleme dosyası %1 sınırını aşıyor").arg(formatByteSize(m_sizeLimit)));
        return;
    }
    if (m_file.write(chunk) != chunk.size()) {
        closeSocket();
        fail(tr("güncelleme dosyasına yazılamadı: %1").arg(m_file.errorString()));
        return;
    }
    m_received += chunk.size();
    showProgress();
}

void Download::showProgress()
{
    const qint64 now = elapsedMs();
    // The first call only starts the interval, because 0 elapsed is below it; labels first appear
    // one interval later.
    if (!m_lastTick)
        m_lastTick = now;
    if (now - *m_lastTick < m_progressIntervalMs)
        return;
    m_lastTick = now;

    // Each step that cannot be done (a division by zero, a size of 0 or -1)
    // is skipped and leaves its label as it was; speed and remaining time
    // then count as 0.
    const qint64 elapsed = qRound64(double(now - m_startTick) / 1000.0);
    // Worked example: 3,000,000 bytes in 10 s gives a speed of 300,000 B/s; with a total of
    // 9,000,000 the remaining time is 20 s and the bar shows 33%. With an unknown size (0 or -1)
    // the remaining time comes out negative and its label is skipped.
    qint64 speed = 0;
    if (elapsed > 0)
        speed = qRound64(double(m_received) / double(elapsed));
    qint64 remaining = 0;
    if (speed > 0)
        remaining = qRound64(double(m_totalSize - m_received) / double(speed));

    if (m_received > 0 && m_totalSize > 0)
        Q_EMIT loadedShown(formatByteSize(m_received) + QStringLiteral(" / ") + formatByteSize(m_totalSize));
    if (speed > 0)
        Q_EMIT speedShown(formatByteSize(speed) + QStringLiteral("/saniye"));
    if (remaining >= 0)
        Q_EMIT remainShown(formatRemaining(remaining));
    if (m_totalSize > 0) {
        const qint64 percent = qRound64(double(m_received) / double(m_totalSize) * 100.0);
        Q_EMIT doneShown(QString::number(percent) + QLatin1Char('%'));
        // A percent outside 0–100 still shows as text, but the bar is not moved.
        if (percent >= 0 && percent <= 100)
            Q_EMIT progressShown(int(percent));
    }
}

void Download::showFinished()
{
    // The loaded figure uses the file's size on disk, not the byte count kept during the transfer.
    Q_EMIT loadedShown(formatByteSize(m_file.size()) + QStringLiteral(" / ") + formatByteSize(m_totalSize));
    Q_EMIT speedShown(QStringLiteral("0 Bit/saniye"));
    Q_EMIT remainShown(QStringLiteral("00:00:00"));
    Q_EMIT doneShown(QStringLiteral("100%"));
    Q_EMIT progressShown(100);
}

void Download::onDisconnected()
{
    if (m_state != State::Running)
        return;
    // What the socket still holds belongs to the transfer.
    while (m_state == State::Running && m_socket.bytesAvailable() > 0)
        onReadyRead();
    if (m_state != State::Running)
        return;

    QString reason;
    if (m_status.isEmpty())
        reason = tr("sunucunun yanıtı anlaşılamadı");
    else if (m_status == "302")
        reason = tr("yönlendirmede adres yok");
    else if (m_status != "200")
        reason = tr("sunucu %1 yanıtını verdi").arg(QString::fromLatin1(m_status));
    else if (m_totalSize >= 0 && m_received != m_totalSize)
        reason = tr("indirme yarıda kaldı (%1 / %2 bayt)").arg(m_received).arg(m_totalSize);
    if (!reason.isEmpty()) {
        closeSocket();
        fail(reason);
        return;
    }

    showFinished();
    m_file.close();
    closeSocket();
    m_stallTimer.stop();
    m_state = State::Finished;
    Q_EMIT finished();
}

// What the window says when the connection failed, by the socket's error; the
// platform's own (English) description goes to the log instead.
static QString connectionFailureText(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("sunucu bağlantıyı reddetti");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("sunucu adı çözülemedi, internet bağlantısını ve sunucu adresini kontrol ediniz");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("zaman aşımı, sunucu zamanında cevap vermedi");
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::TemporaryError:
        return QStringLiteral("ağ bağlantısı yok ya da kesildi");
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return QStringLiteral("ara sunucu (proxy) bağlantıyı kurmadı");
    default:
        return QStringLiteral("bağlantı kurulamadı");
    }
}

void Download::onError(QAbstractSocket::SocketError error)
{
    // The server's close is the normal end; disconnected() handles it.
    if (m_state != State::Running || error == QAbstractSocket::RemoteHostClosedError)
        return;
    // Qt's own description goes to the log; the window gets the Turkish text from
    // connectionFailureText.
    zelta::log::warning(QStringLiteral("güncelleme bağlantısı: %1").arg(m_socket.errorString()));
    closeSocket();
    fail(tr("bağlantı hatası: %1").arg(connectionFailureText(error)));
}

void Download::closeSocket()
{
    // Closing on our side is not the server's close: no disconnected().
    const QSignalBlocker blocker(&m_socket);
    m_socket.abort();
}

void Download::fail(const QString &reason)
{
    // The timer is stopped so that a later timeout finds nothing to fail. The file is closed but
    // stays on disk.
    m_stallTimer.stop();
    m_state = State::Failed;
    m_file.close();
    Q_EMIT failed(reason);
}

} // namespace zelta::updater
