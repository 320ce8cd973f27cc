#pragma once

#include <QString>
#include <QStringList>

#include <span>

// The store's schema: every table of `Paycell.mdb` with its columns, each
// described once. The store creates and completes the file from it, builds its
// INSERT statements from it, and takes from it the only names that may ever
// appear in SQL text; the mirror refresh takes from it which key of the
// payment service's list items fills which column, and how.
//
// Table, column and index names and SQL types are contracts on disk: files
// made by earlier versions and by other programs open with them unchanged.
namespace zelta::store::schema {

// SQL types. Mirror columns that take a value as the service lists it carry no
// type at all, so a value keeps its kind (text, integer, real or null).
inline constexpr char KeyType[] = "INTEGER PRIMARY KEY AUTOINCREMENT";
inline constexpr char TextType[] = "TEXT";
inline constexpr char NumberType[] = "REAL"; // numeric text turns into a number
inline constexpr char FlagType[] = "INTEGER";
inline constexpr char IntegerType[] = "INTEGER";
inline constexpr char UnconvertedType[] = "";

// How a mirror column is filled from its key in a list item of the payment
// service: `Plain` keeps the JSON kind (text, number, boolean; null or a
// missing key gives no value; a list or object is kept as its compact JSON
// text), `Flag` is 1 for JSON true and 0 for anything else.
enum class AnswerKind { Plain, Flag };

struct Column
{
    const char *name;                // as spelled in the file
    const char *type;                // one of the types above
    const char *answerKey = nullptr; // mirror columns: the list item's key
    AnswerKind answerKind = AnswerKind::Plain;
};

struct Table
{
    const char *name;
    std::span<const Column> columns;
    bool mirror = false; // filled from a listing of the payment service
};

struct Index
{
    const char *name;
    const char *table;
    const char *columns; // quoted, comma-separated
};

inline constexpr char ReceiptsTable[] = "fis";
inline constexpr char ReceiptLinesTable[] = "fisdetayi";
inline constexpr char JournalTable[] = "gonderimgunlugu";

// The texts `gonderildimi` holds; what each means is the hand-over's to say.
namespace sendstate {
inline constexpr char Waiting[] = "0";
inline constexpr char Sent[] = "1";
inline constexpr char Failed[] = "hata";
} // namespace sendstate

// Every table, in the order they are created: the two receipt tables and the
// send journal first, then the mirrors.
std::span<const Table> tables();
std::span<const Index> indexes();

// The table named `name` (letter case ignored); null when there is none.
const Table *findTable(QStringView name);
// The table named `name`, which must be one of the schema's own names.
const Table &table(const char *name);
// The column of `table` named `name` (letter case ignored); null when none.
const Column *findColumn(const Table &table, QStringView name);
// The position of `name` (the schema's own spelling) in `table`; -1 when none.
qsizetype columnIndex(const Table &table, const char *name);

// The names of the mirror tables, in schema order.
QStringList mirrorTableNames();
// The names of a table's columns, in schema order.
QStringList columnNames(const Table &table);

// A name as an SQL identifier, in double quotes. Only names of the schema are
// ever quoted; none holds a double quote.
QString quoted(const char *identifier);

} // namespace zelta::store::schema
