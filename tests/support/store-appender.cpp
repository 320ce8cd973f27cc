// store-appender <folder> <count> <tag>
//
// Appends <count> receipts to the local store in <folder>, as fast as it can,
// the way the console does while another program uses the same store.
// Receipt N (1-based) carries yazilimid "<tag>-N" on its header and on each of
// its lines, and has N % 2 + 1 lines whose sku is "<tag>-N" too. Exits 0 only
// when every receipt was written.

#include "receiptfixture.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    bool countOk = false;
    const int count = args.size() == 4 ? args.at(2).toInt(&countOk) : 0;
    if (!countOk || count < 0) {
        err << "usage: store-appender <folder> <count> <tag>\n";
        return 2;
    }
    const QString folder = args.at(1);
    const QString tag = args.at(3);

    auto store = zelta::store::Store::open(folder);
    if (!store) {
        err << "cannot open the store: " << store.error() << '\n';
        return 1;
    }

    int failures = 0;
    for (int n = 1; n <= count; ++n) {
        const QString id = QStringLiteral("%1-%2").arg(tag).arg(n);
        zelta::testing::ReceiptFixture receipt;
        receipt.paymentMethod(n % 3 == 0 ? QStringLiteral("CC") : QStringLiteral("CASH"))
            .saleId(id)
            .grandTotal(10.0 * n)
            .cash(10.0 * n);
        for (int k = 1; k <= n % 2 + 1; ++k)
            receipt.addLine(zelta::testing::LineFixture()
                                .productId(QString::number(k))
                                .sku(id)
                                .title(QStringLiteral("%1 line %2").arg(id).arg(k))
                                .price(10.0 * n / (n % 2 + 1))
                                .taxRate(20)
                                .saleId(id));
        if (const auto written = receipt.appendTo(*store); !written) {
            err << "receipt " << id << " not written: " << written.error() << '\n';
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
