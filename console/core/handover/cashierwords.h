#pragma once

#include "paycell/paycellclient.h"

#include <QString>

#include <optional>

// The words a cashier reads about a failure, in one table: what happened and
// what to do next, in Turkish, for the notice at the till, the panel, the
// sales lists and the result line after an action. The service's status code
// may follow in brackets ("Ödeme servisi şu an hizmet veremiyor (503)");
// the service's own English and the platform's technical words stay in the
// log and the answer box.
namespace zelta::handover::words {

// The failures a cashier is told about.
enum class Failure {
    Refused,           // the service answered 4xx other than below: it did not take the request
    Unauthorised,      // 401 or 403: the key or the token is not accepted
    NotAtService,      // 404: the service does not know the order
    ServiceError,      // 500 and other 5xx not below: the service failed on it
    ServiceDown,       // 503: the service cannot take requests now (nothing done)
    GatewayError,      // 502 or 504: a gateway's error; the service behind it may have acted
    NoAnswer,          // sent, no answer (time-out, dropped, answer not understood)
    ConnectionRefused, // the service's address refused the connection: nothing sent
    NotReached,        // nothing sent (name not resolved, TLS refused, …)
    StoreFailed,       // Paycell.mdb could not be read or written
    SettingsFailed,    // Mfd.dll could not be read or written
    SendBusy,          // another console was sending
    NoDevice,          // no POS device chosen
};

struct Sentence
{
    QString what; // what happened, one sentence without a full stop
    QString next; // what to do next, one sentence without a full stop
};

// The table.
Sentence sentenceOf(Failure failure);

// The failure an exchange ended in; nothing for the service's 200.
std::optional<Failure> failureOf(const paycell::Reply &reply);

// "<what> (<status>)" for an exchange that failed (the status only when the
// service answered), "" for a 200.
QString replyWords(const paycell::Reply &reply);

// "<what>: <next>" (with " (<status>)" after `what` when status is not 0).
QString sentence(Failure failure, int status = 0);

// An answer box's text (the body of a 200, or "Hata Kodu: <status> - …",
// "Hata: …") in words: `done` for the service's answer, `failedPrefix` and
// the failure's sentence otherwise.
QString answerWords(const QString &answerBox, const QString &done, const QString &failedPrefix);

// A journal row's status (an HTTP status, or "cevapsiz", "gitmedi",
// "yarida") in words: "<what> (<status>)".
QString statusWords(const QString &journalStatus);

// The failure a journal row's status stands for; nothing for 200 and for a
// status that is none of the known ones.
std::optional<Failure> failureOfStatus(const QString &journalStatus);

// A sentence of the table's `next` as a line of its own: first letter
// capital, a full stop at the end ("Satış bekleyenlerde; … deneyiniz.").
QString asLine(const QString &next);

// The same inside the pending sales' list, which needs no telling that the
// sale is there: without the leading "satış bekleyenlerde; ".
QString asLineInPendingList(const QString &next);

// What to do at the till about a sale the store could not keep, or a ticket
// that may have been skipped (`reason` names the ticket as "fiş <id>"): the
// ticket number and "satışı cihazda elle başlatınız".
QString tillAdvice(const QString &reason);

// `text` with the values of access_token, refresh_token, api and secret
// keys and bearer tokens masked, for every place of the window that shows an
// answer of the service.
QString masked(const QString &text);

// An amount in kuruş as the cashier reads it: "1.234,50 TL".
QString moneyText(qint64 kurus);

} // namespace zelta::handover::words
