#include "jsonreader.h"

#include <QSet>

#include <array>
#include <cstring>
#include <optional>

namespace zelta::json {
namespace {

const QLatin1String CrLf("\r\n");

// Keys repeat from object to object and from answer to answer: a small
// direct-mapped cache per thread lets them share one string.
class KeyCache
{
public:
    // The hash of a key's characters: start from Seed, step() each.
    static constexpr std::size_t Seed = 0;
    static std::size_t step(std::size_t h, char16_t c) { return h * 31 + c; }

    // The key of `size` characters at `data`, whose hash the caller took
    // while it looked for the key's end.
    QString key(const QChar *data, qsizetype size, std::size_t hash)
    {
        if (size > MaxLength)
            return QString(data, size);
        QString &slot = m_slots[(hash + std::size_t(size)) % Slots];
        if (slot.size() == size && std::memcmp(data, slot.constData(), std::size_t(size) * sizeof(QChar)) == 0)
            return slot;
        slot = QString(data, size);
        return slot;
    }

private:
    static constexpr qsizetype MaxLength = 48;
    static constexpr std::size_t Slots = 509;
    QString m_slots[Slots];
};

struct ThreadState
{
    std::vector<std::pair<QString, Value>> members;
    std::vector<Value> elements;
    KeyCache keys;
};

ThreadState &threadState()
{
    thread_local ThreadState state;
    return state;
}

// The character a backslash escape stands for, for the escapes of one
// character; nothing for \u and for unknown escapes.
std::optional<QChar> escapedCharacter(char16_t c)
{
    switch (c) {
    case u'"':
    case u'\\':
    case u'/':
    case u'\'':
        return QChar(c);
    case u'b':
        return QChar(0x08);
    case u'f':
        return QChar(0x0C);
    case u'n':
        return QChar(u'\n');
    case u'r':
        return QChar(u'\r');
    case u't':
        return QChar(u'\t');
    default:
        return std::nullopt;
    }
}

// The characters that end the usual key (see Reader::plainKey()).
constexpr std::array<bool, 128> KeyStops = [] {
    std::array<bool, 128> stops{};
    for (const char c : {'"', '\'', ' ', '\t', '\r', '\n'})
        stops[std::size_t(c)] = true;
    return stops;
}();

bool endsPlainKey(char16_t c)
{
    return c < KeyStops.size() && KeyStops[c];
}

// Whether two keys of one object are the same. Keys read the usual way
// share their characters when they are equal (KeyCache).
bool sameKey(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    if (a.isEmpty() || a.constData() == b.constData())
        return true;
    return a.front() == b.front() && a == b;
}

// The value of a hexadecimal digit (either case); -1 for another character.
int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// One read: the input, the 0-based position (reported 1-based) and the
// entries noted so far.
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_s(text.data())
        , m_n(text.size())
        , m_text(text)
        , m_members(threadState().members)
        , m_elements(threadState().elements)
    {}

    Value document();
    QString errors;

private:
    // Outcome of a value step: the value, and a failure description when the
    // value could not be read (the enclosing container then ends).
    struct Step
    {
        Value value;
        QString failure;
    };

    bool atEnd() const { return m_pos >= m_n; }
    QChar ch() const { return m_s[m_pos]; }
    QString position() const { return QString::number(m_pos + 1); }
    QString rest() const { return m_text.mid(std::min(m_pos, m_n)).toString(); }
    bool startsWith(const char *word, qsizetype size) const
    {
        if (m_n - m_pos < size)
            return false;
        for (qsizetype i = 0; i < size; ++i) {
            if (m_s[m_pos + i].unicode() != char16_t(word[i]))
                return false;
        }
        return true;
    }

