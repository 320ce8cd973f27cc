#pragma once

#include <QString>

namespace zelta {
class ConsoleSession;
}

namespace zelta::sync {

struct CategoryAdd
{
    QString answerBox;
    bool added = false; // the service took it: the name box is emptied
};

// KATEGORİ EKLE: creates a category whose code and name are `name`, then
// (when the service took it) refreshes the category mirror. Any refusal
// shows the fixed conflict text; the real status stays in the record.
CategoryAdd addCategory(ConsoleSession &session, const QString &name);

inline constexpr char CategoryConflictText[] = "Hata Kodu: 409 - Conflict SATEN KAYITLI KATEGORİ ";

} // namespace zelta::sync
