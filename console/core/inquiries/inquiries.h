#pragma once

#include <QString>

namespace zelta {
class ConsoleSession;
}

// Hand tools that send or fetch orders and fetch transactions. Each makes one
// request and returns the answer box text; nothing is kept.
namespace zelta::inquiries {

// SİPARİŞ GÖNDER: `document` as it stands, `branchCode` (the merchant id box)
// as the branch_code header.
QString sendOrder(ConsoleSession &session, const QString &document, const QString &branchCode);

// SİPARİŞ BİLGİ FİŞİ: the information receipt of a fixed sample order.
QString printOrderReceipt(ConsoleSession &session);

// SİPARİŞ DETAYINI GETİR: one order, by the code as it stands.
QString fetchOrder(ConsoleSession &session, const QString &orderCode);

// TÜM SİPARİŞ LİSTESİNİ GETİR: the orders of a fixed period (2021-09-12 to
// 2023-09-12).
QString listOrders(ConsoleSession &session);

// TAHSİLAT LİSTESİ: the transactions of the same fixed period.
QString listTransactions(ConsoleSession &session);

// TAHSİLAT SORGULA: one fixed sample transaction.
QString fetchTransaction(ConsoleSession &session);

// The fixed sample values these tools use.
inline constexpr char SampleOrderCode[] = "dulpen2";
inline constexpr char SampleBranchCode[] = "001.01.A000001";
inline constexpr char SampleSerialNo[] = "PC2024A000001";
inline constexpr char SampleTransactionId[] = "3f2b8c1e-9a4d-4e7b-8c21-5d6f7a8b9c0d";

} // namespace zelta::inquiries
