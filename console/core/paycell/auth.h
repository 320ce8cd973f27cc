#pragma once

#include "service.h"

#include <QString>

namespace zelta::paycell {

struct AuthResult
{
    bool attempted = false; // false: a credential was empty, nothing was done
    QString answerBox;      // the answer box text after the attempt
    bool tokenReceived = false;
    QString token;  // "access_token" as text ("" when missing)
    QString expiry; // "expires_in" as text ("" when missing)
};

// BAĞLAN: sends the three credentials for a token. On a status-200 answer
// whose root is an object with a non-empty "access_token", the token and its
// expiry are stored in the client's settings file (the caller keeps the token
// in memory); without one, nothing is stored and the answer box says
// NoTokenText. The body (with the secret key) is never recorded or logged.
AuthResult authenticate(PaycellClient &client, const Credentials &credentials);

inline constexpr char NoConnectionText[] = "İNTERNETİNİZİ KONTROL EDİNİZ";
inline constexpr char NoTokenText[] = "Hata: yetkilendirme cevabında access_token yok";

} // namespace zelta::paycell
