/*
 * Holds one console window's folder paths, its PaycellClient and the token in memory, and waits
 * for a lock file shared with other consoles. The constructor points the client at the settings
 * file and at a TLS session file beside the store. lockWithin polls the lock in short pauses and
 * reports the wait through the client's busy handler.
 */
#include "consolesession.h"

#include "apppaths.h"
#include "lockfiles.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLockFile>
#include <QTimer>

#include <algorithm>

namespace zelta {

ConsoleSession::ConsoleSession(const QString &appFolder)
    : m_appFolder(appFolder)
    , m_settingsFile(settingsFilePath(appFolder))
    , m_client(m_settingsFile)
{
    // The TLS session beside the store, so that the next run resumes it.
    m_client.setSessionFile(storeFilePath(appFolder) + QStringLiteral(".tlsoturum"));
}

paycell::AuthResult ConsoleSession::authenticate(const paycell::Credentials &credentials)
{
    paycell::AuthResult result = paycell::authenticate(m_client, credentials);
    if (result.tokenReceived)
        m_token = result.token;
    return result;
}

Turn ConsoleSession::lockWithin(QLockFile &lock, const QString &lockPath, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 unmakeableSince = -1;
    Turn turn = tryTurn(lock, unmakeableSince, clock.elapsed());
    if (turn != Turn::Busy)
        return turn;
    // The wait is reported only when the first try found the lock busy, so a turn taken at once
    // shows nothing.
    m_client.reportBusy(true, QStringLiteral("BAŞKA KONSOLUN GÖNDERİMİ"));
    while (turn == Turn::Busy && clock.elapsed() < timeoutMs) {
        removeOwnerlessLock(lockPath);
        QEventLoop pause;
        // Each pause lasts UnavailableAfterMs or the time left, whichever is less, so the loop
        // never runs past timeoutMs by a whole pause.
        QTimer::singleShot(int(std::min<qint64>(UnavailableAfterMs, timeoutMs - clock.elapsed())), &pause,
                           &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
        turn = tryTurn(lock, unmakeableSince, clock.elapsed());
    }
    // The end of the wait is reported whatever the outcome, Busy or Unavailable included.
    m_client.reportBusy(false);
    return turn;
}

} // namespace zelta
