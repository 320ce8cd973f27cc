#pragma once

#include "diagnosis.h"
#include "result.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// DESTEK PAKETİ: one zip a technician hands support, with what support needs
// to tell what is wrong with a till and nothing that would let anyone charge
// the merchant: every credential and token is masked wherever it stands (the
// settings, the logs, the send journal's requests and answers), and the
// personal fields of the requests' bodies (a customer's or a bill's name,
// phone, e-mail, address, identity, tax office) are blanked.
namespace zelta::diagnosis {

// The files of the bundle, in order, each as a name and its bytes (UTF-8
// text):
//   tani.txt            the diagnosis
//   zelta.log[.1|.2]    the logs
//   Mfd.dll.txt         the settings, credentials and token masked
//   kurulum.txt         the installer's choices (the restaurant's files, the ODBC driver)
//   surumler.txt        the programs' versions and the SHA-256 of every program file
//   veritabani.txt      the store's schema, its tables' counts, receipts by state, journal rows by state
//   gonderimgunlugu.txt the last JournalRows rows of the send journal, personal fields blanked
inline constexpr int JournalRows = 50;
QList<QPair<QString, QByteArray>> bundleFiles(const QString &appFolder, const QString &diagnosisText,
                                              const QDateTime &now);

// The values that never leave the till: api key, secret key, merchant id and
// token as Mfd.dll holds them.
QStringList secretsOf(const QString &appFolder);

// `text` with every secret replaced by "****" (and bearer tokens and
// access tokens masked as the log masks them).
QString masked(const QString &text, const QStringList &secrets);

// `body` with the string values of its personal fields replaced by "***".
QString withoutPersonalFields(const QString &body);

// The file name: destek-paketi-YYYYMMDD-HHMMSS.zip.
QString bundleFileName(const QDateTime &now);

// Writes the bundle into `folder` (made when missing) and returns its path.
// The zip is written under a temporary name and renamed when whole.
Result<QString> writeBundle(const QString &appFolder, const QString &folder, const QString &diagnosisText,
                            const QDateTime &now);

} // namespace zelta::diagnosis
