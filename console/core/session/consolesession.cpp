#include "consolesession.h"

#include "apppaths.h"
#include "lockfiles.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLockFile>
#include <QTimer>

#include <algorithm>

namespace zelta {

ConsoleSession::ConsoleSession(const QString &appFolder)
    : m_appFolder(appFolder)
    , m_settingsFile(settingsFilePath(appFolder))
    , m_client(m_settingsFile)
{}

paycell::AuthResult ConsoleSession::authenticate(const paycell::Credentials &credentials)
{
    paycell::AuthResult result = paycell::authenticate(m_client, credentials);
    if (result.tokenReceived)
        m_token = result.token;
    return result;
}

bool ConsoleSession::lockWithin(QLockFile &lock, const QString &lockPath, int timeoutMs)
{
    if (lock.tryLock(0))
        return true;
    m_client.reportBusy(true);
    const QDeadlineTimer deadline(timeoutMs);
    bool locked = false;
    while (!(locked = lock.tryLock(0)) && !deadline.hasExpired()) {
        removeOwnerlessLock(lockPath);
        QEventLoop pause;
        QTimer::singleShot(std::min<qint64>(100, deadline.remainingTime()), &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_client.reportBusy(false);
    return locked;
}

} // namespace zelta
