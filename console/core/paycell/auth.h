#pragma once

#include <QString>

class ConsoleSession;

namespace paycell {

struct Credentials
{
    QString apiKey;
    QString secretKey;
    QString merchantId;
};

struct AuthResult
{
    bool attempted = false;   // false: a credential was empty, nothing was done
    QString answerBox;        // the answer box text after the attempt
    bool tokenReceived = false;
    QString token;            // "access_token" as text ("" when missing)
    QString expiry;           // "expires_in" as text ("" when missing)
};

// BAĞLAN: posts the three credentials to /v1/auth. On a status-200 answer
// whose root is an object, the token and its expiry are stored in the
// settings file and become the session's in-memory token. The credentials go
// into the body as escaped JSON strings; the body (with the secret key) is
// never recorded or logged.
AuthResult authenticate(ConsoleSession &session, const Credentials &credentials);

inline constexpr char NoConnectionText[] = "İNTERNETİNİZİ KONTROL EDİNİZ";

} // namespace paycell
