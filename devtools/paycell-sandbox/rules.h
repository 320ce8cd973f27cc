#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace zelta::sandbox {

// One "METHOD PATH=VALUE" rule of the command line (--fail, --delay) or of
// the fault file. METHOD is an HTTP method or "*"; PATH is a wildcard
// pattern matched against the whole percent-decoded path without the query,
// where "*" spans any characters including "/" and "?" is one character.
struct Rule
{
    QString method;  // upper case, or "*"
    QString pattern; // as written, for messages
    QRegularExpression path;
    QString value; // the text after "="

    bool matches(const QString &requestMethod, const QString &decodedPath) const;
};

// Parses one rule; on failure returns false and says why in `error`.
bool parseRule(const QString &text, Rule *rule, QString *error);

// The first rule matching the request, or nullptr.
const Rule *findRule(const QList<Rule> &rules, const QString &method, const QString &decodedPath);

// Reads a fault file: one rule a line, blank lines and lines starting with
// '#' ignored. Bad lines are reported on stderr and skipped. A missing file
// gives no rules.
QList<Rule> readRuleFile(const QString &fileName);

// Converts a wildcard pattern to an anchored regular expression in which
// "*" also spans "/" (Qt 6.4's wildcardToRegularExpression always stops
// "*" at "/"). "[...]" character classes are kept, "[!...]" negates.
QString wildcardToRegex(const QString &pattern);

} // namespace zelta::sandbox
