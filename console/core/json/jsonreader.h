#pragma once

#include "decimal.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

// The console's own lenient JSON reader. It turns a service answer into a tree
// of values that callers walk with value(), at() and size(). It accepts single-quoted
// strings and keys, unquoted keys, missing commas, parentheses and // and /* */
// comments between tokens; whatever it cannot read it notes in the error text
// while returning what it has built so far. Every read ends, whatever the
// input, and never recurses without bound: containers nest at most
// MaxNestingDepth deep (the read stops there, as at the end of the text).
namespace zelta::json {

class Value;

// The members of one JSON object in document order. Keys are unique and
// compared exactly (every character and its case count). Objects, arrays and
// values are implicitly shared: copies are cheap and stay valid on their own.
class Object
{
public:
    // The member's value; the empty value for a key the object lacks.
    Value value(QStringView key) const;
    Value value(const QString &key) const;
    Value value(const char16_t *key) const;
    bool contains(QStringView key) const;
    qsizetype size() const;

    // Members in document order, for walking the whole object.
    const std::vector<std::pair<QString, Value>> &members() const;

    // Adds a member unless the key is present already; false when it was.
    bool insert(QString key, Value value);

    // An object of members whose keys are known to be unique (as the reader
    // builds them).
    static Object fromUniqueMembers(std::vector<std::pair<QString, Value>> members);

private:
    struct Data;
    qsizetype indexOf(QStringView key) const;
    qsizetype indexOf(const QString &key) const;
    Data &detach();

    std::shared_ptr<Data> d;
};

// The elements of one JSON array in document order, numbered from 0.
class Array
{
public:
    // Element i, 0 <= i < size(); the empty value outside that range.
    Value at(qsizetype i) const;
    qsizetype size() const;

    const std::vector<Value> &elements() const;
    void append(Value value);

    static Array fromElements(std::vector<Value> elements);

private:
    std::shared_ptr<std::vector<Value>> d;
};

class Value
{
public:
    enum class Kind : unsigned char { Empty, Null, Boolean, Number, String, Object, Array };

    Value() = default; // the empty value
    static Value null();
    explicit Value(bool b) : m_data(b) {}
    explicit Value(const Decimal &n) : m_data(n) {}
    explicit Value(QString s) : m_data(std::move(s)) {}
    explicit Value(Object o) : m_data(std::move(o)) {}
    explicit Value(Array a) : m_data(std::move(a)) {}

    Kind kind() const { return Kind(m_data.index()); }
    bool isEmpty() const { return kind() == Kind::Empty; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Boolean; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isString() const { return kind() == Kind::String; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }

    // The value of each kind; a default (false, 0, "", an empty object or
    // array) when the value is of another kind.
    bool toBool() const;
    Decimal toNumber() const;
    QString toString() const;
    Object toObject() const;
    Array toArray() const;

    // The value as a person reads it in a label: a string as it is, a number
    // in its plain form (80, 12.5), true or false, and "" for null and empty;
    // an object or array as its compact JSON text.
    QString text() const;

    // Compact JSON text of the value (strings escaped); "" for the empty value.
    QString toJson() const;

private:
    struct NullTag
    {};
    std::variant<std::monostate, NullTag, bool, Decimal, QString, Object, Array> m_data;
};

inline constexpr int MaxNestingDepth = 1000;

// What one read gives: the tree built (as far as the text could be read) and
// what the read noted, in the order found, each entry ending with CR LF
// ("Invalid JSON" apart); `errors` is empty when nothing was noted. Both are
// given together since a lenient read keeps what it built despite errors.
struct ReadResult
{
    Value value;
    QString errors;
};

// Reads a document whose root is an object or an array. Anything else (an
// empty text, a text whose first token is not { or [) gives the empty value
// and the error text "Invalid JSON". Text after the root value is ignored.
ReadResult readDocument(QStringView text);

// `text` as a JSON string literal, quotes included, with `"`, `\` and control
// characters escaped; for building request bodies that insert texts.
QString quoted(QStringView text);
// The same without the quotes: the text as it stands between the quotes of a
// JSON string (a text without such characters comes back unchanged).
QString escaped(QStringView text);

} // namespace zelta::json
