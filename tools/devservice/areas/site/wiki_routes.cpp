// The learning wiki's documents and media, at the root of the service (the
// client's wiki base points here):
//   GET /kivora/:doc               ":doc" is <slug>.json, with ?lang=pt|en|ja;
//                                  the public page of a guide without ".json"
//   GET /midia/kivora/:hash/:name  a content-addressed media file
//   GET /kivora/midia/:name        the same file under its readable name
// The documents are the files of seed/wiki/<lang>/, written (with their
// checksums) by seed/wiki/make_wiki.py.
//
// Knob "wiki.documents" changes the answer of one document path
// ("/kivora/trilha-amigos.json"), for every language:
//   {"status": 304}                     that status, no body
//   {"redirect": "/kivora/aprender.json"}  302 to that place
//   {"pad_to": 2097152}                 the document, padded with trailing
//                                       blanks to that many bytes
//   {"bad_utf8": true}                  a malformed byte inside the text
//   {"upper_checksum": true}            the checksum in upper-case hex
//   {"text": "..."}                     that text instead
// Stalls and delays come from the generic HTTP fault rules.
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

QString wikiDir() { return QStringLiteral(KIVORA_DEVSERVICE_WIKI); }

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Reply documentReply(RequestContext& ctx) {
  const QString doc = ctx.param(QStringLiteral("doc"));
  static const QRegularExpression slugJson(QStringLiteral("^([a-z0-9]+(?:-[a-z0-9]+)*)(\\.json)?$"));
  const auto m = slugJson.match(doc);
  if (!m.hasMatch()) return Reply::notFound(QStringLiteral("Not found."));
  QString lang = ctx.queryValue(QStringLiteral("lang"));
  if (lang != QLatin1String("pt") && lang != QLatin1String("ja")) lang = QStringLiteral("en");
  const QString slug = m.captured(1);
  if (m.captured(2).isEmpty()) {
    // The public page of a guide, as a browser would be shown it.
    const QByteArray page = "<!doctype html><meta charset=utf-8><title>" + slug.toUtf8() + "</title><h1>" +
                            slug.toUtf8() + "</h1>";
    return Reply::raw(200, page, "text/html; charset=utf-8");
  }
  QByteArray body = readFile(wikiDir() + QLatin1Char('/') + lang + QLatin1Char('/') + slug + QStringLiteral(".json"));
  const Json& knobs = ctx.service.knobs().value(QStringLiteral("wiki.documents"));
  const std::string path = "/kivora/" + utf8(doc);
  const Json rule = knobs.is_object() && knobs.contains(path) ? knobs[path] : Json();
  if (rule.is_object()) {
    if (rule.contains("status") && rule["status"].is_number_integer())
      return Reply::raw(rule["status"].get<int>(), QByteArray(), "application/json");
    if (rule.contains("redirect") && rule["redirect"].is_string()) {
      Reply r = Reply::raw(302, QByteArray(), "text/plain");
      r.headers.append({"Location", QByteArray::fromStdString(rule["redirect"].get<std::string>())});
      return r;
    }
    if (rule.contains("text") && rule["text"].is_string()) body = QByteArray::fromStdString(rule["text"].get<std::string>());
    if (rule.value("upper_checksum", false)) {
      static const QRegularExpression sum(QStringLiteral("\"checksum\": \"([0-9a-f]{64})\""));
      QString text = QString::fromUtf8(body);
      const auto found = sum.match(text);
      if (found.hasMatch()) text.replace(found.capturedStart(1), 64, found.captured(1).toUpper());
      body = text.toUtf8();
    }
    if (rule.value("bad_utf8", false)) {
      const qsizetype at = body.indexOf("\"markdown\": \"");
      if (at >= 0) body.insert(at + 13, "\xff\xfe");
    }
    if (rule.contains("pad_to") && rule["pad_to"].is_number_integer()) {
      const qint64 size = rule["pad_to"].get<qint64>();
      if (size > body.size()) body.append(QByteArray(size - body.size(), ' '));
    }
  }
  if (body.isEmpty()) return Reply::notFound(QStringLiteral("Not found."));
  return Reply::raw(200, body, "application/json; charset=utf-8");
}

Reply mediaReply(RequestContext& ctx) {
  if (ctx.param(QStringLiteral("name")) != QLatin1String("capa.png")) return Reply::notFound(QStringLiteral("Not found."));
  return Reply::raw(200, readFile(wikiDir() + QStringLiteral("/capa.png")), "image/png");
}

RouteModule wikiRoutes("wiki", [](DevService& s) {
  s.route("GET", "/kivora/:doc", documentReply, Access::Public);
  s.route("GET", "/kivora/midia/:name", mediaReply, Access::Public);
  s.route("GET", "/midia/kivora/:hash/:name", mediaReply, Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
