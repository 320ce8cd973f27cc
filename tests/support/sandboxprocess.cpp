/*
 * Starts the paycell-sandbox program from the application folder as a child process, reads its
 * first printed line to learn its port, and later reads back its other printed lines and the
 * requests it recorded into a file in its own temporary folder. started() is true only when that
 * first line could be parsed.
 */
#include "sandboxprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

namespace zelta::testing {

SandboxProcess::SandboxProcess(const QStringList &arguments)
{
    // Standard error goes straight to the test's own output, so standard output carries only the
    // lines read here.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(ZELTA_APP_DIR "/paycell-sandbox"),
                    QStringList{"--port", "0", "--record", m_dir.filePath("record.jsonl")} + arguments);
    // If the program never starts, m_port stays 0 and started() is false.
    if (!m_process.waitForStarted(10000))
        return;
    // The loop waits up to 15 s in 500 ms steps for one whole line.
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && !m_process.canReadLine())
        m_process.waitForReadyRead(500);
    const QString first = QString::fromUtf8(m_process.readLine()).trimmed();
    const qsizetype colon = first.lastIndexOf(QLatin1Char(':'));
    if (first.contains(QLatin1String("listening on")) && colon > 0)
        m_port = quint16(first.mid(colon + 1).toUInt());
}

SandboxProcess::~SandboxProcess()
{
    // Killing first, then waiting, keeps the service from outliving the test.
    m_process.kill();
    m_process.waitForFinished(5000);
}

QString SandboxProcess::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QStringList SandboxProcess::printedLines()
{
    // The short wait picks up lines printed just before the call; m_lines accumulates, so each
    // call returns every line read so far.
    m_process.waitForReadyRead(100);
    while (m_process.canReadLine())
        m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
    return m_lines;
}

QList<QJsonObject> SandboxProcess::recorded() const
{
    QList<QJsonObject> requests;
    QFile f(m_dir.filePath("record.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Blank lines, such as the one after the final newline, are skipped; a line that is not
        // valid JSON gives an empty object.
        if (!line.trimmed().isEmpty())
            requests << QJsonDocument::fromJson(line).object();
    }
    return requests;
}

QList<QJsonObject> SandboxProcess::recorded(const QString &method, const QString &prefix) const
{
    QList<QJsonObject> matching;
    for (const QJsonObject &r : recorded()) {
        // The path is matched by prefix, so "/v1" matches "/v1/auth".
        if (r.value("method").toString() == method && r.value("path").toString().startsWith(prefix))
            matching << r;
    }
    return matching;
}

} // namespace zelta::testing
