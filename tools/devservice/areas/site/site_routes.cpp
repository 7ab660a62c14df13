// The product site's static documents, at the root of the service (the
// client's site base points here):
//   GET /app/info.json                  public information, per language
//   GET /app/lojas.json                 the store listings
//   GET /download/:platform/manifest.json  the download manifest
// Knob "site.documents" lays documents over these by path
// ({"/app/lojas.json": {...}}); a path given the text "absent" answers 404.
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

// Answers a few site paths with built-in JSON documents, each of which a knob can replace or hide.
// Every route hands its full path to one function, which takes the built-in document, lets an
// override for that same path win, and turns a missing result into a 404. Nothing is stored
// between requests, so a knob change shows on the next one.
Json builtIn(DevService& service, const QString& path) {
  // Download addresses use the port this service runs on, so a client following a manifest comes
  // back to this same service.
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(service.port());
  if (path == QLatin1String("/app/lojas.json"))
    return Json{{"play_url", "https://play.google.com/store/apps/details?id=app.kivora.android"},
                {"play_publico", true},
                {"app_store_url", "https://apps.apple.com/br/app/kivora/id6470000000"},
                {"app_store_publico", true}};
  if (path == QLatin1String("/download/windows/manifest.json"))
    return Json{{"version", "0.3.88"},
                {"build", "101"},
                {"url", utf8(base + QStringLiteral("/download/windows/KivoraSetup-0.3.88.exe"))},
                {"status", "stable"}};
  // Unlike the Windows manifest, this one has an older version, the status "internal" and a store
  // address beside the direct download.
  if (path == QLatin1String("/download/android/manifest.json"))
    return Json{{"version", "0.3.80"},
                {"build", "95"},
                {"url", utf8(base + QStringLiteral("/download/android/kivora-0.3.80.apk"))},
                {"play_url", "https://play.google.com/store/apps/details?id=app.kivora.android"},
                {"status", "internal"}};
  // The languages are uneven: "pt" has only a title and a slogan, and the links and legal lists
  // exist in "en" alone. A reader of this document has to cope with missing parts.
  if (path == QLatin1String("/app/info.json"))
    return Json{
        {"site",
         {{"en",
           {{"title", "Kivora"},
            {"slogan", "Your people, your places."},
            {"intro", "Talk, play and go live with your communities."},
            {"features", Json::array({{{"name", "Voice"}, {"text", "Voice rooms that just work."}}})},
            {"safety", {{"title", "Safety"}, {"text", "Family controls for teen accounts."}}}}},
          {"pt", {{"title", "Kivora"}, {"slogan", "Sua gente, seus lugares."}}}}},
        {"links",
         {{"en", Json::array({{{"id", "site"}, {"url", "https://kivora.app/"}, {"title", "Website"}},
                              {{"id", "help"}, {"url", "https://help.kivora.app/en/"}, {"title", "Help"}},
                              {{"id", "elsewhere"}, {"url", "https://example.org/kivora"}, {"title", "Elsewhere"}}})}}},
        {"legal",
         {{"en", Json::array(
                     {{{"id", "terms"}, {"url", "https://help.kivora.app/en/legal/terms"}, {"title", "Terms"}},
                      {{"id", "plain"}, {"url", "http://help.kivora.app/en/legal/privacy"}, {"title", "Privacy"}}})}}}};
  // Null means there is no built-in document. A platform such as "linux" ends here and becomes a
  // 404 in document(), unless the knob supplies one.
  return Json();
}

Reply document(RequestContext& ctx, const QString& path) {
  const Json& overrides = ctx.service.knobs().value(QStringLiteral("site.documents"));
  Json doc = builtIn(ctx.service, path);
  // An override replaces the whole document and is not merged, so it must hold every field the
  // client needs. It is looked up even when there is no built-in document, which lets the knob add
  // a manifest for a new platform.
  if (overrides.is_object() && overrides.contains(utf8(path))) doc = overrides[utf8(path)];
  // A null override hides a document just as "absent" does. Any other string is sent as a JSON
  // string.
  if (doc.is_null() || (doc.is_string() && doc.get<std::string>() == "absent"))
    return Reply::notFound(QStringLiteral("Not found."));
  return Reply::json(doc);
}

RouteModule siteRoutes("site", [](DevService& s) {
  s.route(
      "GET", "/app/info.json", [](RequestContext& ctx) { return document(ctx, QStringLiteral("/app/info.json")); },
      Access::Public);
  s.route(
      "GET", "/app/lojas.json", [](RequestContext& ctx) { return document(ctx, QStringLiteral("/app/lojas.json")); },
      Access::Public);
  s.route(
      "GET", "/download/:platform/manifest.json",
      [](RequestContext& ctx) {
        // The path is put together again from the parameter so that it matches both the built-in
        // paths and the knob's keys: "windows" gives "/download/windows/manifest.json".
        return document(ctx, QStringLiteral("/download/") + ctx.param(QStringLiteral("platform")) +
                                 QStringLiteral("/manifest.json"));
      },
      Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
