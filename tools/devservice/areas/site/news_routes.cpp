// The release notes the client reads at the product site's root:
//   GET /novidades.json   the public feed ("versoes")
//
// Knob "news.document" changes the answer:
//   {"status": 503}                     that status, no body
//   {"pad_to": 4194305}                 the document padded with trailing
//                                       blanks to that many bytes
//   {"image_origin": "https://elsewhere.example"}
//                                       the first entry's picture on that
//                                       origin
//   {"text": "..."}                     that text instead
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

// Builds a fixed release feed and sends it as indented JSON, unless a knob bends the answer. The
// feed is made anew for each request, so a change to it never carries over to the next. The knob's
// steps run in a set order: a status ends the request at once, the picture address is changed in
// the document before it becomes text, and replacement text and padding work on the finished
// bytes.
Json newsText(const char* titulo, const char* frase, std::initializer_list<const char*> itens) {
  Json lista = Json::array();
  for (const char* item : itens) lista.push_back(item);
  return Json{{"titulo", titulo}, {"frase", frase}, {"itens", lista}};
}

// The order of the entries is part of the contract with newsReply, which changes the picture of
// entry 0. They are not sorted by date: the second one is newer than the first.
Json newsFeed() {
  Json versoes = Json::array();
  versoes.push_back(Json{
      {"versao", "0.3.88"},
      {"build", 101},
      {"publicado_em", "2026-12-12T10:00:00Z"},
      {"imagem", "assets/novidades/trilhas.webp"},
      {"textos",
       {{"pt", newsText("Trilhas de aprendizado", "Aprenda o Kivora fazendo, passo a passo.",
                     {"Trilhas guiadas em todas as páginas", "Guias do wiki também sem conexão",
                      "Novidades ao atualizar"})},
        {"en", newsText("Learning paths", "Learn Kivora by doing, step by step.",
                     {"Guided paths across every page", "Wiki guides offline too", "What's new after an update"})},
        {"ja", newsText("学習パス", "実際に使いながら、一歩ずつ Kivora を学べます。",
                     {"すべてのページでガイド付きパス", "オフラインでも読める Wiki ガイド", "アップデート後の最新情報"})}}}});
  // A server entry has another shape: it is marked by "tipo" and has an "id" and "noAr" in place
  // of "versao" and "build".
  versoes.push_back(Json{
      {"tipo", "servidor"},
      {"id", "pulse-2026-12"},
      {"noAr", "0.3.80"},
      {"publicado_em", "2026-12-14T09:00:00Z"},
      {"textos",
       {{"pt", newsText("Pulso mais rápido", "O resumo do que acontece agora carrega em metade do tempo.",
                     {"Salas de voz ativas primeiro"})},
        {"en", newsText("A faster pulse", "The overview of what happens now loads in half the time.",
                     {"Active voice rooms first"})},
        {"ja", newsText("より速いパルス", "いま起きていることの概要が半分の時間で読み込まれます。",
                     {"アクティブなボイスルームを先頭に"})}}}});
  // This entry has neither a build nor a picture, so the feed also covers a release where both are
  // absent.
  versoes.push_back(Json{
      {"versao", "0.3.87"},
      {"publicado_em", "2026-11-20T12:00:00Z"},
      {"textos",
       {{"pt", newsText("Calendário de eventos", "Veja os eventos do servidor por mês, semana ou lista.",
                     {"Eventos recorrentes", "Lembretes de interesse"})},
        {"en", newsText("Events calendar", "See a server's events by month, week or list.",
                     {"Recurring events", "Interest reminders"})},
        {"ja", newsText("イベントカレンダー", "サーバーのイベントを月・週・リストで表示します。",
                     {"繰り返しイベント", "興味ありのリマインダー"})}}}});
  return Json{{"versoes", versoes}};
}

Reply newsReply(RequestContext& ctx) {
  const Json& rule = ctx.service.knobs().value(QStringLiteral("news.document"));
  Json document = newsFeed();
  if (rule.is_object()) {
    // A status wins over every other key in the rule. A value that is not an integer is ignored
    // and the normal answer goes out.
    if (rule.contains("status") && rule["status"].is_number_integer())
      return Reply::raw(rule["status"].get<int>(), QByteArray(), "application/json");
    if (rule.contains("image_origin") && rule["image_origin"].is_string())
      document["versoes"][0]["imagem"] = rule["image_origin"].get<std::string>() + "/assets/novidades/trilhas.webp";
  }
  QByteArray body = QByteArray::fromStdString(document.dump(2));
  if (rule.is_object()) {
    if (rule.contains("text") && rule["text"].is_string()) body = QByteArray::fromStdString(rule["text"].get<std::string>());
    // Padding comes last so that it also applies to replacement text. Sizes count UTF-8 bytes, not
    // characters: a body of 100 bytes with a "pad_to" of 120 gains 20 blanks, while 80 leaves it
    // as it is, since nothing is ever cut. Trailing blanks keep valid JSON valid.
    if (rule.contains("pad_to") && rule["pad_to"].is_number_integer()) {
      const qint64 size = rule["pad_to"].get<qint64>();
      if (size > body.size()) body.append(QByteArray(size - body.size(), ' '));
    }
  }
  return Reply::raw(200, body, "application/json; charset=utf-8");
}

RouteModule newsRoutes("news", [](DevService& s) { s.route("GET", "/novidades.json", newsReply, Access::Public); });

}  // namespace

}  // namespace kivora::devservice
