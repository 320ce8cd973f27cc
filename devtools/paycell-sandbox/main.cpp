// paycell-sandbox: a development stand-in for the Paycell payment service.
// It answers the console's requests on 127.0.0.1 from an in-memory state,
// for development, the demo and the tests. It is not the live service.

#include "rules.h"
#include "service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaEnum>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace zelta::sandbox;

namespace {

// A line on stdout, flushed at once: tests read these while we run.
void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "paycell-sandbox: %s\n", qPrintable(message));
    std::exit(2);
}

// Gives the upper-case method name that rules and service routes compare against. Any method not
// listed becomes "UNKNOWN", which only a "*" rule can match and which no route serves.
QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Connect:
        return QStringLiteral("CONNECT");
    case QHttpServerRequest::Method::Trace:
        return QStringLiteral("TRACE");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

Incoming readIncoming(const QHttpServerRequest &request)
{
    Incoming in;
    const QUrl url = request.url();
    in.method = methodName(request.method());
    // Split the encoded path first, so an encoded "/" stays inside its segment.
    QStringList encoded = url.path(QUrl::FullyEncoded).split(u'/');
    // The leading "/" yields an empty first piece. It is dropped so "/v1/auth" gives
    // ["v1","auth"], the form of the route patterns. A trailing "/" keeps an empty last segment,
    // so "/v1/pos/" has three segments and matches no route.
    if (!encoded.isEmpty() && encoded.first().isEmpty())
        encoded.removeFirst();
    for (const QString &segment : std::as_const(encoded))
        in.segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    // Rules match this decoded, re-joined path. Here "/v1/pos/status/A%2FB" reads
    // "/v1/pos/status/A/B", while segments still hold "A/B" as one segment.
    in.path = u'/' + in.segments.join(u'/');
    // The query stays fully encoded. readDateRange decodes the items it needs.
    in.query = url.query(QUrl::FullyEncoded);
    in.headers = request.headers();
    in.body = request.body();
    return in;
}

// Whether `status` is a final status Qt's responder writes with its reason
// phrase (for codes it does not know, Qt 6.4 writes no phrase at all).
bool knownStatus(int status)
{
    // valueToKey gives nullptr for numbers the StatusCode enum lacks. So "503" passes, while "299"
    // and any 1xx code are refused.
    const QMetaEnum codes = QMetaEnum::fromType<QHttpServerResponder::StatusCode>();
    return status >= 200 && status <= 599 && codes.valueToKey(status) != nullptr;
}

// A fault rule's value: an HTTP status, or "drop" to close the connection
// without an answer.
bool validFault(const Rule &rule)
{
    // Accepts "drop" or a known final status. Thus "500" and "drop" pass, while "abc", "99" or
    // "DROP" are refused.
    bool isNumber = false;
    const int status = rule.value.toInt(&isNumber);
    return rule.value == QLatin1String("drop") || (isNumber && knownStatus(status));
}

// Appends one JSON line per request to the --record file.
class Recorder
{
public:
    // An empty file name leaves the file closed, and then record does nothing. A file that cannot
    // be opened ends the process through fail.
    explicit Recorder(const QString &fileName)
    {
        if (fileName.isEmpty())
            return;
        m_file.setFileName(fileName);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            fail(QStringLiteral("cannot open %1: %2").arg(fileName, m_file.errorString()));
    }

    void record(const Incoming &in, int status, bool dropped, int connection)
    {
        if (!m_file.isOpen())
            return;
        QJsonObject headers;
        // Repeated header names are folded into one comma-joined string: "Accept: a" and "Accept:
        // b" become "a, b". Names are keys exactly as sent, so two spellings of one name stay
        // separate.
        for (const auto &header : in.headers) {
            const QString name = QString::fromUtf8(header.first);
            const QString value = QString::fromUtf8(header.second);
            const QJsonValue earlier = headers.value(name);
            headers.insert(name, earlier.isString() ? earlier.toString() + QLatin1String(", ") + value : value);
        }
        const QJsonObject line{
            {QStringLiteral("method"), in.method},
            {QStringLiteral("path"), in.path},
            {QStringLiteral("query"), in.query},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("body"), QString::fromUtf8(in.body)},
            {QStringLiteral("status"), status},
            {QStringLiteral("dropped"), dropped},
            {QStringLiteral("connection"), connection},
            {QStringLiteral("ms"), QDateTime::currentMSecsSinceEpoch()},
        };
        // Each request is one compact JSON line. The flush makes the line visible before main
        // sends the answer, because record is called ahead of send and of any delay.
        m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        m_file.flush();
    }

