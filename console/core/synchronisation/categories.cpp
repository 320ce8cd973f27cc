#include "categories.h"

#include "json/jsonreader.h"
#include "mirrors.h"
#include "session/consolesession.h"

namespace synchronisation {

CategoryAdd addCategory(ConsoleSession &session, const QString &name)
{
    CategoryAdd result;
    const QString body = QStringLiteral("{\"code\": ") + zelta::json::quoted(name) + QStringLiteral(", \"name\": ")
                         + zelta::json::quoted(name) + QStringLiteral(", \"is_active\": true, \"is_various\": true}");
    const auto answer = session.client().logged({"POST",
                                                 QStringLiteral("/v1/category"),
                                                 {{"Authorization", paycell::PaycellClient::bearer(session.token())},
                                                  {"Content-Type", "application/json"}},
                                                 body},
                                                body, QString::fromUtf8(CategoryConflictText));
    result.answerBox = answer.answerBox;
    if (!answer.reply.ok())
        return result;
    result.added = true;
    result.answerBox = refreshMirror(session, categoriesMirror()).answerBox;
    return result;
}

} // namespace synchronisation
