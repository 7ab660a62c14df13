/*
 * Turns the admin body into HTTP rules and named knobs, and hands them out as requests and areas
 * ask. apply parses the rules through HttpFault::fromJson before it changes any state, then
 * appends them to rules_ and writes the other keys into values_. takeHttp walks rules_ in
 * insertion order and uses up one count of the first match, while consume does the same for a
 * count held in values_. Null stands for an unset knob, so setting null removes it.
 */
#include "core/fault_knobs.h"

#include <algorithm>

namespace kivora::devservice {

namespace {

// Fractions are cut toward zero, so 2.9 counts as 2 and 0.5 as 0. Strings and booleans give
// nullopt, which leaves a rule field at its default.
std::optional<qint64> integerOf(const Json& v) {
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) return qint64(v.get<double>());
  return std::nullopt;
}

}  // namespace

std::optional<HttpFault> HttpFault::fromJson(const Json& rule, QString* error) {
  auto fail = [&](const char* why) -> std::optional<HttpFault> {
    if (error) *error = QString::fromLatin1(why);
    return std::nullopt;
  };
  if (!rule.is_object()) return fail("a rule must be an object");
  HttpFault f;
  f.method = text(rule, "method").toUpper();
  f.pathPrefix = text(rule, "path_prefix");
  if (f.pathPrefix.isEmpty()) f.pathPrefix = QStringLiteral("/");
  if (auto n = integerOf(member(rule, "times"))) {
    if (*n == 0 || *n < -1) return fail("times must be a positive count or -1");
    f.times = int(*n);
  }
  if (auto n = integerOf(member(rule, "delay_head_ms"))) f.delayHeadMs = int(std::clamp<qint64>(*n, 0, 600000));
  if (auto n = integerOf(member(rule, "stall_after_bytes"))) f.stallAfterBytes = qMax<qint64>(0, *n);
  if (auto n = integerOf(member(rule, "stall_ms"))) f.stallMs = int(std::clamp<qint64>(*n, -1, 600000));
  f.reset = member(rule, "reset") == true;
  if (auto n = integerOf(member(rule, "status"))) {
    if (*n < 100 || *n > 599) return fail("status must be between 100 and 599");
    f.status = int(*n);
  }
  // A stall time given alone needs a starting point: {"stall_ms": 500} puts the cut at 0, so the
  // head goes out and the whole body follows 500 ms later.
  if (f.stallAfterBytes < 0 && member(rule, "stall_ms").is_number()) f.stallAfterBytes = 0;
  if (f.status) {
    const Json& body = member(rule, "body");
    const Json& bodyText = member(rule, "body_text");
    Reply r;
    // body_text wins over body, and a null body counts as none. Without either, 400 and up gets
    // the injected error and lower codes an empty object.
    if (bodyText.is_string()) {
      QByteArray type = text(rule, "content_type").toUtf8();
      r = Reply::raw(f.status, QByteArray::fromStdString(bodyText.get<std::string>()),
                     type.isEmpty() ? QByteArray("text/plain") : type);
    } else if (!body.is_null()) {
      r = Reply::json(f.status, body);
    } else if (f.status >= 400) {
      r = Reply::error(f.status, QStringLiteral("injected"), QStringLiteral("Injected failure"));
    } else {
      r = Reply::json(f.status, Json::object());
    }
    const Json& headers = member(rule, "headers");
    if (headers.is_object()) {
      for (auto it = headers.begin(); it != headers.end(); ++it)
        r.header(QByteArray::fromStdString(it.key()), text(it.value()).toUtf8());
    }
    f.replacement = std::move(r);
  }
  return f;
}

Json HttpFault::toJson() const {
  Json j = {{"method", utf8(method)},
            {"path_prefix", utf8(pathPrefix)},
            {"times", times},
            {"delay_head_ms", delayHeadMs},
            {"stall_after_bytes", stallAfterBytes},
            {"stall_ms", stallMs},
            {"reset", reset},
            {"status", status}};
  return j;
}

// The prefix is compared as plain text, without regard to path segments: "/api/v1/guild" also
// matches "/api/v1/guilds/7".
bool HttpFault::matches(const QString& m, const QString& path) const {
  if (times == 0) return false;
  if (!method.isEmpty() && method != m) return false;
  return path.startsWith(pathPrefix);
}

std::optional<HttpFault> FaultKnobs::takeHttp(const QString& method, const QString& path) {
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (!it->matches(method, path)) continue;
    // Copied before the count changes, since erase destroys the rule. A times of 2 drops to 1,
    // then to 0, when the rule goes; -1 is not counted down.
    HttpFault taken = *it;
    if (it->times > 0 && --it->times == 0) rules_.erase(it);
    return taken;
  }
  return std::nullopt;
}

void FaultKnobs::set(const QString& name, const Json& value) {
  if (value.is_null())
    values_.erase(utf8(name));
  else
    values_[utf8(name)] = value;
}

const Json& FaultKnobs::value(const QString& name) const { return member(values_, utf8(name)); }

qint64 FaultKnobs::integer(const QString& name, qint64 fallback) const {
  return integerOf(value(name)).value_or(fallback);
}

bool FaultKnobs::flag(const QString& name) const {
  const Json& v = value(name);
  if (v.is_boolean()) return v.get<bool>();
  if (auto n = integerOf(v)) return *n > 0;
  return false;
}

bool FaultKnobs::consume(const QString& name) {
  const Json& v = value(name);
  if (v.is_boolean()) return v.get<bool>();
  // n holds its own copy, because set below replaces or erases the value v refers to. A knob of 3
  // answers true three times and is then unset; a knob of true stays on.
  auto n = integerOf(v);
  if (!n || *n <= 0) return false;
  if (*n == 1)
    set(name, Json());
  else
    set(name, *n - 1);
  return true;
}

bool FaultKnobs::apply(const Json& body, QString* error) {
  if (!body.is_object()) {
    if (error) *error = QStringLiteral("the fault body must be an object");
    return false;
  }
  std::vector<HttpFault> added;
  const Json& http = member(body, "http");
  if (!http.is_null()) {
    const Json rules = http.is_array() ? http : Json::array({http});
    for (const Json& rule : rules) {
      auto f = HttpFault::fromJson(rule, error);
      if (!f) return false;
      added.push_back(std::move(*f));
    }
  }
  // Clearing comes after parsing, so a bad rule leaves the old state alone, and before the
  // additions, so what this body brings survives.
  if (member(body, "clear") == true) clear();
  for (auto& f : added) rules_.push_back(std::move(f));
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (it.key() == "http" || it.key() == "clear") continue;
    set(QString::fromStdString(it.key()), it.value());
  }
  return true;
}

void FaultKnobs::clear() {
  rules_.clear();
  values_ = Json::object();
}

Json FaultKnobs::toJson() const {
  Json rules = Json::array();
  for (const auto& r : rules_) rules.push_back(r.toJson());
  Json j = values_;
  j["http"] = rules;
  return j;
}

}  // namespace kivora::devservice
