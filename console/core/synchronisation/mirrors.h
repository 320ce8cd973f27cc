#pragma once

#include "json/jsonreader.h"
#include "paycell/paycellclient.h"
#include "store/schema.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zelta {
class ConsoleSession;
}

// The local mirrors of what the payment service lists for the merchant, and
// the one refresh that serves them all.
namespace zelta::sync {

// A mirror: which listing of the payment service fills which table of the
// store. The table's columns, and which key of a list item fills each of them
// and how, are in the store's schema (store/schema.h).
struct Mirror
{
    const char *table;
    paycell::Request (*listRequest)(const QString &token); // the listing it is filled from
};

const Mirror &categoriesMirror();     // kategori ← the category list
const Mirror &productsMirror();       // urun ← the product list
const Mirror &paymentTypesMirror();   // tahsilattipi ← the payment type list
const Mirror &exemptionCodesMirror(); // muafiyet ← the exemption code list
const Mirror &devicesMirror();        // pos ← the device list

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

} // namespace zelta::sync
