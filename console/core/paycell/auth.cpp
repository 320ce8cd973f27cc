#include "auth.h"

#include "log/log.h"

#include "json/jsonreader.h"
#include "paycellclient.h"

namespace zelta::paycell {

AuthResult authenticate(PaycellClient &client, const Credentials &credentials)
{
    AuthResult result;
    if (credentials.apiKey.isEmpty() || credentials.secretKey.isEmpty() || credentials.merchantId.isEmpty())
        return result;
    result.attempted = true;

    const Reply reply = client.send(authenticationRequest(credentials));
    const QString noConnection = QString::fromUtf8(NoConnectionText);
    if (!reply.answered) {
        // A failure with a line of its own (an answer too long) is shown as
        // such; every other one means the service could not be reached.
        result.answerBox = reply.failureLine.isEmpty() ? noConnection : reply.failureLine;
        client.recordAnswer(result.answerBox);
        return result;
    }
    client.recordStatus(reply);
    if (reply.status != 200) {
        result.answerBox = QStringLiteral("HATA KODU") + QString::number(reply.status);
        client.recordAnswer(result.answerBox);
        return result;
    }
    result.answerBox = reply.body;
    client.recordAnswer(result.answerBox);

    const zelta::json::Value root = zelta::json::readDocument(reply.body).value;
    if (!root.isObject()) {
        result.answerBox = noConnection;
        client.recordAnswer(result.answerBox);
        return result;
    }
    const zelta::json::Object answer = root.toObject();
    const QString token = answer.value(u"access_token").text();
    if (token.isEmpty()) {
        // Without a token the working one (and its expiry) stays, in memory
        // and in the settings file: storing an empty one would end every
        // later request in a refusal until the next renewal.
        result.answerBox = QString::fromUtf8(NoTokenText);
        client.recordAnswer(result.answerBox);
        return result;
    }
    result.tokenReceived = true;
    result.token = token;
    result.expiry = answer.value(u"expires_in").text();

    // Kept in memory for this run whatever happens; stored for the next ones.
    if (const Status stored = client.recordToken(result.token, result.expiry); !stored) {
        zelta::log::error(QStringLiteral("erişim anahtarı ayar dosyasına yazılamadı: ") + stored.error());
        result.answerBox += QStringLiteral("\r\nHata: erişim anahtarı ayar dosyasına yazılamadı");
    }
    return result;
}

} // namespace zelta::paycell