    // Skips blanks, line ends, parentheses and comments before a token.
    void skipFiller()
    {
        if (m_pos < m_n) {
            const char16_t c = m_s[m_pos].unicode();
            if (c > u' ' && c != u'(' && c != u')' && c != u'/' && c != u'*')
                return; // nothing to skip: the usual case
        }
        skipFillerFrom();
    }
    void skipFillerFrom();
    Step value();
    Value object();
    Value array();
    Value string();
    Step number();
    Value boolean();
    Value nullLiteral();
    // Where the run of ordinary characters from the position ends: at the
    // closing quote, a backslash or the end of the text.
    qsizetype plainRunEnd(char16_t quote) const
    {
        qsizetype end = m_pos;
        while (end < m_n) {
            const char16_t c = m_s[end].unicode();
            if (c == quote || c == u'\\')
                break;
            ++end;
        }
        return end;
    }
    void appendPlainRun(QString &out, char16_t quote);
    void appendEscape(QString &out);
    char16_t unicodeEscapeUnit() const;
    QString key();
    std::optional<QString> plainKey();
    QString lenientKey();
    // After the key `k`: true when its ':' comes next (filler skipped);
    // otherwise the key is noted as invalid.
    bool colonFollows(const QString &k)
    {
        if (m_pos < m_n && m_s[m_pos] == u':')
            return true; // the usual case
        return colonAfterFiller(k);
    }
    bool colonAfterFiller(const QString &k);
    bool enter();

    bool keyTaken(qsizetype base, const QString &key, std::unique_ptr<QSet<QString>> &index) const;
    QString internedKey(const QChar *data, qsizetype size, std::size_t hash);

    const QChar *m_s;
    qsizetype m_n;
    QStringView m_text;
    qsizetype m_pos = 0;
    int m_depth = 0;

    // Members and elements of the containers being read, innermost last;
    // each container takes its own range when it is complete, so it is
    // allocated once at its final size. Kept per thread from read to read.
    std::vector<std::pair<QString, Value>> &m_members;
    std::vector<Value> &m_elements;
};

// Where a comment starts or ends in the filler between tokens: a '/' or '*'
// just seen that a next '/' or '*' may join, and whether a comment runs (a
// line comment ends with its line, a block comment only with "*/" or "//").
class CommentState
{
public:
    // Takes the next character; false when it is no filler (a token starts).
    bool take(char16_t c)
    {
        switch (c) {
        case u'\r':
        case u'\n':
            lineEnd();
            return true;
        case u'\t':
        case u' ':
        case u'(':
        case u')':
            return true;
        case u'/':
            slash();
            return true;
        case u'*':
            star();
            return true;
        default:
            return m_inComment;
        }
    }

private:
    void lineEnd()
    {
        if (!m_inBlockComment) {
            m_inComment = false;
            m_openerSeen = false;
        }
    }
    void slash()
    {
        if (m_inBlockComment) {
            if (m_openerSeen)
                m_openerSeen = m_inComment = m_inBlockComment = false;
        } else if (m_openerSeen) {
            m_inComment = true;
            m_openerSeen = false;
        } else {
            m_openerSeen = true;
            m_inComment = m_inBlockComment = false;
        }
    }
    void star()
    {
        if (m_openerSeen) {
            m_inComment = m_inBlockComment = true;
            m_openerSeen = false;
        } else {
            m_openerSeen = true;
        }
    }

