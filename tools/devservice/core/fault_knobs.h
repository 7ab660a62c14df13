#pragma once
// Faults the tests inject through the admin endpoint. Two kinds:
//  - HTTP rules: "the next N requests whose path starts with P" get their
//    answer delayed, cut, reset or replaced;
//  - named knobs: any JSON value under a name, read by the area that knows it
//    (for example "gateway.heartbeat_interval"). A knob holding a count can be
//    consumed one use at a time.
#include "core/json_value.h"
#include "core/reply.h"

#include <QString>
#include <optional>
#include <vector>

namespace kivora::devservice {

struct HttpFault {
  QString method;               // empty: any method
  QString pathPrefix;           // compared with the request path (with "/api/v1")
  int times = 1;                // uses left; -1: every matching request
  int delayHeadMs = 0;          // wait before the status line goes out
  qint64 stallAfterBytes = -1;  // body bytes sent before the stall or reset
  int stallMs = -1;             // how long the stall lasts; -1: until the client gives up
  bool reset = false;           // reset the connection (after the bytes above, if any)
  int status = 0;               // 0: the handler answers; else this status replaces it
  std::optional<Reply> replacement;

  // Accepts {"method", "path_prefix", "times", "delay_head_ms",
  // "stall_after_bytes", "stall_ms", "reset", "status", "body" | "body_text",
  // "content_type", "headers"}.
  static std::optional<HttpFault> fromJson(const Json& rule, QString* error);
  Json toJson() const;
  bool matches(const QString& method, const QString& path) const;
};

class FaultKnobs {
 public:
  // The first live rule matching the request, with one use consumed.
  std::optional<HttpFault> takeHttp(const QString& method, const QString& path);
  void addHttp(HttpFault fault) { rules_.push_back(std::move(fault)); }

  void set(const QString& name, const Json& value);  // null removes
  const Json& value(const QString& name) const;      // null when unset
  qint64 integer(const QString& name, qint64 fallback) const;
  bool flag(const QString& name) const;  // true when the knob is true or a positive count
  // For count knobs ("drop the next N ..."): true when the knob is true, or is
  // a positive number, which then goes down by one.
  bool consume(const QString& name);

  // The admin body: {"http": [rules...], "<knob>": value, ...}; "clear": true
  // empties everything first. Returns false with a reason on a bad rule (then
  // nothing is applied).
  bool apply(const Json& body, QString* error);
  void clear();
  Json toJson() const;

 private:
  std::vector<HttpFault> rules_;
  Json values_ = Json::object();
};

}  // namespace kivora::devservice
