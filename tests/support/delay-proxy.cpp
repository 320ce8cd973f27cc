// delay-proxy: a TCP proxy on 127.0.0.1 that delays what passes as a line of
// the given round-trip time would, for the latency bench.
//
//   delay-proxy --target PORT --rtt MILLISECONDS [--silent]
//
// Every byte takes half the round trip each way, and a connection's first
// bytes to the target wait a whole round trip more, as the TCP handshake
// would have made the client wait before sending them. With --silent it
// accepts connections and never answers (a service that hangs). It writes
// "delay-proxy listening on PORT" first, then "CONNECTION N" for each
// connection it accepts.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <deque>

namespace {

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One direction of a connection: bytes read from `from` are written to `to`
// once their time has come, in order.
class Lane : public QObject
{
public:
    Lane(QTcpSocket *from, QTcpSocket *to, int delayMs, qint64 notBeforeMs, const QElapsedTimer &clock, QObject *parent)
        : QObject(parent)
        , m_from(from)
        , m_to(to)
        , m_delayMs(delayMs)
        , m_notBeforeMs(notBeforeMs)
        , m_clock(clock)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Lane::release);
        connect(from, &QTcpSocket::readyRead, this, &Lane::take);
        connect(to, &QTcpSocket::connected, this, &Lane::release);
    }

    // Called when `from` has closed: what is queued still goes, then `to`
    // closes.
    void fromClosed()
    {
        take();
        m_closing = true;
        if (m_queue.empty())
            closeTo();
    }

private:
    struct Held
    {
        qint64 dueMs;
        QByteArray bytes;
    };

    void take()
    {
        const QByteArray bytes = m_from->readAll();
        if (bytes.isEmpty())
            return;
        m_queue.push_back({qMax(m_clock.elapsed() + m_delayMs, m_notBeforeMs), bytes});
        if (!m_timer.isActive())
            schedule();
    }

    void schedule()
    {
        if (m_queue.empty())
            return;
        m_timer.start(int(qMax<qint64>(0, m_queue.front().dueMs - m_clock.elapsed())));
    }

    void release()
    {
        while (!m_queue.empty() && m_queue.front().dueMs <= m_clock.elapsed()) {
            if (!m_to || m_to->state() == QAbstractSocket::UnconnectedState) {
                m_queue.clear();
                break;
            }
            if (m_to->state() != QAbstractSocket::ConnectedState)
                return; // again once connected
            m_to->write(m_queue.front().bytes);
            m_queue.pop_front();
        }
        if (m_queue.empty() && m_closing)
            closeTo();
        schedule();
    }

    void closeTo()
    {
        if (m_to)
            m_to->disconnectFromHost();
    }

    QPointer<QTcpSocket> m_from;
    QPointer<QTcpSocket> m_to;
    int m_delayMs;
    qint64 m_notBeforeMs;
    const QElapsedTimer &m_clock;
    QTimer m_timer;
    std::deque<Held> m_queue;
    bool m_closing = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A delaying TCP proxy on 127.0.0.1 for the latency bench."));
    parser.addHelpOption();
    const QCommandLineOption targetOption(QStringLiteral("target"), QStringLiteral("Port on 127.0.0.1 to forward to."),
                                          QStringLiteral("PORT"));
    const QCommandLineOption rttOption(QStringLiteral("rtt"), QStringLiteral("Round-trip time in milliseconds."),
                                       QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Accept connections and never answer."));
    parser.addOptions({targetOption, rttOption, silentOption});
    parser.process(app);
    const int rtt = parser.value(rttOption).toInt();
    const quint16 target = quint16(parser.value(targetOption).toUInt());
    const bool silent = parser.isSet(silentOption);
    if ((!silent && target == 0) || rtt < 0) {
        std::fprintf(stderr, "delay-proxy: --target PORT and --rtt MS (0 or more) are needed\n");
        return 2;
    }

    QElapsedTimer clock;
    clock.start();
    QTcpServer server;
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            say("CONNECTION " + QByteArray::number(++connections));
            client->setParent(&server);
            if (silent) {
                QObject::connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                continue;
            }
            auto *upstream = new QTcpSocket(client);
            upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // The client could send only after the handshake's round trip.
            auto *out = new Lane(client, upstream, rtt / 2, clock.elapsed() + rtt + rtt / 2, clock, client);
            auto *back = new Lane(upstream, client, rtt / 2, 0, clock, client);
            QObject::connect(client, &QTcpSocket::disconnected, out, [out] { out->fromClosed(); });
            QObject::connect(upstream, &QTcpSocket::disconnected, back, [back] { back->fromClosed(); });
            QObject::connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
                if (upstream->state() == QAbstractSocket::UnconnectedState)
                    client->deleteLater();
            });
            upstream->connectToHost(QHostAddress::LocalHost, target);
        }
    });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "delay-proxy: cannot listen\n");
        return 2;
    }
    say("delay-proxy listening on " + QByteArray::number(server.serverPort()));
    return app.exec();
}