    bool m_openerSeen = false;
    bool m_inComment = false;
    bool m_inBlockComment = false;
};

void Reader::skipFillerFrom()
{
    CommentState comments;
    while (m_pos < m_n && comments.take(m_s[m_pos].unicode()))
        ++m_pos;
}

// Counts one more level of nesting; at the limit the read stops as if the
// text ended here, so every enclosing container closes.
bool Reader::enter()
{
    if (m_depth >= MaxNestingDepth) {
        errors += QLatin1String("Nesting too deep at position ") + position() + CrLf;
        m_pos = m_n;
        return false;
    }
    ++m_depth;
    return true;
}

Reader::Step Reader::value()
{
    skipFiller();
    if (atEnd())
        return number();
    switch (ch().unicode()) {
    case u'{':
        return {object(), {}};
    case u'[':
        return {array(), {}};
    case u'"':
    case u'\'':
        return {string(), {}};
    case u't':
    case u'f':
        return {boolean(), {}};
    case u'n':
        return {nullLiteral(), {}};
    default:
        return number();
    }
}

// Whether the container whose members start at `base` holds `key` already.
// Large objects get an index, so a hostile object of many keys stays linear.
bool Reader::keyTaken(qsizetype base, const QString &key, std::unique_ptr<QSet<QString>> &index) const
{
    constexpr qsizetype IndexFrom = 32;
    const qsizetype count = qsizetype(m_members.size()) - base;
    if (!index && count >= IndexFrom) {
        index = std::make_unique<QSet<QString>>();
        for (qsizetype i = base; i < qsizetype(m_members.size()); ++i)
            index->insert(m_members[std::size_t(i)].first);
    }
    if (index)
        return index->contains(key);
    for (qsizetype i = base; i < qsizetype(m_members.size()); ++i) {
        if (sameKey(m_members[std::size_t(i)].first, key))
            return true;
    }
    return false;
}

Value Reader::object()
{
    if (!enter())
        return {};
    const qsizetype base = qsizetype(m_members.size());
    std::unique_ptr<QSet<QString>> index;
    ++m_pos;
    for (;;) {
        skipFiller();
        if (!atEnd() && ch() == u'}') {
            ++m_pos;
            break;
        }
        if (!atEnd() && ch() == u',') {
            ++m_pos;
            skipFiller();
        } else if (atEnd()) {
            errors += QLatin1String("Missing '}': ") + m_text.right(20).toString() + CrLf;
            break;
        }
        QString k = key();
        Step v = value();
        if (!v.failure.isEmpty()) {
            errors += v.failure + QLatin1String(": ") + k + CrLf;
            break;
        }
        if (keyTaken(base, k, index)) {
            errors += QLatin1String("Duplicate key: ") + k + CrLf;
            break;
        }
        if (index)
            index->insert(k);
        m_members.emplace_back(std::move(k), std::move(v.value));
    }
    --m_depth;
    std::vector<std::pair<QString, Value>> members(std::make_move_iterator(m_members.begin() + base),
                                                   std::make_move_iterator(m_members.end()));
    m_members.resize(std::size_t(base));
    return Value(Object::fromUniqueMembers(std::move(members)));
}

Value Reader::array()
{
    if (!enter())
        return {};
    const qsizetype base = qsizetype(m_elements.size());
    ++m_pos;
    for (;;) {
        skipFiller();
        if (!atEnd() && ch() == u']') {
            ++m_pos;
            break;
        }
        if (!atEnd() && ch() == u',') {
            ++m_pos;
            skipFiller();
        } else if (atEnd()) {
            errors += QLatin1String("Missing ']': ") + m_text.right(20).toString() + CrLf;
            break;
        }
        const qsizetype at = m_pos;
        Step v = value();
        if (v.failure.isEmpty() && m_pos == at && !atEnd()) {
            // A malformed true, false or null does not move the position;
            // reading it again would never end, so it fails the element.
            v.failure = QLatin1String("Invalid literal at position ") + position();
        }
        if (!v.failure.isEmpty()) {
            errors += v.failure + QLatin1String(": ") + m_text.mid(m_pos, 20).toString() + CrLf;
            break;
        }
        m_elements.push_back(std::move(v.value));
    }
    --m_depth;
    std::vector<Value> elements(std::make_move_iterator(m_elements.begin() + base),
                                std::make_move_iterator(m_elements.end()));
    m_elements.resize(std::size_t(base));
    return Value(Array::fromElements(std::move(elements)));
}

Value Reader::string()
{
    const char16_t quote = ch().unicode();
    ++m_pos;
    // The usual string, without escapes, is made at once at its size.
    const qsizetype start = m_pos;
    const qsizetype end = plainRunEnd(quote);
    if (end < m_n && m_s[end] == quote) {
        m_pos = end + 1;
        return Value(end > start ? QString(m_s + start, end - start) : QString());
    }
    QString out;
    if (end > start)
        out.reserve(end - start + 16);
    for (;;) {
        appendPlainRun(out, quote);
        if (atEnd())
            return Value(std::move(out));
        if (ch() == quote) {
            ++m_pos;
            return Value(std::move(out));
        }
        // A backslash.
        ++m_pos;
        if (atEnd())
            return Value(std::move(out));
        appendEscape(out);
    }
}

// Copies the run of ordinary characters (up to the closing quote, a
// backslash or the end) in one piece.
void Reader::appendPlainRun(QString &out, char16_t quote)
{
    const qsizetype runStart = m_pos;
    m_pos = plainRunEnd(quote);
    if (m_pos > runStart)
        out.append(m_s + runStart, m_pos - runStart);
}

// The escape after a backslash. An unknown one adds nothing: its character
// is read again as an ordinary one.
void Reader::appendEscape(QString &out)
{
    const char16_t c = ch().unicode();
    if (const std::optional<QChar> plain = escapedCharacter(c)) {
        out.append(*plain);
        ++m_pos;
    } else if (c == u'u') {
        ++m_pos;
        out.append(QChar(unicodeEscapeUnit()));
        m_pos += 4; // in any case, even beyond the end of the text
    }
}

// The UTF-16 unit of a \u escape: up to four hexadecimal digits from the
// position, as many as there are before the first other character.
char16_t Reader::unicodeEscapeUnit() const
{
    char16_t unit = 0;
    for (qsizetype k = m_pos; k < std::min(m_pos + 4, m_n); ++k) {
        const int digit = hexDigitValue(m_s[k].unicode());
        if (digit < 0)
            break;
        unit = char16_t(unit * 16 + digit);
    }
    return unit;
}

Reader::Step Reader::number()
{
    skipFiller();
    const qsizetype start = m_pos;
    while (m_pos < m_n) {
        const char16_t c = m_s[m_pos].unicode();
        if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E')
            ++m_pos;
        else
            break;
    }
    if (atEnd())
        return {}; // the number ran to the end of the text: the empty value
    if (const auto d = Decimal::fromText(m_text.mid(start, m_pos - start)))
        return {Value(*d), {}};
    return {{}, QLatin1String("Invalid number at position ") + QString::number(start + 1)};
}

Value Reader::boolean()
{
    skipFiller();
    if (startsWith("true", 4)) {
        m_pos += 4;
        return Value(true);
    }
    if (startsWith("false", 5)) {
        m_pos += 5;
        return Value(false);
    }
    errors += QLatin1String("Invalid Boolean at position ") + position() + QLatin1String(" : ") + rest() + CrLf;
    return Value(false);
}

Value Reader::nullLiteral()
{
    skipFiller();
    if (startsWith("null", 4)) {
        m_pos += 4;
        return Value::null();
    }
    errors += QLatin1String("Invalid null value at position ") + position() + QLatin1String(" : ") + rest() + CrLf;
    return {};
}

QString Reader::internedKey(const QChar *data, qsizetype size, std::size_t hash)
{
    return threadState().keys.key(data, size, hash);
}

QString Reader::key()
{
    skipFiller();
    if (std::optional<QString> k = plainKey()) {
        if (colonFollows(*k))
            ++m_pos;
        return *std::move(k);
    }
    return lenientKey();
}

// The usual key: double quotes around characters that the rules of
// lenientKey() keep as they are, taken in one piece. Nothing (and the
// position unchanged) for any other key.
std::optional<QString> Reader::plainKey()
{
    if (atEnd() || ch() != u'"')
        return std::nullopt;
    qsizetype end = m_pos + 1;
    std::size_t hash = KeyCache::Seed;
    while (end < m_n) {
        const char16_t c = m_s[end].unicode();
        if (endsPlainKey(c))
            break;
        hash = KeyCache::step(hash, c);
        ++end;
    }
    if (end >= m_n || m_s[end] != u'"')
        return std::nullopt;
    QString k = internedKey(m_s + m_pos + 1, end - m_pos - 1, hash);
    m_pos = end + 1;
    return k;
}

bool Reader::colonAfterFiller(const QString &k)
{
    skipFiller();
    if (!atEnd() && ch() == u':')
        return true;
    errors += QLatin1String("Invalid Key at position ") + position() + QLatin1String(" : ") + k + CrLf;
    return false;
}

// Any other key, up to its ':' outside quotes: blanks and line ends are
// dropped, either kind of quote opens and closes a quoted part (the quotes
// themselves dropped), and a closing quote must be followed by the ':'.
QString Reader::lenientKey()
{
    bool inDouble = false;
    bool inSingle = false;
    QString k;
    while (m_pos < m_n) {
        const QChar c = ch();
        ++m_pos;
        if (c == u'"' || c == u'\'') {
            bool &open = c == u'"' ? inDouble : inSingle;
            open = !open;
            if (!open && !colonFollows(k))
                return k;
        } else if (c == u':' && !inDouble && !inSingle) {
            return k;
        } else if (c != u'\r' && c != u'\n' && c != u'\t' && c != u' ') {
            k.append(c);
        }
    }
    return k;
}

Value Reader::document()
{
    skipFiller();
    if (!atEnd() && ch() == u'{')
        return object();
    if (!atEnd() && ch() == u'[')
        return array();
    errors = QStringLiteral("Invalid JSON");
    return {};
}

void appendEscaped(QString &out, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out.append(QLatin1String("\\\""));
            break;
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        case u'\b':
            out.append(QLatin1String("\\b"));
            break;
        case u'\f':
            out.append(QLatin1String("\\f"));
            break;
        default:
            if (c.unicode() < 0x20)
                out.append(QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0')));
            else
                out.append(c);
        }
    }
}

