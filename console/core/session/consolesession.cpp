#include "consolesession.h"

#include "apppaths.h"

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

} // namespace zelta
