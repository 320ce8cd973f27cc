#pragma once

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>

namespace zelta::updater {

// The transfer of the update archive: a plain HTTP/1.0 GET over a socket of
// its own, driven by the socket's connected, readyRead and disconnected
// signals on the thread that owns the object (the window's). The body goes to
// the target file chunk by chunk as it arrives; the socket's read buffer is
// bounded, so memory does not grow with the archive.
//
// The window's labels are fed through the *Shown signals (lbl_File,
// lbl_Loaded, lbl_Speed, lbl_Remain, lbl_Done, PB), the progress at most once
// a second. Every start ends in exactly one of finished() or failed():
//  - finished: the server closed the connection after a 200 whose body is
//    complete (as long as its Content-Length, when it gave one);
//  - failed: anything else: a body cut short of its Content-Length, 404,
//    another status, a head that was not recognised, a redirect that cannot
//    be followed, a second redirect, a connection error, an unusable address,
//    a target file that could not be opened, or abort(); and the bounds
//    below.
//
// Bounds, so that no server can hold the updater or fill the disk:
//  - stall time-out: no byte for stallTimeoutMs (connecting included) fails;
//  - size limit: a Content-Length above sizeLimit fails before any body byte
//    is written, and so does a body that grows beyond it as it arrives;
//  - free space: a Content-Length above the space left on the target's disk
//    fails before the body is written;
//  - one redirect is followed; a second one fails, never a loop.
class Download : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Running, Finished, Failed };

    // Bytes the socket may hold before the download takes them.
    static constexpr qint64 ReadBufferSize = 256 * 1024;
    static constexpr qint64 DefaultSizeLimit = 256LL * 1024 * 1024;
    static constexpr int DefaultStallTimeoutMs = 30000;
    // The progress is shown at most once in this time.
    static constexpr int ProgressIntervalMs = 1000;
    // The longest answer head taken (a server sending more is not one).
    static constexpr qsizetype MaxHeadSize = 64 * 1024;

    explicit Download(QObject *parent = nullptr);
    ~Download() override;

    // Starts the transfer of `url` into `filePath` (the click of cmd_Download).
    // An existing file of that name is deleted first.
    void start(const QString &url, const QString &filePath);

    // Closes the socket and the file and deletes the file (cmd_Abort).
    void abort();

    // Set before start().
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    // The product shows progress at most once a second; tests whose subject
    // is not that pace may show it with every chunk (0).
    void setProgressInterval(int ms) { m_progressIntervalMs = ms; }
    // The milliseconds the progress and the speed are measured in (by default
    // from a monotonic clock started with the download); a test drives them
    // with its own, so that the pace it checks does not hang on the machine.
    void setClock(std::function<qint64()> elapsedMs) { m_elapsedMs = std::move(elapsedMs); }
    // The bytes free on the disk of a path (by default from the system).
    void setFreeSpaceProbe(std::function<qint64(const QString &)> probe) { m_freeSpace = std::move(probe); }
    qint64 sizeLimit() const { return m_sizeLimit; }
    int stallTimeout() const { return m_stallTimeoutMs; }

    State state() const { return m_state; }
    qint64 totalSize() const { return m_totalSize; }
    qint64 received() const { return m_received; }

Q_SIGNALS:
    void fileNameShown(const QString &text);
    void loadedShown(const QString &text);
    void speedShown(const QString &text);
    void remainShown(const QString &text);
    void doneShown(const QString &text);
    void progressShown(int percent);

    void finished();
    void failed(const QString &reason);

private:
    void connectTo(const QString &host, const QString &port);
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

    void processResponseHead(const QByteArray &chunk);
    void writeBody(const QByteArray &chunk);
    void showProgress();
    void showFinished();

    qint64 elapsedMs() const { return m_elapsedMs ? m_elapsedMs() : m_clock.elapsed(); }
    void closeSocket();
    void fail(const QString &reason);
    void onStalled();

    QTcpSocket m_socket;
    QFile m_file;
    QString m_host;
    QString m_port;
    QString m_path;
    QByteArray m_head;       // of the answer on this connection, until it is whole
    bool m_headRead = false; // the rest of this connection's answer is body
    QByteArray m_status;     // of the last recognised response head
    qint64 m_totalSize = -1; // Content-Length of the 200; -1 when none
    qint64 m_received = 0;
    QElapsedTimer m_clock;
    qint64 m_startTick = 0;
    std::optional<qint64> m_lastTick;
    State m_state = State::Idle;
    qint64 m_sizeLimit = DefaultSizeLimit;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    int m_progressIntervalMs = ProgressIntervalMs;
    int m_redirects = 0;
    QTimer m_stallTimer;
    std::function<qint64(const QString &)> m_freeSpace;
    std::function<qint64()> m_elapsedMs;
};

} // namespace zelta::updater
