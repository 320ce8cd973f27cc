#include "consolesession.h"

#include "apppaths.h"

ConsoleSession::ConsoleSession(const QString &appFolder)
    : m_appFolder(appFolder)
    , m_settingsFile(zelta::settingsFilePath(appFolder))
    , m_client(m_settingsFile)
{
}
