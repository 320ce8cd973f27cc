#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace zelta {

// The kind of a failure when the caller has nothing to branch on.
enum class NoKind { Failed };

// A failure on its way into a Result: the text a person reads (in the log or
// on screen) and, where callers branch on it, its kind.
template <typename Kind = NoKind>
struct Failure
{
    QString text;
    Kind kind{};
};

inline Failure<NoKind> failure(QString text)
{
    return {std::move(text), NoKind::Failed};
}

template <typename Kind>
Failure<Kind> failure(QString text, Kind kind)
{
    return {std::move(text), kind};
}

// What an operation hands back: its value, or why there is none. Every core
// function that can fail returns one; a program's main reports it.
template <typename T, typename Kind = NoKind>
class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure<Kind> f) : m_error(std::move(f.text)), m_kind(f.kind) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    const T &operator*() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }

    // Empty when ok().
    const QString &error() const { return m_error; }
    // Meaningful only when !ok().
    Kind kind() const { return m_kind; }

private:
    std::optional<T> m_value;
    QString m_error;
    Kind m_kind{};
};

// A Result that carries no value: success, or why not.
template <typename Kind>
class [[nodiscard]] Result<void, Kind>
{
public:
    Result() = default;
    Result(Failure<Kind> f) : m_failed(true), m_error(std::move(f.text)), m_kind(f.kind) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return m_error; }
    Kind kind() const { return m_kind; }

private:
    bool m_failed = false;
    QString m_error;
    Kind m_kind{};
};

using Status = Result<void>;

} // namespace zelta
