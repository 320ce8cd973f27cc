#pragma once

#include <QString>

#include <array>
#include <compare>
#include <optional>

// The product's version: the one the programs are built with, and the one an
// application folder and an update archive carry in their version file.
namespace zelta {

// The version file of the application folder (and of an update archive): one
// line, MAJOR.MINOR.PATCH.
inline constexpr char VersionFileName[] = "surum.txt";

// MAJOR.MINOR.PATCH, compared part by part as numbers (1.0.10 is above 1.0.9).
struct Version
{
    std::array<quint32, 3> parts{};

    auto operator<=>(const Version &) const = default;
    QString toString() const;
};

// The version the programs were built with.
Version productVersion();

// The version a version file holds: its one line, blanks, a byte-order mark
// and the line end around it allowed; nothing for anything else.
std::optional<Version> parseVersion(const QByteArray &text);

} // namespace zelta