private:
    QFile m_file;
};

// What goes back on the connection: an answer, or nothing at all.
struct Reply
{
    // Its status is 0 when the connection is dropped before any work. After chaos of the third
    // kind it keeps the service's status although drop is set.
    Answer answer;
    bool drop = false;
    bool close = false; // the connection is closed after the answer
};

// Seconds the service's clock is ahead of the machine's (--clock-offset),
// as its Date header tells.
qint64 clockOffsetSeconds = 0;

// The Date header as a web server writes it: "Mon, 14 Dec 2026 05:38:52 GMT".
QByteArray httpDate()
{
    // QLocale::c() keeps day and month names in English whatever the machine's locale is. With
    // --clock-offset 3600 the header reads one hour later than UTC now.
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(clockOffsetSeconds);
    return QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// Writes the reply as JSON with a Date header, or aborts the socket for a drop.
void send(QHttpServerResponder &responder, const Reply &reply)
{
    QTcpSocket *socket = responder.socket();
    if (reply.drop) {
        // abort closes the socket at once and discards anything buffered, so the client sees the
        // connection end with no answer at all.
        socket->abort();
        return;
    }
    const auto status = QHttpServerResponder::StatusCode(reply.answer.status);
    // "Connection: close" is only sent when the connection is then closed, so the header always
    // matches what happens.
    if (reply.close)
        responder.write(reply.answer.body,
                        {{"Content-Type", "application/json"}, {"Date", httpDate()}, {"Connection", "close"}}, status);
    else
        responder.write(reply.answer.body, {{"Content-Type", "application/json"}, {"Date", httpDate()}}, status);
    // disconnectFromHost waits until the pending bytes are written before it closes, unlike the
    // abort used for drops.
    if (reply.close)
        socket->disconnectFromHost(); // after what was written
}

// Numbers each connection the HTTP server serves and notes whether its
// request spoke HTTP/1.0, which Qt's request does not tell, before Qt's
// server reads it: an answer then closes what the client asked to close.
void watchConnection(QTcpSocket *socket)
{
    // The numbers are shared by plain and TLS connections and start at 1 in the order connections
    // are accepted. Recorder reads them from the "connection" property.
    static int connections = 0;
    socket->setProperty("connection", ++connections);
    // The slot is connected before the HTTP server takes the socket, so it runs before the server
    // reads. peek leaves the bytes for the server.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        const QByteArray head = socket->peek(8192);
        // Takes the first line up to "\n"; trimmed drops the "\r". Without any "\n", left(-1)
        // keeps the whole peeked text.
        const QByteArray line = head.left(head.indexOf('\n')).trimmed();
        // A request line must start with an upper-case word and end in a version. "GET /v1/pos
        // HTTP/1.0" sets http10 to true, while a body chunk at the head of the buffer leaves the
        // property unchanged.
        if (line.contains(' ') && line.startsWith(line.left(line.indexOf(' ')).toUpper())
            && (line.endsWith("HTTP/1.0") || line.endsWith("HTTP/1.1")))
            socket->setProperty("http10", line.endsWith("HTTP/1.0"));
    });
}

