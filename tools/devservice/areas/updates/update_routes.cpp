// The Linux client's update, as the product site offers it:
//   GET /download/linux/manifest.json  the release on offer: by default the one the
//                                      client runs (the seed's "client_version"
//                                      "latest", so nothing is offered), once
//                                      published the newer 0.3.89 build 102; size,
//                                      sha256, the address on 127.0.0.1, a mirror
//                                      on localhost and "notas" per language
//   POST /_dev/updates/release         (admin) publishes 0.3.89 build 102: the
//                                      manifest offers it and the version check
//                                      names it the latest release
//   GET /download/linux/:file          the package, with "Range: bytes=N-"
//                                      (206; 416 past the end)
// Knob "site.documents" lays another manifest over the built-in one (as for
// the site's other documents). Knob "update.transfer" misbehaves per host
// ("127.0.0.1", "localhost" or "*" for both), an object of:
//   "statuses": [503, ...]  the next requests answer these, one each
//   "ignore_range": true    a range request gets the whole package (200)
//   "wrong_start": true     a 206 whose Content-Range starts one byte late
//   "cut_after": N          the connection closes after N body bytes
//   "overrun": N            no length is declared and N bytes follow the package
//   "bytes_per_second": N   the body is throttled to this rate
//   "stall_after": N        after N body bytes nothing more comes
#include "areas/updates/package_stream.h"
#include "areas/updates/update_package.h"
#include "core/dev_service.h"
#include "core/guarded_tcp_server.h"
#include "core/route_module.h"

#include <optional>