void appendQuoted(QString &out, QStringView text)
{
    out.append(QLatin1Char('"'));
    appendEscaped(out, text);
    out.append(QLatin1Char('"'));
}

void appendJson(QString &out, const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Empty:
        break;
    case Value::Kind::Null:
        out.append(QLatin1String("null"));
        break;
    case Value::Kind::Boolean:
        out.append(v.toBool() ? QLatin1String("true") : QLatin1String("false"));
        break;
    case Value::Kind::Number:
        out.append(v.toNumber().toString());
        break;
    case Value::Kind::String:
        appendQuoted(out, v.toString());
        break;
    case Value::Kind::Object: {
        out.append(QLatin1Char('{'));
        bool first = true;
        for (const auto &[k, member] : v.toObject().members()) {
            if (member.isEmpty())
                continue;
            if (!first)
                out.append(QLatin1Char(','));
            first = false;
            appendQuoted(out, k);
            out.append(QLatin1Char(':'));
            appendJson(out, member);
        }
        out.append(QLatin1Char('}'));
        break;
    }
    case Value::Kind::Array: {
        out.append(QLatin1Char('['));
        bool first = true;
        for (const Value &element : v.toArray().elements()) {
            if (!first)
                out.append(QLatin1Char(','));
            first = false;
            if (element.isEmpty())
                out.append(QLatin1String("null"));
            else
                appendJson(out, element);
        }
        out.append(QLatin1Char(']'));
        break;
    }
    }
}

} // namespace

