/*
 * Writes the whole sign-in state as JSON. AuthState::toJson drives it: objectOf walks one map
 * after another, and a small function for each turns the values into JSON under the map's own
 * keys. Nothing here changes the state.
 */
#include "areas/auth/auth_state.h"

namespace kivora::devservice {

namespace {

// Starts from an object, so an empty map gives {} and not null.
template <class Map, class Entry>
Json objectOf(const Map& map, Entry entry) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[utf8(key)] = entry(value);
  return out;
}

// The code is left out for two-step tickets, whose own field stays empty: theirs is kept per user
// under "mfa_codes".
Json ticketJson(const AuthTicket& t, bool withCode) {
  Json out{{"user_id", utf8(t.userId)}, {"failures", t.failures}};
  if (withCode) out["code"] = utf8(t.code);
  return out;
}

}  // namespace

Json SocialSignIn::toJson() const {
  Json out{{"provider", utf8(provider)}, {"poll_key", utf8(pollKey)}, {"status", utf8(status)}};
  if (!email.isEmpty()) out["email"] = utf8(email);
  // The time and the answer appear only once the status is "done".
  if (status == QLatin1String("done")) {
    out["done_at"] = doneAtMs;
    out["answer"] = answer;
  }
  return out;
}

Json BrowserSignIn::toJson() const {
  return Json{{"browser", utf8(browser)}, {"verify", utf8(verify)}, {"approved_by", utf8(approvedBy)}};
}

Json AuthState::toJson() const {
  Json out = Json::object();
  out["verify"] = objectOf(verify, [](const AuthTicket& t) { return ticketJson(t, true); });
  out["mfa"] = objectOf(mfa, [](const AuthTicket& t) { return ticketJson(t, false); });
  out["mfa_codes"] = objectOf(mfaCodes, [](const QString& code) { return Json(utf8(code)); });
  out["reset"] = objectOf(resetCodes, [](const QString& code) { return Json(utf8(code)); });
  out["social"] = objectOf(social, [](const SocialSignIn& s) { return s.toJson(); });
  out["web_login"] = objectOf(browser, [](const BrowserSignIn& b) { return b.toJson(); });
  out["qr"] = objectOf(device, [](const DeviceSignIn& d) {
    return Json{{"key", utf8(d.key)},
                {"poll_secret", utf8(d.pollSecret)},
                {"code", utf8(d.code)},
                {"expires_at", d.expiresAtMs},
                {"device_name", utf8(d.deviceName)},
                {"platform", utf8(d.platform)},
                {"approved_by", utf8(d.approvedBy)}};
  });
  // Oldest note first; with none, the result is still an array.
  Json notes = Json::array();
  for (const Json& r : received) notes.push_back(r);
  out["received"] = std::move(notes);
  return out;
}

}  // namespace kivora::devservice
