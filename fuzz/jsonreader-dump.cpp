// What the JSON reader makes of each file named on the command line, as
// text: the tree (every kind, key, string and number, in document order) and
// the error text, for the whole file and for each of its beginnings up to
// 4 KB (a text cut short meets every way a read can end). Built against two
// versions of the reader by fuzz/compare-jsonreader.sh, which compares the
// outputs.
#include "json/jsonreader.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

using zelta::json::Value;

void dump(QTextStream &out, const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Empty:
        out << '~';
        break;
    case Value::Kind::Null:
        out << 'n';
        break;
    case Value::Kind::Boolean:
        out << (v.toBool() ? 't' : 'f');
        break;
    case Value::Kind::Number:
        out << '#' << v.toNumber().toString() << ';';
        break;
    case Value::Kind::String:
        out << zelta::json::quoted(v.toString());
        break;
    case Value::Kind::Object:
        out << '{';
        for (const auto &[key, member] : v.toObject().members()) {
            out << zelta::json::quoted(key) << ':';
            dump(out, member);
            out << ',';
        }
        out << '}';
        break;
    case Value::Kind::Array:
        out << '[';
        for (const Value &element : v.toArray().elements()) {
            dump(out, element);
            out << ',';
        }
        out << ']';
        break;
    }
}

void read(QTextStream &out, const QString &text)
{
    const zelta::json::ReadResult result = zelta::json::readDocument(text);
    dump(out, result.value);
    out << "\n!" << zelta::json::quoted(result.errors) << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    constexpr qsizetype PrefixesUpTo = 4096;
    QTextStream out(stdout);
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
            return 2;
        }
        const QString text = QString::fromUtf8(file.readAll());
        out << "== " << argv[i] << '\n';
        read(out, text);
        if (text.size() <= PrefixesUpTo) {
            for (qsizetype n = 0; n < text.size(); ++n) {
                out << "-- " << n << '\n';
                read(out, text.left(n));
            }
        }
    }
    return 0;
}
