// Fuzz target for the brand-list document the footer reads (the answer and
// the copy kept of it): the bytes go to its reader as the answer's body
// does. The reader refuses by giving nothing; any throw, crash, or a brand
// or link that breaks what the reader keeps (a name, an https address of at
// most the longest link, no id twice, texts cut to their length, each link
// once in the footer's list) is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include "fuzz_check.h"
#include "modules/ecossistema/ecossistema_dados.h"

using namespace kivora::ecossistema;

namespace {

volatile size_t sink;

void checkLink(const QString& link) {
  KIVORA_FUZZ_FAIL_IF(link.isEmpty() || link.size() > kMaxLink);
  const QUrl url(link, QUrl::StrictMode);
  KIVORA_FUZZ_FAIL_IF(!url.isValid() || url.scheme() != QLatin1String("https"));
}

void checkText(const QString& text) { KIVORA_FUZZ_FAIL_IF(text.isEmpty() || text.size() > kMaxTexto); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<EcossistemaDados> read = EcossistemaDados::analisar(bytes);
  if (!read) return 0;
  KIVORA_FUZZ_FAIL_IF(read->marcas.isEmpty());
  QSet<QString> ids;
  for (const EcossistemaMarca& brand : read->marcas) {
    KIVORA_FUZZ_FAIL_IF(ids.contains(brand.id));
    ids.insert(brand.id);
    checkText(brand.nome);
    checkLink(brand.url);
    if (brand.logoCor) checkLink(*brand.logoCor);
    if (brand.logoBranco) checkLink(*brand.logoBranco);
    if (brand.cor) KIVORA_FUZZ_FAIL_IF(qAlpha(*brand.cor) != 255);
    for (const EcossistemaRede& network : brand.redes) checkLink(network.url);
    for (const QString& language : {QStringLiteral("pt"), QStringLiteral("en"), QStringLiteral("ja")})
      sink = brand.texto(language).value_or(QString()).size();
  }
  for (const EcossistemaRede& network : read->redes) checkLink(network.url);
  QSet<QString> links;
  for (const RotuloRede& label : read->todasRedes()) {
    KIVORA_FUZZ_FAIL_IF(links.contains(label.url));
    links.insert(label.url);
    sink = nomeRede(label.rotulo).size();
  }
  checkText(read->razaoSocial);
  checkText(read->cnpj);
  return 0;
}
