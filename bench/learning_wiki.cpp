// The learning wiki's costs on a 1.9 MiB article: validation (parse,
// canonical form, SHA-256) against a bare parse and hash of the same bytes,
// the html body's text, pruning 2,000 stored keys, one page observer's
// check on a 7-step path, the memory one article load holds, and reading a
// 4 MiB release-notes body against a bare parse of it.
//
//   bench_learning_wiki [--smoke]
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "data/wiki/wiki_cache.h"
#include "model/learning_guidance.h"
#include "model/learning_progress.h"
#include "model/wiki/wiki_canonical.h"
#include "model/wiki/wiki_document.h"
#include "model/wiki/wiki_records.h"
#include "model/missions.h"
#include "modules/novidades/fonte.h"

using namespace kivora;

namespace {

// Finds the VmRSS line and turns its kB count into MiB: "VmRSS:   20480 kB" loses its first six
// characters, is trimmed and split at the space, and 20480 / 1024 gives 20. A file that can't be
// opened, or one without the line, gives 0.
double rssMib() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  return 0;
}

// An article of about `bytes` bytes: long markdown and html bodies and a
// list of numbered sections with numbers of both kinds.
QString article(qint64 bytes) {
  Json a = {{"schema_version", 1}, {"produto", "kivora"}, {"idioma", "pt"}, {"slug", "trilha-amigos"},
            {"titulo", "Trilha com amigos"}, {"resumo", "Adicione amigos."}, {"ordem", 3.5}};
  std::string md, html;
  Json sections = Json::array();
  int i = 0;
  // The two bodies together stop at about four fifths of the target, 1,593,835 of 1,992,294 bytes;
  // the sections, the other fields and the JSON escapes come on top. Both strings hold UTF-8, so
  // accented letters count as two bytes.
  while (static_cast<qint64>(md.size() + html.size()) < bytes * 4 / 5) {
    md += "## Seção " + std::to_string(i) + "\n\nTexto com [um link](primeiros-passos) e **ênfase** — ";
    md += "Olá, mundo! Ação, coração, informação.\n\n";
    html += "<h2>Seção " + std::to_string(i) + "</h2><p>Texto &amp; <b>ênfase</b><br/>linha</p><ul><li>um</li>";
    html += "<li class=\"x\">dois</li></ul><script>var x = " + std::to_string(i) + ";</script>";
    // Every eighth section goes into the list with a whole number and a fraction, such as 8 and
    // 0.8, so the canonical form has to write both kinds.
    if (i % 8 == 0) sections.push_back({{"n", i}, {"peso", 0.1 * i}, {"id", "s" + std::to_string(i)}});
    ++i;
  }
  a["markdown"] = md;
  a["html"] = html;
  a["secoes"] = sections;
  // Set last, because the checksum is taken over the fields filled in above; a field changed after
  // this line would leave it stale.
  a["checksum"] = wikiArticleChecksum(a).toStdString();
  return QString::fromStdString(dumpJson(a));
}

