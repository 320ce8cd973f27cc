#pragma once

#include "json/jsonreader.h"

#include <QList>
#include <QString>
#include <QVariant>

class ConsoleSession;

// The local mirrors of what the payment service lists for the merchant, and
// the one refresh that serves them all.
namespace synchronisation {

// How a column is filled from its item's key: `Unconverted` keeps the JSON
// kind (text, number, boolean; null or a missing key gives no value; a list
// or object is kept as its compact JSON text), `Flag` is 1 for JSON true and
// 0 for anything else.
enum class Kind { Unconverted, Flag };

struct MirrorColumn
{
    const char *column;
    const char *answerKey;
    Kind kind;
};

struct Mirror
{
    const char *table;
    const char *path;               // the listing's path
    QList<MirrorColumn> columns;    // in the order they are filled
};

const Mirror &categoriesMirror();     // kategori ← GET /v1/category
const Mirror &productsMirror();       // urun ← GET /v1/products
const Mirror &paymentTypesMirror();   // tahsilattipi ← GET /v1/parameters/payment-types
const Mirror &exemptionCodesMirror(); // muafiyet ← GET /v1/parameters/exemption-codes
const Mirror &devicesMirror();        // pos ← GET /v1/pos

// One column's value from an item, by the column's kind.
QVariant columnValue(const zelta::json::Object &item, const MirrorColumn &column);

// The rows of a mirror from a list answer: one per object in the list, in
// list order (elements that are not objects give no row).
QList<QVariantList> mirrorRows(const Mirror &mirror, const zelta::json::Array &items);

struct RefreshResult
{
    QString answerBox;
    bool listed = false;      // a status-200 answer whose root is a list
    zelta::json::Array items; // that list
    bool stored = false;      // the mirror was replaced
    QString storeError;
};

// GETs the mirror's listing (a logged exchange) and, only after a status-200
// answer whose root is a JSON list, replaces the table's rows in one
// transaction. Any other answer leaves the table as it was.
RefreshResult refreshMirror(ConsoleSession &session, const Mirror &mirror);

} // namespace synchronisation