namespace kivora::devservice {

namespace {

const QString kManifestPath = QStringLiteral("/download/linux/manifest.json");
const QString kTransferKnob = QStringLiteral("update.transfer");
const char* const kNewerVersion = "0.3.89";
constexpr int kNewerBuild = 102;

// Whether the newer release was published in this run of the store.
struct UpdatesState {
  static constexpr const char* kName = "updates";
  bool released = false;
  Json toJson() const { return Json{{"released", released}}; }
};

// "0.3.88+101" as its version and build; none for another shape.
std::optional<std::pair<std::string, int>> releaseParts(const Json& label) {
  if (!label.is_string()) return std::nullopt;
  const QString text = QString::fromStdString(label.get<std::string>());
  const QStringList parts = text.split(QLatin1Char('+'));
  bool number = false;
  const int build = parts.size() == 2 ? parts[1].toInt(&number) : 0;
  if (!number || parts[0].isEmpty()) return std::nullopt;
  return std::pair{parts[0].toStdString(), build};
}

Json linuxManifest(DevService& service) {
  const QString path = QStringLiteral("/download/linux/") + linuxPackageName();
  std::string version = kNewerVersion;
  int build = kNewerBuild;
  if (!service.store().area<UpdatesState>().released) {
    // The running client's own release: the seed's latest, which the
    // version check reports too.
    const auto current = releaseParts(member(member(service.store().doc(), "client_version"), "latest"));
    version = current ? current->first : "0.3.88";
    build = current ? current->second : 101;
  }
  return Json{{"version", version},
              {"build", build},
              {"size", linuxPackage().size()},
              {"sha256", linuxPackageSha256().toStdString()},
              {"url", utf8(QStringLiteral("http://127.0.0.1:%1").arg(service.port()) + path)},
              {"mirrors", Json::array({utf8(QStringLiteral("http://localhost:%1").arg(service.port()) + path)})},
              {"notas",
               {{"en", "Faster start-up and steadier voice rooms.\nSmaller fixes."},
                {"pt", "Início mais rápido e salas de voz mais estáveis.\nPequenas correções."},
                {"ja", "起動が速くなり、ボイスルームが安定しました。\n細かな修正。"}}}};
}

Reply manifest(RequestContext& ctx) {
  const Json& overrides = ctx.service.knobs().value(QStringLiteral("site.documents"));
  Json doc = linuxManifest(ctx.service);
  if (overrides.is_object() && overrides.contains(utf8(kManifestPath))) doc = overrides[utf8(kManifestPath)];
  if (doc.is_null() || (doc.is_string() && doc.get<std::string>() == "absent"))
    return Reply::notFound(QStringLiteral("Not found."));
  return Reply::json(doc);
}

QString hostOf(const RequestContext& ctx) {
  QString host = QString::fromLatin1(ctx.header("host")).trimmed().toLower();
  const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
  if (colon > 0 && !host.endsWith(QLatin1Char(']'))) host.truncate(colon);
  return host;
}

// The knob's entry for this request's host, with one status consumed.
Json transferRule(RequestContext& ctx, std::optional<int>* status) {
  FaultKnobs& knobs = ctx.service.knobs();
  Json all = knobs.value(kTransferKnob);
  if (!all.is_object()) return Json::object();
  const std::string host = utf8(hostOf(ctx));
  const std::string key = all.contains(host) ? host : std::string("*");
  if (!all.contains(key) || !all[key].is_object()) return Json::object();
  Json& rule = all[key];
  Json& statuses = rule["statuses"];
  if (statuses.is_array() && !statuses.empty()) {
    if (statuses.front().is_number_integer()) *status = statuses.front().get<int>();
    statuses.erase(statuses.begin());
    knobs.set(kTransferKnob, all);
  }
  return rule;
}

qint64 integerOf(const Json& rule, const char* key, qint64 fallback) {
  const Json& v = member(rule, key);
  return v.is_number_integer() ? v.get<qint64>() : fallback;
}

// "bytes=N-" or "bytes=N-M"; none for anything else.
std::optional<std::pair<qint64, qint64>> parseRange(const QByteArray& header, qint64 size) {
  const QByteArray h = header.trimmed();
  if (!h.startsWith("bytes=")) return std::nullopt;
  const QList<QByteArray> parts = h.mid(6).split('-');
  if (parts.size() != 2) return std::nullopt;
  bool ok = false;
  const qint64 first = parts[0].toLongLong(&ok);
  if (!ok || first < 0) return std::nullopt;
  qint64 last = size - 1;
  if (!parts[1].isEmpty()) {
    last = parts[1].toLongLong(&ok);
    if (!ok || last < first) return std::nullopt;
    last = std::min(last, size - 1);
  }
  return std::pair{first, last};
}

Reply package(RequestContext& ctx) {
  if (ctx.param(QStringLiteral("file")) != linuxPackageName()) return Reply::notFound(QStringLiteral("Not found."));
  std::optional<int> status;
  const Json rule = transferRule(ctx, &status);
  if (status) return Reply::raw(*status, "Not now.", "text/plain");
  const QByteArray& data = linuxPackage();
  const qint64 size = data.size();
  std::optional<std::pair<qint64, qint64>> range = parseRange(ctx.header("range"), size);
  if (member(rule, "ignore_range").is_boolean() && member(rule, "ignore_range").get<bool>()) range.reset();
  if (range && range->first >= size)
    return Reply::raw(416, "Past the end.", "text/plain")
        .header("Content-Range", "bytes */" + QByteArray::number(size));

  StreamPlan plan;
  plan.data = &data;
  plan.from = range ? range->first : 0;
  plan.end = range ? range->second + 1 : size;
  plan.overrun = std::max<qint64>(0, integerOf(rule, "overrun", 0));
  plan.cutAfter = integerOf(rule, "cut_after", -1);
  plan.stallAfter = integerOf(rule, "stall_after", -1);
  plan.bytesPerSecond = std::max<qint64>(0, integerOf(rule, "bytes_per_second", 0));
  QList<QPair<QByteArray, QByteArray>> headers{{"Accept-Ranges", "bytes"}};
  if (range) {
    const bool wrongStart = member(rule, "wrong_start").is_boolean() && member(rule, "wrong_start").get<bool>();
    headers.append({"Content-Range", "bytes " + QByteArray::number(plan.from + (wrongStart ? 1 : 0)) + '-' +
                                         QByteArray::number(range->second) + '/' + QByteArray::number(size)});
  }
  bool closeAfter = false;
  const QPointer<QTcpSocket> socket = ctx.later().takeSocket(&closeAfter);
  if (!socket) return Reply::later();
  plan.closeAfter = closeAfter || plan.overrun > 0;
  // Without a declared length the end of the body is the end of the connection.
  const qsizetype declared = plan.overrun > 0 ? -1 : static_cast<qsizetype>(plan.end - plan.from);
  plan.head = responseHead(range ? 206 : 200, "application/gzip", declared, headers, plan.closeAfter);
  PackageStream::start(socket, std::move(plan));
  return Reply::later();
}

Reply publishRelease(RequestContext& ctx) {
  ctx.service.store().area<UpdatesState>().released = true;
  Json& doc = ctx.service.store().doc();
  if (!doc["client_version"].is_object()) doc["client_version"] = Json::object();
  const std::string label = std::string(kNewerVersion) + "+" + std::to_string(kNewerBuild);
  doc["client_version"]["latest"] = label;
  return Reply::json(Json{{"version", kNewerVersion}, {"build", kNewerBuild}, {"latest", label}});
}

RouteModule updateRoutes("updates", [](DevService& s) {
  s.store().addArea<UpdatesState>();
  s.route("GET", kManifestPath, manifest, Access::Public);
  s.route("POST", "/_dev/updates/release", publishRelease, Access::Admin);
  s.route("GET", "/download/linux/:file", package, Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
