// Fuzz target for the release notes: the bytes are read as the public feed
// is (its document, with every picture checked against the feed's own
// address), and as the history built into the application and the stored
// copy are; both lists are then merged as the news page merges them. A
// reader may refuse only as it says (FormatoInvalido); any other exception,
// a crash, an entry without text, a language out of its order, a picture
// off the feed's folder, or a merge out of version order is a finding.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "fuzz_check.h"
#include "modules/novidades/fonte.h"
#include "modules/novidades/modelo.h"

using namespace kivora;
using namespace kivora::novidades;

namespace {

volatile size_t sink;

const QUrl& feedUrl() {
  static const QUrl url(QStringLiteral("https://kivora.example:8443/novidades.json"));
  return url;
}

void checkEntries(const QList<Novidade>& entries) {
  for (const Novidade& n : entries) {
    KIVORA_FUZZ_FAIL_IF(n.textos.isEmpty());
    KIVORA_FUZZ_FAIL_IF(n.versao.isEmpty() && !n.doServidor());
    // Only "pt", "en" and "ja", each once and in that order.
    qsizetype last = -1;
    for (const auto& [language, text] : n.textos) {
      const qsizetype at = idiomasNovidades().indexOf(language);
      KIVORA_FUZZ_FAIL_IF(at <= last);
      last = at;
    }
    for (const QString& language : {QStringLiteral("pt"), QStringLiteral("en"), QStringLiteral("ja")})
      sink = n.texto(language).itens.size() + n.completa() + n.valeEm(QStringLiteral("windows")) + n.chave().size();
    KIVORA_FUZZ_FAIL_IF(compararVersoes(n.versao, n.versao) != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QList<Novidade> remote;
  try {
    remote = lerRemotas(bytes, feedUrl());
  } catch (const FormatoInvalido&) {
  }
  checkEntries(remote);
  for (const Novidade& n : remote) {
    if (n.imagem.isEmpty()) continue;
    const QUrl image(n.imagem, QUrl::StrictMode);
    KIVORA_FUZZ_FAIL_IF(image.scheme() != QLatin1String("https") || image.host() != feedUrl().host() ||
                        image.port() != feedUrl().port() || !image.userInfo().isEmpty());
    KIVORA_FUZZ_FAIL_IF(!image.path().startsWith(QLatin1String("/assets/novidades/")));
  }

  QList<Novidade> local;
  try {
    local = lerNovidades(bytes);
  } catch (const FormatoInvalido&) {
  }
  checkEntries(local);

  const QList<Novidade> merged = juntar(remote, local, true);
  KIVORA_FUZZ_FAIL_IF(merged.size() < remote.size() || merged.size() > remote.size() + local.size());
  for (qsizetype i = 1; i < merged.size(); ++i)
    KIVORA_FUZZ_FAIL_IF(compararVersoes(merged[i - 1].versao, merged[i].versao) < 0);

  // Versions order as numbers do: either way round gives the opposite sign.
  for (qsizetype i = 0; i + 1 < local.size() && i < 8; ++i) {
    const QString& a = local[i].versao;
    const QString& b = local[i + 1].versao;
    KIVORA_FUZZ_FAIL_IF(compararVersoes(a, b) != -compararVersoes(b, a));
  }
  return 0;
}
