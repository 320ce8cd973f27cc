#pragma once

#include <QString>

// Bounds on texts shown to a person or written to the log, wherever they
// came from: a text longer than a place can hold is cut, and says that it
// was cut, so that no answer of the service, no ticket file and no settings
// value can make a window taller than the screen, a command line longer
// than the system takes, or a log line that defeats the log's rotation.
namespace zelta::textbounds {

// A box's text shown in labels; a longer text is shown in a scrolling view.
inline constexpr int BoxLines = 16;
inline constexpr int BoxCharacters = 1000;
// What a scrolling view holds at most (a 900 KB answer is cut there).
inline constexpr int ScrollingCharacters = 100000;
// The notice at the till: its title, its amount and its reason.
inline constexpr int TitleCharacters = 80;
inline constexpr int NoticeLines = 8;
inline constexpr int NoticeCharacters = 600;
// A table cell, and a label of one line.
inline constexpr int CellCharacters = 300;
// One line of the log (or of standard error).
inline constexpr int LogLineCharacters = 16 * 1024;

// `text` with at most `maxLines` lines and `maxCharacters` characters (a
// character that takes two UTF-16 units is never split); a text cut so ends
// in "… (kısaltıldı)" within those bounds.
QString bounded(const QString &text, int maxLines, int maxCharacters);

// Whether bounded() would cut `text`.
bool exceeds(const QString &text, int maxLines, int maxCharacters);

// A text from outside the product (outsidetext.h) for the places that show
// it: a table cell or a one-line label (one line, plain, CellCharacters at
// most), a label of several lines (plain, a box's bounds), and a tooltip,
// which renders markup when it sees some (plain, a box's bounds, escaped).
QString cellText(const QString &text);
QString labelText(const QString &text);
QString toolTipText(const QString &text);
// The notice at the till: its title (one line) and its reason (NoticeLines
// and NoticeCharacters at most), plain.
QString noticeTitle(const QString &text);
QString noticeReason(const QString &text);

} // namespace zelta::textbounds