// The plain mean over all runs, the first cold one included: 10 runs in 25,000,000 ns give 2.5 ms.
// `runs` must be above zero, as it is the divisor.
template <typename F>
double averageMs(int runs, F&& f) {
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < runs; ++i) f();
  return static_cast<double>(t.nsecsElapsed()) / 1e6 / runs;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Only the first argument is looked at, so --smoke has no effect in a later position.
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const qint64 size = smoke ? 64 * 1024 : qint64{1'992'294};  // 1.9 MiB
  const int runs = smoke ? 1 : 10;
  const QString text = article(size);
  const QByteArray bytes = text.toUtf8();
  const WikiSite site = WikiSite::fromBase(QStringLiteral("https://wiki.kivora.app"));

  // Each timed lambda adds something of its result here. Being volatile, the sum must really be
  // stored, which keeps the compiler from dropping the measured work.
  volatile size_t sink = 0;
  const double validate = averageMs(runs, [&] {
    sink = sink + validateWikiText(text, QStringLiteral("trilha-amigos"), QStringLiteral("pt"), true, site).size();
  });
  // The baseline starts from UTF-8 bytes encoded before the clock runs, so the conversion from
  // QString is not part of its time.
  const double raw = averageMs(runs, [&] {
    const Json parsed = parseJson(bytes);
    sink = sink + parsed.size() + static_cast<size_t>(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).size());
  });
  // Parsed out beforehand, so that the figure holds the text extraction alone.
  const QString html = QString::fromStdString(parseJson(bytes)["html"].get<std::string>());
  const double htmlMs = averageMs(runs, [&] { sink = sink + static_cast<size_t>(wikiHtmlText(html).size()); });

  QStringList keys;
  // Every third key is English, 667 of the 2,000, and the rest Portuguese. guia-1 falls among the
  // Portuguese ones, so the key passed to the pruning below is in the list.
  for (int i = 0; i < 2000; ++i)
    keys << QStringLiteral("wiki.kivora.v1.%1.guia-%2").arg(i % 3 == 0 ? "en" : "pt").arg(i);
  // An index key and a key without the wiki prefix join the articles, so the pruning also has to
  // tell these apart.
  keys << QStringLiteral("wiki.kivora.v1.pt.indice") << QStringLiteral("home.dataSaver");
  const double pruneMs = averageMs(runs * 10, [&] {
    sink = sink + static_cast<size_t>(wikiKeysToPrune(keys, QStringLiteral("pt"), QStringLiteral("wiki.kivora.v1.pt.guia-1")).size());
  });

  const Json settings = {{"learning",
                          {{"profile", "amigos"},
                           {"invited", true},
                           {"active", true},
                           {"cursor", 3},
                           {"done", {"basic:friends", "basic:appearance", "basic:privacy"}},
                           {"skipped", Json::array()}}}};
  const int checks = smoke ? 100 : 20000;
  // Each check rebuilds the progress from its JSON and makes the signature too, so the figure
  // covers all three steps. averageMs returns milliseconds; the factor of 1000 makes them
  // microseconds.
  const double observeUs = averageMs(checks, [&] {
    const LearningProgress p = LearningProgress::fromJson(settings["learning"]);
    const LearningProgress o = p.observe(false, QStringLiteral("settings"), QStringLiteral("notifications"));
    const QString sig = learningObservationSignature(QStringLiteral("1"), QStringLiteral("f"), QStringLiteral("settings"),
                                                     QStringLiteral("notifications"), false, p, 0);
    sink = sink + static_cast<size_t>(o.completed() > p.completed()) + static_cast<size_t>(sig.size());
  }) * 1000.0;

  const double before = rssMib();
  // Declared outside the block because it is printed after the article's values are gone.
  double growth = 0;
  {
    const Json data = validateWikiText(text, QStringLiteral("trilha-amigos"), QStringLiteral("pt"), true, site);
    const WikiArticle a(data, site);
    const QString shown = filterWikiArticleLinks(a.markdown(), {}, QStringLiteral("site"), QStringLiteral("pt"), site);
    sink = sink + static_cast<size_t>(shown.size());
    // Measured while the load's values are alive.
    growth = std::max(0.0, rssMib() - before);
  }

  std::printf("validate_ms=%.2f\n", validate);
  std::printf("raw_parse_hash_ms=%.2f\n", raw);
  std::printf("validate_ratio=%.2f\n", raw > 0 ? validate / raw : 0.0);
  std::printf("html_text_ms=%.2f\n", htmlMs);
  std::printf("prune_ms=%.3f\n", pruneMs);
  std::printf("observe_us=%.2f\n", observeUs);
  std::printf("rss_growth_mib=%.2f\n", growth);

  // A release-notes feed of about 4 MiB: entries with a picture each and
  // their texts in the three languages.
  const qint64 newsSize = smoke ? 64 * 1024 : qint64{4} * 1024 * 1024;
  Json versoes = Json::array();
  std::string filler(700, 'x');
  qint64 approx = 0;
  // Stops 8 KiB short of the target. An entry is roughly 4.5 KiB, six fillers of 700 bytes plus
  // its small fields, so the last one cannot carry the feed past the target.
  for (int i = 0; approx < newsSize - 8192; ++i) {
    Json textos = Json::object();
    for (const char* lang : {"pt", "en", "ja"})
      textos[lang] = {{"titulo", "Versão " + std::to_string(i)}, {"frase", filler}, {"itens", {filler, "b", "c"}}};
    Json entry = {{"versao", "0." + std::to_string(i / 100) + "." + std::to_string(i % 100)},
                  {"publicado_em", "2026-12-12T10:00:00Z"},
                  {"imagem", "assets/novidades/n" + std::to_string(i) + ".webp"},
                  {"textos", textos}};
    approx += static_cast<qint64>(entry.dump().size()) + 1;
    versoes.push_back(std::move(entry));
  }
  QByteArray news = QByteArray::fromStdString(Json{{"versoes", versoes}}.dump());
  // Trailing spaces are valid JSON whitespace, so they bring the body to its exact size without
  // changing what it holds. Both measurements below read the same padded bytes.
  if (news.size() < newsSize) news.append(QByteArray(newsSize - news.size(), ' '));
  const QUrl newsUrl(QStringLiteral("https://kivora.app/novidades.json"));
  const double newsMs = averageMs(runs, [&] { sink = sink + static_cast<size_t>(novidades::lerRemotas(news, newsUrl).size()); });
  const double rawNewsMs = averageMs(runs, [&] { sink = sink + parseJson(news).size(); });
  std::printf("news_read_ms=%.2f\n", newsMs);
  std::printf("raw_news_parse_ms=%.2f\n", rawNewsMs);
  std::printf("news_ratio=%.2f\n", rawNewsMs > 0 ? newsMs / rawNewsMs : 0.0);

  // The missions checklist over a full state: a complete account, its
  // servers, 50 channels of 50 cached messages, none of them the account's
  // (so the whole cache is walked), no call and no flags.
  QHash<QString, QList<Message>> cache;
  // Ids stay distinct because a channel uses only 50 of its 100 numbers: channel 1, message 2 is
  // 102. Author ids run from 20 to 249, so none equals the account's id of 1.
  for (int c = 0; c < 50; ++c) {
    QList<Message>& channel = cache[QStringLiteral("c%1").arg(c)];
    for (int m = 0; m < 50; ++m)
      channel << Message(Json{{"id", std::to_string(c * 100 + m)},
                              {"content", "hello there"},
                              {"author", {{"id", "2" + std::to_string(m)}, {"username", "friend"}}}});
  }
  MissionSnapshot snapshot;
  snapshot.user = User(Json{{"id", "1"}, {"display_name", "Ana"}, {"bio", "hi"}, {"avatar_url", "/a.png"},
                            {"flags", {{"mfa_enabled", false}}}});
  snapshot.hasGuilds = true;
  // The snapshot keeps a pointer, so the cache must outlive it and stay unchanged while the
  // missions are timed.
  snapshot.messageCache = &cache;
  const int missionRuns = smoke ? 1 : 2000;
  // The added 1 moves the sum on even when no mission counts as done, which matters for the exit
  // code below.
  const double missionsMs = averageMs(missionRuns, [&] { sink = sink + missionsDone(missionTasks(snapshot)) + 1; });
  std::printf("missions_us=%.2f\n", missionsMs * 1000.0);
  return sink == 0 ? 1 : 0;
}
