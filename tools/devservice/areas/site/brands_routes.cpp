// The maker's brand list that the ecosystem footer reads:
//   GET /marcas.json   {"marcas": [...], "empresa": {...}, "redes": {...}}
#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

// Builds a fixed brand document and serves it at one public route. Each brand goes through one
// helper that gives it the same keys, with its description nested by language, and the list is
// then joined with the company data and the shared social links. Nothing is read from the store or
// the knobs, so every request gets the same content.
Json brand(const char* id, const char* nome, const char* url, const char* pt, const char* en, const char* cor) {
  return Json{{"id", id}, {"nome", nome}, {"url", url}, {"descricao", {{"pt", pt}, {"en", en}}}, {"cor", cor}};
}

Json brandList() {
  Json marcas = Json::array();
  marcas.push_back(brand("kivora", "Kivora", "https://kivora.app", "Comunidades, voz e transmissões.",
                         "Communities, voice and streams.", "#8B5CF6"));
  marcas.push_back(brand("pellam-estudio", "Pellam Estúdio", "https://estudio.pellam.com.br",
                         "Jogos independentes feitos no Brasil.", "Independent games made in Brazil.", "#F97316"));
  marcas.push_back(brand("pellam-play", "Pellam Play", "https://play.pellam.com.br", "Torneios e ligas para todos.",
                         "Tournaments and leagues for everyone.", "#22C55E"));
  marcas.push_back(brand("pellam-arte", "Pellam Arte", "https://arte.pellam.com.br",
                         "Arte e recursos livres para criadores.", "Free art and assets for creators.", "#EC4899"));
  marcas.push_back(brand("pellam-escola", "Pellam Escola", "https://escola.pellam.com.br",
                         "Cursos de criação de jogos.", "Game-making courses.", "#0EA5E9"));
  // The index counts in push order, so 1 is the second brand. Putting another one before it would
  // move these links to the wrong entry. This is the only brand with "redes" of its own; the key
  // of that name at the top level is separate.
  marcas[1]["redes"] = {{"youtube", "https://www.youtube.com/@pellamestudio"}};
  return Json{{"marcas", marcas},
              {"empresa", {{"razao_social", "Pellam Tecnologia Ltda."}, {"cnpj", "00.000.000/0001-00"}}},
              {"redes", {{"instagram", "https://www.instagram.com/pellam"}, {"facebook", "https://www.facebook.com/pellam"}}}};
}

RouteModule brandsRoutes("brands", [](DevService& s) {
  s.route("GET", "/marcas.json", [](RequestContext&) { return Reply::json(brandList()); }, Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
