#pragma once

#include <QString>

// Texts that come from outside the product (the payment service's answers,
// the restaurant database, the ticket file, the settings file, the command
// line) are shown and logged through these, never as they came: an outside
// text may hold markup, bidirectional overrides, control characters or line
// separators meant to change what a cashier reads.
namespace zelta::outsidetext {

// How line breaks of the text are kept when shown.
enum class Lines {
    Single,   // every line break is shown as a visible mark (a cell, a one-line label)
    Multiple, // "\n" is kept; the other line and paragraph separators become "\n"
};

// The text as a person should see it, meant for a widget set to plain text:
// bidirectional embeddings, overrides and isolates are dropped (so "00.09 LT"
// stays as it was written), other control characters are shown by their
// visible symbols (U+2400 block: ␀, ␛, ␇, ␡…), and, with Lines::Single, line
// breaks are shown as "⏎". Markup is not touched: it is the widget's plain
// text format that keeps it from rendering; use richTextEscaped where the
// widget decides by itself (tooltips, message boxes).
QString shown(const QString &text, Lines lines = Lines::Multiple);

// shown(), then escaped for a place that renders rich text when it sees
// markup (a tooltip, a message box's text): the result always renders as
// the plain text it holds, with its line breaks.
QString richTextEscaped(const QString &text, Lines lines = Lines::Multiple);

// The text for a log line or standard error: every control character,
// line or paragraph separator and bidirectional control is written as an
// escape ("\n", "\t", "\x1b", "\u2028"), and a backslash as "\\", so one
// outside text is always one line and never moves a terminal's cursor.
QString logged(const QString &text);

} // namespace zelta::outsidetext
