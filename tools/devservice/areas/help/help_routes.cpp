// Help articles in the user's language ("lang", else English):
//   GET /help/articles          the list
//   GET /help/articles/:slug    one article, 404 when there is none
// The articles are this service's own (they differ from the client's shipped
// copy, so a test can tell which one it sees). Knob "help.articles_empty"
// (true) answers an empty list.
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

Json article(const char* slug, const char* category, const char* title, const char* summary, const char* body) {
  return Json{{"slug", slug}, {"category", category}, {"title", title}, {"summary", summary}, {"body_md", body}};
}

const Json& articles() {
  static const Json all = {
      {"en", Json::array({article("getting-started", "conta", "Getting started on the service",
                                  "Your first server, your first friends.",
                                  "Join a server from an invite, or create your own from the **+** button."),
                          article("mobile-app", "instalacao", "The phone app", "Where to get the app for your phone.",
                                  "Get it on Google  Play or from the App Store."),
                          article("sideload", "instalacao", "Installing without a store",
                                  "Install the app from a file.", "Download the APK and open it on your phone."),
                          article("receipts", "pagamentos", "Receipts", "Where to find your receipts.",
                                  "Every purchase sends a receipt to your e-mail."),
                          article("card-payments", "pagamentos", "Card payments", "Paying by card.",
                                  "Cards are charged when you confirm.")})},
      {"pt", Json::array({article("getting-started", "conta", "Primeiros passos no serviço",
                                  "Seu primeiro servidor, seus primeiros amigos.",
                                  "Entre em um servidor por convite, ou crie o seu pelo botão **+**.")})}};
  return all;
}

const Json& listFor(const QString& language) {
  const Json& entry = member(articles(), utf8(language));
  return entry.is_array() ? entry : articles()["en"];
}

RouteModule helpRoutes("help", [](DevService& s) {
  s.api(
      "GET", "/help/articles",
      [](RequestContext& ctx) {
        if (ctx.service.knobs().flag(QStringLiteral("help.articles_empty"))) return Reply::json(Json::array());
        return Reply::json(listFor(ctx.queryValue(QStringLiteral("lang"))));
      },
      Access::Public);
  s.api(
      "GET", "/help/articles/:slug",
      [](RequestContext& ctx) {
        for (const Json& a : listFor(ctx.queryValue(QStringLiteral("lang"))))
          if (text(a, "slug") == ctx.param(QStringLiteral("slug"))) return Reply::json(a);
        return Reply::notFound(QStringLiteral("No such article."));
      },
      Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