Value Value::null()
{
    Value v;
    v.m_data = NullTag{};
    return v;
}

bool Value::toBool() const
{
    const bool *b = std::get_if<bool>(&m_data);
    return b && *b;
}

Decimal Value::toNumber() const
{
    const Decimal *d = std::get_if<Decimal>(&m_data);
    return d ? *d : Decimal();
}

QString Value::toString() const
{
    const QString *s = std::get_if<QString>(&m_data);
    return s ? *s : QString();
}

Object Value::toObject() const
{
    const Object *o = std::get_if<Object>(&m_data);
    return o ? *o : Object();
}

Array Value::toArray() const
{
    const Array *a = std::get_if<Array>(&m_data);
    return a ? *a : Array();
}

QString Value::text() const
{
    switch (kind()) {
    case Kind::Empty:
    case Kind::Null:
        return {};
    case Kind::Boolean:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Number:
        return toNumber().toString();
    case Kind::String:
        return toString();
    case Kind::Object:
    case Kind::Array:
        return toJson();
    }
    return {};
}

QString Value::toJson() const
{
    QString out;
    appendJson(out, *this);
    return out;
}

struct Object::Data
{
    std::vector<std::pair<QString, Value>> members;
    QHash<QString, qsizetype> index; // filled for large objects only
};

