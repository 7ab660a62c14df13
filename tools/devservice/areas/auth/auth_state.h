#pragma once
// What the sign-in routes keep between two requests: tickets of pending
// e-mail verifications and two-step checks, password-reset codes, the
// current two-step code of each account, social sign-ins, browser sign-ins,
// device QR sign-ins, and what each sign-in route received (secrets masked).
// Codes are random per run; tests read them at GET "/_dev/auth".
#include "core/json_value.h"

#include <QString>
#include <deque>
#include <map>

namespace kivora::devservice {

struct AuthTicket {
  QString userId;
  int failures = 0;  // wrong two-step codes given for this ticket
  QString code;      // the code that verifies an e-mail ticket
};

struct SocialSignIn {
  QString provider;
  QString pollKey;
  QString status = QStringLiteral("pending");  // "pending", "approved", "done"
  QString email;                               // set by the approval
  qint64 doneAtMs = 0;
  Json answer;  // repeated to a poll after "done"
  Json toJson() const;
};

struct BrowserSignIn {
  QString browser;
  QString verify;      // the short text the browser shows
  QString approvedBy;  // empty until a signed-in client approves
  Json toJson() const;
};

struct DeviceSignIn {
  QString key;         // in the QR code
  QString pollSecret;  // held by the device that polls
  QString code;        // the short code both devices show
  qint64 expiresAtMs = 0;
  QString deviceName;
  QString platform;
  QString approvedBy;
};

struct AuthState {
  static constexpr const char* kName = "auth";

  std::map<QString, AuthTicket> verify;      // by ticket
  std::map<QString, AuthTicket> mfa;         // by ticket
  std::map<QString, QString> mfaCodes;       // user id -> current two-step code
  std::map<QString, QString> resetCodes;     // lower-case e-mail -> code
  std::map<QString, SocialSignIn> social;    // by "state"
  std::map<QString, BrowserSignIn> browser;  // by code
  std::map<QString, DeviceSignIn> device;    // by id
  std::deque<Json> received;                 // {"method", "path", "user_id", "body"}, newest last

  // {"verify", "mfa", "mfa_codes", "reset", "social", "web_login", "qr", "received"}
  Json toJson() const;
};

}  // namespace kivora::devservice
