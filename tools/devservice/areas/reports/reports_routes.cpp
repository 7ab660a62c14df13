// Reports of people, messages, streams and typing styles:
//   POST /reports   {"target_type", "target_id", "channel_id"?, "reason", "details"}:
//                   noted with the reporter and answered {"id"}; an unknown
//                   target type or reason is 400
//   GET  /_dev/reports   (admin) the reports noted so far
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

// Takes in reports, checks them against fixed lists of target types and reasons, and keeps them in
// memory in an area of the store. The module adds that area before registering its routes, since
// both handlers fetch it by type. Accepted reports are appended, so the admin route returns them
// in the order they came.
struct ReportsState {
  static constexpr const char* kName = "reports";
  Json reports = Json::array();
  Json toJson() const { return reports; }
};

Reply file(RequestContext& ctx) {
  static const QStringList targets = {QStringLiteral("user"), QStringLiteral("message"), QStringLiteral("stream"),
                                      QStringLiteral("typing_style")};
  static const QStringList reasons = {
      QStringLiteral("spam"),      QStringLiteral("harassment"),    QStringLiteral("hate"),
      QStringLiteral("sexual"),    QStringLiteral("minor_safety"),  QStringLiteral("violence"),
      QStringLiteral("self_harm"), QStringLiteral("impersonation"), QStringLiteral("other")};
  if (!ctx.body.is_object()) return Reply::badRequest(QStringLiteral("A JSON object is required."));
  const QString type = text(ctx.body, "target_type");
  const QString target = text(ctx.body, "target_id");
  const QString reason = text(ctx.body, "reason");
  // The type must match the list exactly, including case, and the id must not be empty. Whether
  // the target exists is not looked up, so a report on an unknown id is still noted.
  if (!targets.contains(type) || target.isEmpty()) return Reply::badRequest(QStringLiteral("Unknown report target."));
  if (!reasons.contains(reason)) return Reply::badRequest(QStringLiteral("Unknown reason."));
  Store& store = ctx.service.store();
  Json report = {{"id", utf8(store.newId())}, {"reporter_id", utf8(ctx.userId)},
                 {"target_type", utf8(type)}, {"target_id", utf8(target)},
                 {"reason", utf8(reason)},    {"details", utf8(text(ctx.body, "details"))}};
  // The channel is optional, and its key is left out rather than stored empty. Details, by
  // contrast, always have a key.
  if (!text(ctx.body, "channel_id").isEmpty()) report["channel_id"] = utf8(text(ctx.body, "channel_id"));
  store.area<ReportsState>().reports.push_back(report);
  return Reply::json(Json{{"id", report["id"]}});
}

RouteModule reportsRoutes("reports", [](DevService& s) {
  s.store().addArea<ReportsState>();
  s.api("POST", "/reports", file);
  s.route(
      "GET", "/_dev/reports",
      [](RequestContext& ctx) { return Reply::json(ctx.service.store().area<ReportsState>().reports); }, Access::Admin);
});

}  // namespace

}  // namespace kivora::devservice
