#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

namespace zelta::testing {

// The stand-in payment service (paycell-sandbox) as a child process of a
// test, on a free loopback port.
class SandboxProcess
{
public:
    // Starts the service with `arguments` (beside --port 0) and waits for it
    // to name its port; check started().
    explicit SandboxProcess(const QStringList &arguments = {});
    ~SandboxProcess();

    bool started() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString baseAddress() const;

    // The credentials the service accepts by default.
    static constexpr char ApiKey[] = "demo-api-key";
    static constexpr char SecretKey[] = "demo-secret-key";
    static constexpr char MerchantId[] = "demo-merchant";

    // Lines the service printed after its first one ("PAYMENT START …"),
    // read so far.
    QStringList printedLines();

    // Every request the service received so far, in order, as it recorded
    // them: {"method", "path", "query", "headers", "body", "status"}.
    QList<QJsonObject> recorded() const;
    // The recorded requests with this method whose path starts with `prefix`.
    QList<QJsonObject> recorded(const QString &method, const QString &prefix) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QStringList m_lines;
};

} // namespace zelta::testing
