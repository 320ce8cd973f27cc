#include "auth.h"

#include "json/jsonreader.h"
#include "session/consolesession.h"
#include "settings/settings.h"

namespace paycell {

AuthResult authenticate(ConsoleSession &session, const Credentials &credentials)
{
    AuthResult result;
    if (credentials.apiKey.isEmpty() || credentials.secretKey.isEmpty() || credentials.merchantId.isEmpty())
        return result;
    result.attempted = true;

    PaycellClient &client = session.client();
    Request request;
    request.method = "POST";
    request.path = QStringLiteral("/v1/auth");
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QStringLiteral("{\"api_key\": ") + zelta::json::quoted(credentials.apiKey)
                   + QStringLiteral(", \"secret_key\": ") + zelta::json::quoted(credentials.secretKey)
                   + QStringLiteral(", \"merchant_id\": ") + zelta::json::quoted(credentials.merchantId)
                   + QLatin1Char('}');

    const Reply reply = client.send(request);
    const QString noConnection = QString::fromUtf8(NoConnectionText);
    if (!reply.answered) {
        result.answerBox = noConnection;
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
    result.tokenReceived = true;
    result.token = answer.value(u"access_token").text();
    result.expiry = answer.value(u"expires_in").text();
    session.setToken(result.token);

    const zelta::settings::Settings settings(session.settingsFile());
    settings.set(zelta::settings::Key::Token, result.token);
    settings.set(zelta::settings::Key::TokenExpiry, result.expiry);
    return result;
}

} // namespace paycell
