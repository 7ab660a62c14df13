#pragma once
// What the account's settings pages change beyond the seed: the two-step
// set-ups waiting for their first code, the devices other than this
// service's own sign-ins, and the linked accounts' providers.
#include <QString>
#include <map>
#include <set>

#include "core/json_value.h"

namespace kivora::devservice {

struct AccountSettingsState {
  static constexpr const char* kName = "account_settings";

  // user id -> the secret of a set-up not confirmed yet
  std::map<QString, QString> pendingMfa;
  // user id -> the devices signed in elsewhere, in order; made from the
  // seed on the first look
  std::map<QString, Json> devices;
  // user ids whose devices were made already
  std::set<QString> seeded;
  // user id -> provider keys a start is waiting on
  std::map<QString, std::set<QString>> linking;

  Json toJson() const {
    Json out = Json::object();
    Json pending = Json::object();
    for (const auto& [user, _] : pendingMfa) pending[utf8(user)] = true;
    out["pending_mfa"] = pending;
    Json devs = Json::object();
    for (const auto& [user, list] : devices) devs[utf8(user)] = list;
    out["devices"] = devs;
    return out;
  }
};

}  // namespace kivora::devservice
