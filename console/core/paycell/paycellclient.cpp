#include "paycellclient.h"

#include "settings/ayarmodul.h"
#include "settings/settingkeys.h"

#include "httptransport.h"

#include <QUrl>

namespace paycell {
namespace {

QString setting(const QString &file, const char *key)
{
    return ayarmodul::readSetting(QLatin1String(settingkeys::Section), QLatin1String(key), file);
}

void writeKey(const QString &file, const char *key, const QString &value)
{
    ayarmodul::writeSetting(QLatin1String(settingkeys::Section), QLatin1String(key), value, file);
}

QString failureCause(const http::Result &r)
{
    QString cause;
    switch (r.failure) {
    case http::Result::Failure::Refused:
        cause = QStringLiteral("sunucu bağlantıyı reddetti");
        break;
    case http::Result::Failure::HostNotFound:
        cause = QStringLiteral("sunucu adı çözülemedi");
        break;
    case http::Result::Failure::TimedOut:
        cause = QStringLiteral("zaman aşımı");
        break;
    case http::Result::Failure::Tls:
        cause = QStringLiteral("güvenli bağlantı kurulamadı");
        break;
    case http::Result::Failure::Closed:
        cause = QStringLiteral("sunucu bağlantıyı kapattı");
        break;
    default:
        cause = QStringLiteral("bağlantı hatası");
        break;
    }
    QString detail = r.failureText;
    detail.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return cause + QStringLiteral(" (") + detail + QLatin1Char(')');
}

} // namespace

QString Reply::errorLine() const
{
    if (!answered)
        return QStringLiteral("Hata: cevap alınamadı - ") + failure;
    return QStringLiteral("Hata Kodu: ") + QString::number(status) + QStringLiteral(" - ") + reason;
}

QString Reply::resultText() const
{
    return ok() ? body : errorLine();
}

PaycellClient::PaycellClient(QString settingsFile)
    : m_settingsFile(std::move(settingsFile))
{
    const QString configured = setting(m_settingsFile, BaseAddressKey).trimmed();
    m_baseAddress = configured.isEmpty() ? QString::fromLatin1(LiveBaseAddress) : configured;
    while (m_baseAddress.endsWith(QLatin1Char('/')))
        m_baseAddress.chop(1);
    bool ok = false;
    const int seconds = setting(m_settingsFile, "Paycell_zamanasimi").trimmed().toInt(&ok);
    m_timeoutMs = (ok && seconds > 0 ? seconds : DefaultTimeoutSeconds) * 1000;
}

PaycellClient::~PaycellClient() = default;

QByteArray PaycellClient::bearer(const QString &token, bool trimmed)
{
    return QByteArrayLiteral("Bearer ") + (trimmed ? token.trimmed() : token).toUtf8();
}

Reply PaycellClient::send(const Request &request)
{
    Reply result;
    result.url = m_baseAddress + request.path;

    QList<QPair<QByteArray, QByteArray>> headers;
    for (const Header &h : request.headers)
        headers.append({h.name, h.value});
    const QByteArray body = request.body ? request.body->toUtf8() : QByteArray();

    if (m_busy)
        m_busy(true);
    const http::Result answer = http::exchange(request.method, QUrl(result.url, QUrl::TolerantMode), headers,
                                               request.body ? &body : nullptr, m_timeoutMs);
    if (m_busy)
        m_busy(false);

    if (answer.answered) {
        result.answered = true;
        result.status = answer.status;
        result.reason = QString::fromUtf8(answer.reason);
        result.body = QString::fromUtf8(answer.body);
    } else {
        result.failure = failureCause(answer);
    }
    return result;
}

void PaycellClient::recordStatus(const Reply &reply)
{
    writeKey(m_settingsFile, settingkeys::LastStatus, reply.answered ? QString::number(reply.status) : QStringLiteral("0"));
    writeKey(m_settingsFile, settingkeys::LastStatusText, reply.answered ? reply.reason : reply.failure);
    writeKey(m_settingsFile, settingkeys::LastUrl, reply.url);
}

void PaycellClient::recordRequestText(const QString &text)
{
    writeKey(m_settingsFile, settingkeys::LastPostData, text);
}

void PaycellClient::recordAnswer(const QString &text)
{
    writeKey(m_settingsFile, settingkeys::LastAnswer, text);
}

PaycellClient::Logged PaycellClient::logged(const Request &request, const std::optional<QString> &requestText,
                                            const std::optional<QString> &refusalText)
{
    Logged out;
    out.reply = send(request);
    recordStatus(out.reply);
    if (requestText)
        recordRequestText(*requestText);
    if (out.reply.ok())
        out.answerBox = out.reply.body;
    else
        out.answerBox = refusalText && out.reply.answered ? *refusalText : out.reply.errorLine();
    recordAnswer(out.answerBox);
    return out;
}

PaycellClient::Logged PaycellClient::verbose(const Request &request)
{
    Logged out;
    out.reply = send(request);
    if (out.reply.ok()) {
        out.answerBox = out.reply.body;
    } else {
        const QLatin1String crlf("\r\n");
        out.answerBox = out.reply.url + crlf;
        out.answerBox += QStringLiteral(" ") + QStringLiteral(" ") + out.reply.errorLine() + crlf;
        out.answerBox += QStringLiteral(" ") + out.reply.body + crlf;
    }
    return out;
}

} // namespace paycell
