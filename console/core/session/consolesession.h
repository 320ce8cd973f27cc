#pragma once

#include "paycell/auth.h"
#include "lockfiles.h"
#include "paycell/paycellclient.h"

#include <QString>

class QLockFile;

// What the console keeps while its window is open: where its files are, the
// client that makes every call to the payment service, and the in-memory
// access token that every authorised request carries.
namespace zelta {

class ConsoleSession
{
public:
    explicit ConsoleSession(const QString &appFolder);

    const QString &appFolder() const { return m_appFolder; }
    const QString &settingsFile() const { return m_settingsFile; }
    paycell::PaycellClient &client() { return m_client; }

    const QString &token() const { return m_token; }
    void setToken(const QString &token) { m_token = token; }

    // BAĞLAN (see paycell::authenticate); a token received becomes the
    // session's token.
    paycell::AuthResult authenticate(const paycell::Credentials &credentials);

    // Takes `lock` (the lock file at `lockPath`) within `timeoutMs`
    // milliseconds (see zelta::takeTurn: Busy when another program still
    // holds it then, Unavailable at once when no lock file can be made). While
    // it waits, the wait is reported like a request's (the client's busy
    // handler) and the thread's events run with user input held back, so that
    // a window repaints and counts the seconds. A lock file left without its
    // owner by a program killed while making it is removed (lockfiles.h).
    Turn lockWithin(QLockFile &lock, const QString &lockPath, int timeoutMs);

private:
    QString m_appFolder;
    QString m_settingsFile;
    paycell::PaycellClient m_client;
    QString m_token;
};

} // namespace zelta
