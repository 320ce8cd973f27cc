/*
 * Defines the five mirrors as table names paired with listing requests, and turns a JSON list into
 * store rows using the columns the schema gives each table. refreshMirror chains the steps: the
 * logged listing, parsing, opening the store and replacing the table's rows. Each step stops the
 * chain on failure and leaves what was learned so far in RefreshResult.
 */
#include "mirrors.h"

#include "paycell/service.h"
#include "session/consolesession.h"
#include "store/store.h"

#include <QStringList>

namespace zelta::sync {

const Mirror &categoriesMirror()
{
    // A function-local static, built on the first call; every later call returns the same object.
    static const Mirror m{"kategori", paycell::categoryListRequest};
    return m;
}

const Mirror &productsMirror()
{
    static const Mirror m{"urun", paycell::productListRequest};
    return m;
}

const Mirror &paymentTypesMirror()
{
    static const Mirror m{"tahsilattipi", paycell::paymentTypeListRequest};
    return m;
}

const Mirror &exemptionCodesMirror()
{
    static const Mirror m{"muafiyet", paycell::exemptionCodeListRequest};
    return m;
}

const Mirror &devicesMirror()
{
    static const Mirror m{"pos", paycell::deviceListRequest};
    return m;
}

namespace {

using zelta::store::schema::AnswerKind;
using zelta::store::schema::Column;

const zelta::store::schema::Table &tableOf(const Mirror &mirror)
{
    return zelta::store::schema::table(mirror.table);
}

QVariant valueOf(const zelta::json::Value &v, AnswerKind kind)
{
    // A Flag column gets 1 only for a JSON true. False, numbers, strings and missing keys all give
    // 0.
    if (kind == AnswerKind::Flag)
        return v.isBool() && v.toBool() ? 1 : 0;
    switch (v.kind()) {
    case zelta::json::Value::Kind::Boolean:
        return v.toBool();
    case zelta::json::Value::Kind::Number: {
        // A number that toInt64 accepts is kept as a qlonglong. Any other number is kept as a
        // double.
        std::int64_t whole = 0;
        if (v.toNumber().toInt64(&whole))
            return qlonglong(whole);
        return v.toNumber().toDouble();
    }
    case zelta::json::Value::Kind::String:
        return v.toString();
    case zelta::json::Value::Kind::Object:
    case zelta::json::Value::Kind::Array:
        // Nested objects and lists are stored as their JSON text.
        return v.toJson();
    default:
        // Null and any other kind give an invalid QVariant.
        return {};
    }
}

} // namespace

QStringList mirrorColumns(const Mirror &mirror)
{
    return zelta::store::schema::columnNames(tableOf(mirror));
}

QVariant columnValue(const zelta::json::Object &item, const Column &column)
{
    return valueOf(item.value(QString::fromLatin1(column.answerKey)), column.answerKind);
}

QList<QVariantList> mirrorRows(const Mirror &mirror, const zelta::json::Array &items)
{
    // The keys are converted once, not once per item. The columns follow schema order, as
    // mirrorColumns does, so each row's values line up with the names given to replaceMirror.
    const auto columns = tableOf(mirror).columns;
    QList<QString> keys;
    for (const Column &column : columns)
        keys << QString::fromLatin1(column.answerKey);
    QList<QVariantList> rows;
    rows.reserve(items.size());
    for (const zelta::json::Value &element : items.elements()) {
        // Non-object elements are skipped, so a list of N entries can give fewer than N rows.
        if (!element.isObject())
            continue;
        const zelta::json::Object item = element.toObject();
        QVariantList row;
        row.reserve(keys.size());
        for (qsizetype c = 0; c < keys.size(); ++c)
            row << valueOf(item.value(keys.at(c)), columns[c].answerKind);
        rows << row;
    }
    return rows;
}

RefreshResult refreshMirror(ConsoleSession &session, const Mirror &mirror)
{
    RefreshResult result;
    const auto listing = session.client().logged(paycell::mayBeGivenUp(mirror.listRequest(session.token())));
    result.answerBox = listing.answerBox;
    if (!listing.reply.ok())
        return result;
    // Unreadable JSON gives a value that is not an array, and the function returns with `listed`
    // still false.
    const zelta::json::Value root = zelta::json::readDocument(listing.reply.body).value;
    if (!root.isArray())
        return result;
    // `listed` and `items` are set before the store is opened, so listDevices fills its boxes even
    // when storing fails.
    result.listed = true;
    result.items = root.toArray();

    // The store is opened for each refresh. If it will not open, the table keeps its rows and only
    // storeError reports it.
    auto store = zelta::store::Store::open(session.appFolder());
    if (!store) {
        result.storeError = zelta::store::notOpenText(store.error());
        return result;
    }
    const zelta::store::StoreStatus replaced =
        store->replaceMirror(QLatin1String(mirror.table), mirrorColumns(mirror), mirrorRows(mirror, result.items));
    // On a failed replacement, `stored` stays false and the store's message goes to storeError.
    result.stored = replaced.ok();
    if (!replaced)
        result.storeError = replaced.error();
    return result;
}

} // namespace zelta::sync