// Whether the answer to `request`, which came on `socket`, closes the
// connection: the client asked (Connection: close), or spoke HTTP/1.0
// without asking to keep it.
bool closesAfter(const QHttpServerRequest &request, const QTcpSocket *socket)
{
    // The header is compared in lower case, so "Keep-Alive, Close" counts as asking to close.
    const QByteArray connection = request.value("Connection").toLower();
    if (connection.contains("close"))
        return true;
    // An HTTP/1.0 request closes the connection after the answer unless it asked for keep-alive.
    // Sockets never seen as HTTP/1.0 keep the connection.
    return socket->property("http10").toBool() && !connection.contains("keep-alive");
}

// Lets watchConnection see each plain socket before the HTTP server gets it through the
// pending-connection queue.
class PlainListener : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket is parented to the listener. If the descriptor cannot be taken, the socket is
        // deleted and the connection is ignored.
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        watchConnection(socket);
        addPendingConnection(socket);
    }
};

// A TLS listener serving `certificateFile` with `keyFile`, offering TLS up
// to `highest` ("1.2" or "1.3") and session tickets.
std::unique_ptr<QTcpServer> tlsListener(const QString &certificateFile, const QString &keyFile, const QString &highest)
{
    QFile certificate(certificateFile);
    QFile key(keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1 or %2").arg(certificateFile, keyFile));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Every PEM certificate in the file is read, in file order, and used as the local chain.
    const QList<QSslCertificate> chain = QSslCertificate::fromDevice(&certificate, QSsl::Pem);
    if (chain.isEmpty())
        fail(QStringLiteral("no certificate in %1").arg(certificateFile));
    configuration.setLocalCertificateChain(chain);
    // Tries the key as EC first, then rewinds the file, because the first attempt has read it, and
    // tries RSA. A key of any other type ends the process.
    QSslKey privateKey(&key, QSsl::Ec, QSsl::Pem);
    if (privateKey.isNull()) {
        key.seek(0);
        privateKey = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    }
    if (privateKey.isNull())
        fail(QStringLiteral("no private key in %1").arg(keyFile));
    configuration.setPrivateKey(privateKey);
    // Clients are not asked for a certificate, and none is checked.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // "1.2" sets the protocol to TLS 1.2. "1.3" keeps the default configuration's protocol, and
    // any other text ends the process.
    if (highest == QLatin1String("1.2"))
        configuration.setProtocol(QSsl::TlsV1_2);
    else if (highest != QLatin1String("1.3"))
        fail(QStringLiteral("--tls-max wants 1.2 or 1.3, got \"%1\"").arg(highest));
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(configuration);
    // The signal carries the new TLS socket before its handshake, so the HTTP/1.0 peek is
    // connected before any request arrives. It then sees the decrypted bytes.
    QObject::connect(server.get(), &QSslServer::startedEncryptionHandshake, server.get(), &watchConnection);
    return server;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("paycell-sandbox"));
#ifdef SIGPIPE
    // With SIGPIPE ignored, a write to a stdout pipe whose reader has gone returns an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN); // a reader of stdout may go away first
#endif

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Development stand-in for the Paycell payment service: NOT the live service.\n"
                       "Answers the Paycell REST API on 127.0.0.1 from an in-memory state, for\n"
                       "development, the demo and the tests. Nothing it answers is a real payment.\n"
                       "\n"
                       "The first line on stdout names the port:\n"
                       "  paycell-sandbox (development stand-in, not the live service) listening on "
                       "http://127.0.0.1:PORT\n"
                       "(https with --tls-cert and --tls-key), then one line per payment start:\n"
                       "  PAYMENT START <order code> <method> <amount> on <serial_no>\n"
                       "\n"
                       "--chaos RATE (with --chaos-seed N) answers a random share of the requests\n"
                       "(all but POST /v1/auth) badly, in three ways alike often: 503 before any\n"
                       "work, the connection dropped before any work, or the work done and its\n"
                       "answer lost (the connection dropped afterwards). The record marks each.\n"
                       "\n"
                       "Rules (--fail, --fault-file, --delay) read \"METHOD PATH=VALUE\": METHOD is an\n"
                       "HTTP method or *, PATH a wildcard pattern for the whole percent-decoded path\n"
                       "without the query (* spans any characters including /, ? is one character).\n"
                       "The first matching rule wins; --fail rules come before the fault file's.\n"
                       "A fault VALUE is an HTTP status (answered with {\"error\":...}) or \"drop\"\n"
                       "(the connection is closed without an answer). Faults apply before the\n"
                       "token check."));
    parser.addHelpOption();

    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."), QStringLiteral("N"),
                                        QStringLiteral("0"));
    const QCommandLineOption apiKeyOption(QStringLiteral("api-key"), QStringLiteral("Accepted api_key."),
                                          QStringLiteral("K"), QStringLiteral("demo-api-key"));
    const QCommandLineOption secretKeyOption(QStringLiteral("secret-key"), QStringLiteral("Accepted secret_key."),
                                             QStringLiteral("S"), QStringLiteral("demo-secret-key"));
    const QCommandLineOption merchantOption(QStringLiteral("merchant-id"), QStringLiteral("Accepted merchant_id."),
                                            QStringLiteral("M"), QStringLiteral("demo-merchant"));
    const QCommandLineOption tokenDaysOption(
        QStringLiteral("token-days"), QStringLiteral("Token validity in days, for expires_in (may be 0 or negative)."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption failOption(
        QStringLiteral("fail"), QStringLiteral("Answer matching requests with STATUS, or drop them (repeatable)."),
        QStringLiteral("METHOD PATH=STATUS"));
    const QCommandLineOption faultFileOption(
        QStringLiteral("fault-file"),
        QStringLiteral("Fault rules, one a line ('#' comments), re-read on every request "
                       "while the file exists."),
        QStringLiteral("FILE"));
    const QCommandLineOption delayOption(
        QStringLiteral("delay"), QStringLiteral("Answer matching requests only after MILLISECONDS (repeatable)."),
        QStringLiteral("METHOD PATH=MILLISECONDS"));
    const QCommandLineOption productsOption(QStringLiteral("products"),
                                            QStringLiteral("Number of products in the catalogue."), QStringLiteral("N"),
                                            QStringLiteral("8"));
    const QCommandLineOption recordOption(
        QStringLiteral("record"),
        QStringLiteral("Append one JSON line per request: method, path, query, headers, body, "
                       "status (0 for a dropped connection), the connection's number and the time "
                       "(ms since the epoch)."),
        QStringLiteral("FILE"));
    const QCommandLineOption chaosOption(QStringLiteral("chaos"),
                                         QStringLiteral("Share of requests answered badly (0 to 1)."),
                                         QStringLiteral("RATE"), QStringLiteral("0"));
    const QCommandLineOption chaosSeedOption(QStringLiteral("chaos-seed"),
                                             QStringLiteral("Seed of --chaos, so a run can be replayed."),
                                             QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption tlsCertOption(QStringLiteral("tls-cert"),
                                           QStringLiteral("Serve HTTPS with this certificate (PEM, with its chain)."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption tlsKeyOption(
        QStringLiteral("tls-key"), QStringLiteral("The private key of --tls-cert (PEM)."), QStringLiteral("FILE"));
    const QCommandLineOption tlsMaxOption(QStringLiteral("tls-max"),
                                          QStringLiteral("The highest TLS version offered: 1.2 or 1.3."),
                                          QStringLiteral("VERSION"), QStringLiteral("1.3"));
    const QCommandLineOption clockOffsetOption(
        QStringLiteral("clock-offset"),
        QStringLiteral("Seconds the service's clock (its Date header) is ahead of the machine's; negative: behind."),
        QStringLiteral("SECONDS"), QStringLiteral("0"));
    parser.addOptions({portOption, apiKeyOption, secretKeyOption, merchantOption, tokenDaysOption, failOption,
                       faultFileOption, delayOption, productsOption, recordOption, chaosOption, chaosSeedOption,
                       tlsCertOption, tlsKeyOption, tlsMaxOption, clockOffsetOption});
    // process handles --help and unknown options itself and exits. Positional arguments are
    // refused here.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    // Reads an integer option within [low, high] and ends the process otherwise. For example
    // "--port 70000" fails with "--port wants a number from 0 to 65535".
    auto number = [&](const QCommandLineOption &option, int low, int high) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < low || value > high)
            fail(QStringLiteral("--%1 wants a number from %2 to %3, got \"%4\"")
                     .arg(option.names().first())
                     .arg(low)
                     .arg(high)
                     .arg(parser.value(option)));
        return value;
    };
    // Parses every occurrence of a repeatable option in command-line order. The first bad one ends
    // the process, and that order is the order in which findRule tries them.
    auto rules = [&](const QCommandLineOption &option) {
        QList<Rule> list;
        for (const QString &text : parser.values(option)) {
            Rule rule;
            QString error;
            if (!parseRule(text, &rule, &error))
                fail(QStringLiteral("--%1: %2").arg(option.names().first(), error));
            list.append(rule);
        }
        return list;
    };

    Service::Options options;
    options.apiKey = parser.value(apiKeyOption);
    options.secretKey = parser.value(secretKeyOption);
    options.merchantId = parser.value(merchantOption);
    options.tokenDays = number(tokenDaysOption, -36500, 36500);
    options.productCount = number(productsOption, 0, 1000000);
    const int port = number(portOption, 0, 65535);
    // The offset is limited to plus or minus 864000 seconds, which is ten days.
    clockOffsetSeconds = number(clockOffsetOption, -864000, 864000);

    // --fail rules are checked once at start and fatal when bad. Fault-file rules are checked per
    // request, and a bad one is only reported.
    const QList<Rule> failRules = rules(failOption);
    for (const Rule &rule : failRules) {
        if (!validFault(rule))
            fail(QStringLiteral("--fail: \"%1\" is neither a known HTTP status nor \"drop\"").arg(rule.value));
    }
    const QList<Rule> delayRules = rules(delayOption);
    for (const Rule &rule : delayRules) {
        bool ok = false;
        // A delay must be a whole number of milliseconds, 0 or more. A delay of 0 means the answer
        // is sent at once.
        if (rule.value.toInt(&ok) < 0 || !ok)
            fail(QStringLiteral("--delay: \"%1\" is not a number of milliseconds").arg(rule.value));
    }
    const QString faultFile = parser.value(faultFileOption);
    bool chaosOk = false;
    const double chaosRate = parser.value(chaosOption).toDouble(&chaosOk);
    if (!chaosOk || chaosRate < 0 || chaosRate > 1)
        fail(QStringLiteral("--chaos wants a share from 0 to 1, got \"%1\"").arg(parser.value(chaosOption)));
    // The seed fixes the sequence of chaos draws. Replaying a run therefore needs the same
    // sequence of requests that are open to chaos, since only those draw numbers.
    QRandomGenerator chaos(quint32(number(chaosSeedOption, 0, 2147483647)));
    // Built before the server, so a bad --record path fails before anything listens.
    Recorder recorder(parser.value(recordOption));

    Service service(options);
    // The amount and method are printed in the textual form that startPayment passes on, with "-"
    // for values that are missing or empty.
    service.onPaymentStart = [](const QString &orderCode, const QString &method, const QString &amount,
                                const QString &serialNo) {
        say(QStringLiteral("PAYMENT START %1 %2 %3 on %4").arg(orderCode, method, amount, serialNo));
    };

    QHttpServer server;
    // No routes: every request reaches this handler, so faults, the token
    // check, recording and delays work the same for every path.
    server.setMissingHandler([&](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        const Incoming in = readIncoming(request);

        // The list is rebuilt for each request: --fail rules first, then the file's rules. A rule
        // edited, added or deleted in the file takes effect on the next request.
        QList<Rule> faults = failRules;
        if (!faultFile.isEmpty() && QFile::exists(faultFile)) {
            for (const Rule &rule : readRuleFile(faultFile)) {
                if (validFault(rule))
                    faults.append(rule);
                else
                    std::fprintf(stderr,
                                 "paycell-sandbox: %s: \"%s\" is neither a known HTTP "
                                 "status nor \"drop\"\n",
                                 qPrintable(faultFile), qPrintable(rule.value));
            }
        }

        Reply reply;
        // POST /v1/auth is never hit by chaos, so getting a token cannot fail at random. Fault
        // rules can still hit it.
        const bool authentication = in.method == QLatin1String("POST") && in.path == QLatin1String("/v1/auth");
        // Only eligible requests draw. A hit picks 1, 2 or 3 with equal chance: at a rate of 0.3,
        // about 10% of requests get each kind.
        const int chaotic =
            chaosRate > 0 && !authentication && chaos.generateDouble() < chaosRate ? int(chaos.bounded(3)) + 1 : 0;
        // Chaos comes before the fault rules. Kinds 1 and 2 never reach the service, so its state
        // is unchanged. Kind 3 changes the state but loses the answer.
        if (chaotic == 1) {
            reply.answer = errorAnswer(503, QStringLiteral("injected at random"));
        } else if (chaotic == 2) {
            reply.drop = true;
            reply.answer.status = 0;
        } else if (chaotic == 3) {
            reply.answer = service.handle(in); // done, but the answer is lost
            reply.drop = true;
        } else if (const Rule *fault = findRule(faults, in.method, in.path)) {
            if (fault->value == QLatin1String("drop")) {
                reply.drop = true;
                reply.answer.status = 0;
            } else {
                // The value was checked by validFault, so it is a known status. The body reads,
                // for example, "injected fault 503 for * /v1/pos*".
                const int status = fault->value.toInt();
                reply.answer = errorAnswer(
                    status,
                    QStringLiteral("injected fault %1 for %2 %3").arg(status).arg(fault->method, fault->pattern));
            }
        } else {
            // The service does its own token check, so faults and chaos act before a token is
            // needed.
            reply.answer = service.handle(in);
        }
        // Each request is recorded before any delay, with status 0 for drops of the first two
        // kinds. The connection number comes from watchConnection.
        recorder.record(in, reply.answer.status, reply.drop, responder.socket()->property("connection").toInt());
        // Decided now, while the request and the socket are still at hand, before the responder
        // may be moved.
        reply.close = closesAfter(request, responder.socket());

        // A delay applies to every outcome, including faults and drops: a delayed drop closes the
        // connection only after the wait.
        const Rule *delay = findRule(delayRules, in.method, in.path);
        const int milliseconds = delay ? delay->value.toInt() : 0;
        if (milliseconds <= 0) {
            send(responder, reply);
            return;
        }
        // Keep the responder until the timer fires; the client may have
        // given up and closed the connection by then.
        auto later = std::make_shared<QHttpServerResponder>(std::move(responder));
        // QPointer becomes null if the socket is deleted during the wait.
        QPointer<QTcpSocket> socket = later->socket();
        QTimer::singleShot(milliseconds, &app, [later, socket, reply] {
            // If the client has gone, the reply is discarded. Its record line was written already.
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                send(*later, reply);
        });
    });

    // TLS depends only on --tls-cert. With no --tls-key, the empty key file name fails to open and
    // the process ends.
    const bool tls = parser.isSet(tlsCertOption);
    std::unique_ptr<QTcpServer> listener =
        tls ? tlsListener(parser.value(tlsCertOption), parser.value(tlsKeyOption), parser.value(tlsMaxOption))
            : std::make_unique<PlainListener>();
    if (!listener->listen(QHostAddress::LocalHost, quint16(port)))
        fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
    // The listener is parented to the server before the unique_ptr lets go of it, so the server's
    // object tree deletes it.
    listener->setParent(&server); // the HTTP server owns what it serves
    QTcpServer *serving = listener.release();
    server.bind(serving);
    // serverPort is the real port even when 0 was asked for. This first stdout line is the one
    // that tests read to find the port.
    say(QStringLiteral("paycell-sandbox (development stand-in, not the live service) listening on "
                       "%1://127.0.0.1:%2")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(serving->serverPort()));
    return app.exec();
}
