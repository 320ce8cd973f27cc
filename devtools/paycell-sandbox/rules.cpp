/*
 * Turns the "METHOD PATH=VALUE" rule texts of the command line and the fault file into Rule values
 * and finds the first one that matches a request. parseRule splits the text and compiles the path
 * pattern through wildcardToRegex into an anchored regular expression. Rule::matches checks the
 * method and the whole decoded path. findRule walks a list in order, so the position of a rule
 * decides which one wins. readRuleFile skips comments and bad lines, so a broken fault file never
 * stops the run.
 */
#include "rules.h"

#include <QFile>

#include <cstdio>

namespace zelta::sandbox {

QString wildcardToRegex(const QString &pattern)
{
    QString rx;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'*') {
            rx += QLatin1String(".*");
        } else if (c == u'?') {
            rx += u'.';
        } else if (c == u'[') {
            // The search starts at i + 2, so a "]" right after "[" belongs to the set: "[]a]" is
            // the set of "]" and "a". Without a closing "]" the "[" is matched literally.
            const qsizetype close = pattern.indexOf(u']', i + 2);
            if (close < 0) {
                rx += QRegularExpression::escape(QString(c));
                continue;
            }
            QString set = pattern.mid(i + 1, close - i - 1);
            if (set.startsWith(u'!'))
                set.replace(0, 1, u'^');
            // Backslashes inside a set are doubled, so a "\" written in a rule stays a literal
            // backslash in the regex class.
            set.replace(QLatin1String("\\"), QLatin1String("\\\\"));
            rx += u'[' + set + u']';
            i = close;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression::anchoredPattern(rx);
}

bool Rule::matches(const QString &requestMethod, const QString &decodedPath) const
{
    // The stored method is already upper case, so "get" in a rule and a GET request match. The
    // path regex is anchored, so a partial match of the path is not enough.
    if (method != QLatin1String("*") && method != requestMethod.toUpper())
        return false;
    return path.match(decodedPath).hasMatch();
}

bool parseRule(const QString &text, Rule *rule, QString *error)
{
    const QString line = text.trimmed();
    // The last "=" splits off the value, so a path may contain "=" but a value may not: "*
    // /a=b=503" gives pattern "/a=b" and value "503".
    const qsizetype eq = line.lastIndexOf(u'=');
    qsizetype blank = 0;
    while (blank < line.size() && !line.at(blank).isSpace())
        ++blank;
    if (blank == line.size())
        blank = -1;
    // Rejects a line with no blank or no "=", and one whose first blank comes after the last "=",
    // such as "GET=/x y".
    if (eq < 0 || blank < 0 || blank > eq) {
        *error = QStringLiteral("expected \"METHOD PATH=VALUE\", got \"%1\"").arg(text);
        return false;
    }
    rule->method = line.left(blank).toUpper();
    rule->pattern = line.mid(blank + 1, eq - blank - 1).trimmed();
    rule->value = line.mid(eq + 1).trimmed();
    if (rule->pattern.isEmpty() || rule->value.isEmpty()) {
        *error = QStringLiteral("empty path or value in \"%1\"").arg(text);
        return false;
    }
    rule->path.setPattern(wildcardToRegex(rule->pattern));
    if (!rule->path.isValid()) {
        *error = QStringLiteral("bad path pattern in \"%1\": %2").arg(text, rule->path.errorString());
        return false;
    }
    return true;
}

const Rule *findRule(const QList<Rule> &rules, const QString &method, const QString &decodedPath)
{
    for (const Rule &rule : rules) {
        if (rule.matches(method, decodedPath))
            return &rule;
    }
    return nullptr;
}

QList<Rule> readRuleFile(const QString &fileName)
{
    QList<Rule> rules;
    QFile file(fileName);
    // An unreadable file is treated like a missing one and gives no rules. Text mode drops the
    // "\r" of CRLF line ends.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rules;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        Rule rule;
        QString error;
        if (parseRule(line, &rule, &error))
            rules.append(rule);
        else
            std::fprintf(stderr, "paycell-sandbox: %s: %s\n", qPrintable(fileName), qPrintable(error));
    }
    return rules;
}

} // namespace zelta::sandbox
