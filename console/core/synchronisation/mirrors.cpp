#include "mirrors.h"

#include "session/consolesession.h"
#include "store/localstore.h"

#include <QStringList>

namespace synchronisation {

const Mirror &categoriesMirror()
{
    static const Mirror m{"kategori",
                          "/v1/category",
                          {{"kategori_id", "id", Kind::Unconverted},
                           {"Code", "code", Kind::Unconverted},
                           {"ad", "name", Kind::Unconverted},
                           {"is_active", "is_available", Kind::Flag},
                           {"is_various", "is_various", Kind::Flag}}};
    return m;
}

const Mirror &productsMirror()
{
    static const Mirror m{"urun",
                          "/v1/products",
                          {{"urun_id", "id", Kind::Unconverted},
                           {"Code", "code", Kind::Unconverted},
                           {"Title", "title", Kind::Unconverted},
                           {"sku", "sku", Kind::Unconverted},
                           {"Description", "description", Kind::Unconverted},
                           {"unit", "unit", Kind::Unconverted},
                           {"product_type", "product_type", Kind::Unconverted},
                           {"tax_rate", "tax_rate", Kind::Unconverted},
                           {"is_active", "is_available", Kind::Flag},
                           {"purchase_price", "purchase_price", Kind::Unconverted},
                           {"price", "price", Kind::Unconverted},
                           {"price_1", "price_1", Kind::Unconverted},
                           {"price_2", "price_2", Kind::Unconverted},
                           {"price_with_tax", "price_with_tax", Kind::Unconverted},
                           {"stock_alert", "stock_alert", Kind::Unconverted},
                           {"stock", "stock", Kind::Unconverted},
                           {"is_weighed", "is_weighed", Kind::Flag},
                           {"is_various", "is_various", Kind::Flag}}};
    return m;
}

const Mirror &paymentTypesMirror()
{
    static const Mirror m{"tahsilattipi",
                          "/v1/parameters/payment-types",
                          {{"Code", "code", Kind::Unconverted},
                           {"Title", "title", Kind::Unconverted},
                           {"Image", "image", Kind::Unconverted},
                           {"methods", "methods", Kind::Unconverted},
                           {"is_available", "is_available", Kind::Flag}}};
    return m;
}

const Mirror &exemptionCodesMirror()
{
    static const Mirror m{"muafiyet",
                          "/v1/parameters/exemption-codes",
                          {{"Code", "code", Kind::Unconverted},
                           {"Title", "title", Kind::Unconverted},
                           {"Type", "type", Kind::Unconverted}}};
    return m;
}

const Mirror &devicesMirror()
{
    static const Mirror m{"pos",
                          "/v1/pos",
                          {{"pos_id", "id", Kind::Unconverted},
                           {"Title", "title", Kind::Unconverted},
                           {"terminal_id", "terminal_id", Kind::Unconverted},
                           {"serial_no", "serial_no", Kind::Unconverted},
                           {"Status", "status", Kind::Unconverted},
                           {"Mode", "mode", Kind::Unconverted},
                           {"branch_id", "branch_id", Kind::Unconverted},
                           {"branch_code", "branch_code", Kind::Unconverted},
                           {"branch_name", "branch_name", Kind::Unconverted},
                           {"created_at", "created_at", Kind::Unconverted}}};
    return m;
}

namespace {

QVariant valueOf(const zelta::json::Value &v, Kind kind)
{
    if (kind == Kind::Flag)
        return v.isBool() && v.toBool() ? 1 : 0;
    switch (v.kind()) {
    case zelta::json::Value::Kind::Boolean:
        return v.toBool();
    case zelta::json::Value::Kind::Number: {
        std::int64_t whole = 0;
        if (v.toNumber().toInt64(&whole))
            return qlonglong(whole);
        return v.toNumber().toDouble();
    }
    case zelta::json::Value::Kind::String:
        return v.toString();
    case zelta::json::Value::Kind::Object:
    case zelta::json::Value::Kind::Array:
        return v.toJson();
    default:
        return {};
    }
}

} // namespace

QVariant columnValue(const zelta::json::Object &item, const MirrorColumn &column)
{
    return valueOf(item.value(QString::fromLatin1(column.answerKey)), column.kind);
}

QList<QVariantList> mirrorRows(const Mirror &mirror, const zelta::json::Array &items)
{
    QList<QString> keys;
    for (const MirrorColumn &column : mirror.columns)
        keys << QString::fromLatin1(column.answerKey);
    QList<QVariantList> rows;
    rows.reserve(items.size());
    for (const zelta::json::Value &element : items.elements()) {
        if (!element.isObject())
            continue;
        const zelta::json::Object item = element.toObject();
        QVariantList row;
        row.reserve(keys.size());
        for (qsizetype c = 0; c < keys.size(); ++c)
            row << valueOf(item.value(keys.at(c)), mirror.columns.at(c).kind);
        rows << row;
    }
    return rows;
}

RefreshResult refreshMirror(ConsoleSession &session, const Mirror &mirror)
{
    RefreshResult result;
    const auto listing = session.client().logged(
        {"GET", QLatin1String(mirror.path), {{"Authorization", paycell::PaycellClient::bearer(session.token())}}, {}});
    result.answerBox = listing.answerBox;
    if (!listing.reply.ok())
        return result;
    const zelta::json::Value root = zelta::json::readDocument(listing.reply.body).value;
    if (!root.isArray())
        return result;
    result.listed = true;
    result.items = root.toArray();

    QStringList columns;
    for (const MirrorColumn &c : mirror.columns)
        columns << QLatin1String(c.column);
    LocalStore store(session.appFolder());
    result.stored = store.replaceMirror(QLatin1String(mirror.table), columns, mirrorRows(mirror, result.items));
    if (!result.stored)
        result.storeError = store.errorText();
    return result;
}

} // namespace synchronisation