namespace {
// From this many members on, keys are found through a hash index.
constexpr std::size_t IndexFrom = 32;
} // namespace

qsizetype Object::indexOf(QStringView key) const
{
    if (d && d->members.size() >= IndexFrom)
        return indexOf(key.toString());
    return indexOf(QString::fromRawData(key.data(), key.size()));
}

qsizetype Object::indexOf(const QString &key) const
{
    if (!d)
        return -1;
    if (d->members.size() >= IndexFrom) {
        const auto it = d->index.constFind(key);
        return it == d->index.cend() ? -1 : *it;
    }
    for (std::size_t i = 0; i < d->members.size(); ++i) {
        if (d->members[i].first == key)
            return qsizetype(i);
    }
    return -1;
}

Object::Data &Object::detach()
{
    if (!d)
        d = std::make_shared<Data>();
    else if (d.use_count() > 1)
        d = std::make_shared<Data>(*d);
    return *d;
}

Value Object::value(QStringView key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? Value() : d->members[std::size_t(i)].second;
}

Value Object::value(const char16_t *key) const
{
    return value(QStringView(key));
}

Value Object::value(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? Value() : d->members[std::size_t(i)].second;
}

bool Object::contains(QStringView key) const
{
    return indexOf(key) >= 0;
}

qsizetype Object::size() const
{
    return d ? qsizetype(d->members.size()) : 0;
}

const std::vector<std::pair<QString, Value>> &Object::members() const
{
    static const std::vector<std::pair<QString, Value>> none;
    return d ? d->members : none;
}

bool Object::insert(QString key, Value value)
{
    if (contains(key))
        return false;
    Data &data = detach();
    const qsizetype at = qsizetype(data.members.size());
    if (data.members.size() + 1 == IndexFrom) {
        for (std::size_t i = 0; i < data.members.size(); ++i)
            data.index.insert(data.members[i].first, qsizetype(i));
    }
    if (data.members.size() + 1 >= IndexFrom)
        data.index.insert(key, at);
    data.members.emplace_back(std::move(key), std::move(value));
    return true;
}

Object Object::fromUniqueMembers(std::vector<std::pair<QString, Value>> members)
{
    Object o;
    o.d = std::make_shared<Data>();
    o.d->members = std::move(members);
    if (o.d->members.size() >= IndexFrom) {
        o.d->index.reserve(qsizetype(o.d->members.size()));
        for (std::size_t i = 0; i < o.d->members.size(); ++i)
            o.d->index.insert(o.d->members[i].first, qsizetype(i));
    }
    return o;
}

Array Array::fromElements(std::vector<Value> elements)
{
    Array a;
    a.d = std::make_shared<std::vector<Value>>(std::move(elements));
    return a;
}

Value Array::at(qsizetype i) const
{
    if (i < 0 || i >= size())
        return {};
    return (*d)[std::size_t(i)];
}

qsizetype Array::size() const
{
    return d ? qsizetype(d->size()) : 0;
}

const std::vector<Value> &Array::elements() const
{
    static const std::vector<Value> none;
    return d ? *d : none;
}

void Array::append(Value value)
{
    if (!d)
        d = std::make_shared<std::vector<Value>>();
    else if (d.use_count() > 1)
        d = std::make_shared<std::vector<Value>>(*d);
    d->push_back(std::move(value));
}

ReadResult readDocument(QStringView text)
{
    Reader reader(text);
    Value root = reader.document();
    return {std::move(root), std::move(reader.errors)};
}

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

QString quoted(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

} // namespace zelta::json
