#pragma once

#include "json/jsonreader.h"
#include "store/schema.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class ConsoleSession;

// The local mirrors of what the payment service lists for the merchant, and
// the one refresh that serves them all.
namespace synchronisation {

// A mirror: which listing of the payment service fills which table of the
// store. The table's columns, and which key of a list item fills each of them
// and how, are in the store's schema (store/schema.h).
struct Mirror
{
    const char *table;
    const char *path;               // the listing's path
};

const Mirror &categoriesMirror();     // kategori ← GET /v1/category
const Mirror &productsMirror();       // urun ← GET /v1/products
const Mirror &paymentTypesMirror();   // tahsilattipi ← GET /v1/parameters/payment-types
const Mirror &exemptionCodesMirror(); // muafiyet ← GET /v1/parameters/exemption-codes
const Mirror &devicesMirror();        // pos ← GET /v1/pos

// The columns a refresh fills: every column of the mirror's table, in schema
// order.
QStringList mirrorColumns(const Mirror &mirror);

// One column's value from an item, by the column's answer key and kind.
QVariant columnValue(const zelta::json::Object &item, const zelta::store::schema::Column &column);

// The rows of a mirror from a list answer: one per object in the list, in
// list order (elements that are not objects give no row), one value per
// column of mirrorColumns().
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
