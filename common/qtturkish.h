#pragma once

#include <QString>

namespace zelta {

// The folder of Qt's Turkish catalogue in the application folder.
inline constexpr char QtTranslationsFolder[] = "translations";

// Qt's own texts in Turkish, for a program with a window; called once its
// application object exists. The default locale becomes Turkish (Turkey):
// the calendar's month and day names and the date boxes follow it. Qt's
// Turkish catalogue (`qtbase_tr.qm`: the buttons and labels of its folder
// and file boxes, its message boxes' standard buttons) is loaded from
// `translations/` of `appFolder`; the few words it lacks (the folder box's
// "Folder", "Drive") come from the program. False, with a warning in the
// log, when the catalogue is missing or unreadable: Qt's boxes then stay in
// English.
bool useTurkishForQt(const QString &appFolder);

} // namespace zelta
