/*
 * Sends a category add as a logged request whose recorded text is its body; on an ok answer it
 * refreshes the category mirror.
 */
#include "categories.h"

#include "mirrors.h"
#include "paycell/service.h"
#include "session/consolesession.h"

namespace zelta::sync {

CategoryAdd addCategory(ConsoleSession &session, const QString &name)
{
    CategoryAdd result;
    const paycell::Request request = paycell::categoryAddRequest(session.token(), name);
    // The body is recorded as the request text.
    const auto answer = session.client().logged(request, request.body, QString::fromUtf8(CategoryConflictText));
    result.answerBox = answer.answerBox;
    if (!answer.reply.ok())
        return result;
    result.added = true;
    // After an add, the box shows the refresh's answer instead of the add's, and `added` stays
    // true even when the refresh fails.
    result.answerBox = refreshMirror(session, categoriesMirror()).answerBox;
    return result;
}

} // namespace zelta::sync
