#pragma once

#include "apppaths.h"
#include "paycell/auth.h"
#include "sandboxprocess.h"
#include "session/consolesession.h"
#include "settings/settingsfile.h"
#include "store/store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

// An application folder wired to a stand-in payment service, with a valid
// access token in its settings file.
struct ServiceFolder
{
    explicit ServiceFolder(const QStringList &sandboxArguments = {})
        : sandbox(std::make_unique<zelta::testing::SandboxProcess>(sandboxArguments))
    {
        if (!sandbox->started()) {
            std::fprintf(stderr, "the stand-in payment service did not start\n");
            std::exit(1);
        }
        const QString settings = zelta::settingsFilePath(dir.path());
        auto set = [&settings](const char *key, const QString &value) {
            (void)zelta::settings::writeValue("ayar", QLatin1String(key), value, settings);
        };
        set("Paycell_apiadresi", sandbox->baseAddress());
        set("Paycell_api_key", zelta::testing::SandboxProcess::ApiKey);
        set("Paycell_secret_key", zelta::testing::SandboxProcess::SecretKey);
        set("Paycell_merchant_id", zelta::testing::SandboxProcess::MerchantId);
        set("Paycell_serinosu", "PC2024A000001");
        set("Paycell_cihazno", "001.01.A000001");
        // The session is built only after every key is written; the benches later read its token
        // through session->token().
        session = std::make_unique<zelta::ConsoleSession>(dir.path());
        if (!session
                 ->authenticate({zelta::testing::SandboxProcess::ApiKey, zelta::testing::SandboxProcess::SecretKey,
                                 zelta::testing::SandboxProcess::MerchantId})
                 .tokenReceived) {
            std::fprintf(stderr, "could not authenticate against the stand-in service\n");
            std::exit(1);
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<zelta::testing::SandboxProcess> sandbox;
    std::unique_ptr<zelta::ConsoleSession> session;
};

// Fills the store in `folder` with `receipts` sent receipts of two lines each,
// in one transaction (the store's own schema and indexes first).
inline void fillStore(const QString &folder, int receipts)
{
    // Store::open is called only for its schema and indexes and for its error check; the handle is
    // dropped at the end of the if statement.
    if (const auto store = zelta::store::Store::open(folder); !store) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error()));
        std::exit(1);
    }
    {
        // The named "fill" connection is kept apart from other connections; db and q live in this
        // block so they are gone before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
        db.setDatabaseName(zelta::storeFilePath(folder));
        db.open();
        QSqlQuery q(db);
        auto run = [&q](const QString &sql) {
            if (!q.exec(sql)) {
                std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
                std::exit(1);
            }
        };
        // Durability is not needed for a throwaway store, so synchronous=OFF and a single
        // transaction keep a million-row load short.
        run("PRAGMA synchronous=OFF");
        run("BEGIN");
        // Built by concatenation: QString::arg() would take the "%01" of the
        // printf pattern for its own place marker.
        run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ")
            + QString::number(receipts)
            + QStringLiteral(
                ") INSERT INTO fis (order_code, order_date, discount_amount, payment_type, payment_method, installment,"
                " serial_no, yazilimid, gonderildimi, toplam, indirim, geneltoplam, nakit, POS, gidencevap, gelencevap)"
                " SELECT printf('2%013d', i), '2025-01-01 12:00:00', 0, 'POS', 'CASH', '0', 'PC2024A000001', i, '1',"
                " 100, 0, 100, 40, 60, 'sent', 'answered' FROM n"));
        // Each detail line is inserted once per row of fis, so 1,000 receipts give 2,000 fisdetayi
        // rows sharing their receipt's order code, e.g. i = 7 has code "20000000000007".
        for (const char *line : {"'1', '8690000000011', 'ÇAY'", "'2', '8690000000028', 'SİMİT'"})
            run(QStringLiteral("INSERT INTO fisdetayi (order_code, urun_id, sku, Title, vat_include, price, quantity,"
                               " tax_rate, unit, product_type, discount_value, yazilimid) SELECT order_code, %1, 1, 25,"
                               " 2, 10, 'ADET', 'PHYSICALLY', '0', yazilimid FROM fis")
                    .arg(QLatin1String(line)));
        run("COMMIT");
        // Every receipt has its own order code, as the store's writers make them.
        run("SELECT count(DISTINCT order_code) FROM fis");
        // The check fails if the store held receipts beforehand or if codes repeat, so fillStore
        // expects an empty store.
        if (!q.next() || q.value(0).toInt() != receipts) {
            std::fprintf(stderr, "the filled store does not have %d distinct order codes\n", receipts);
            std::exit(1);
        }
    }
    // The connection is removed only after the block has destroyed every object that used it.
    QSqlDatabase::removeDatabase("fill");
}
