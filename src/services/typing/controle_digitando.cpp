/*
 * Loads and saves the user's own typing style and resolves other people's in batches, all through
 * one request function. carregar and salvar share ownStyle, which holds the busy flag, applies the
 * reply and then empties the cache of resolved styles. resolver fills that cache and consultar
 * reads it until an entry lapses. ownStyle and resolver note a generation number before they wait
 * and compare it afterwards, so a reply that outlives dispose, or for resolver also invalidar,
 * changes nothing.
 */
#include "services/typing/controle_digitando.h"

#include <QPointer>
#include <stdexcept>

#include "model/format_error.h"

namespace kivora {

namespace {

qint64 integerAt(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_number_integer()) throw FormatError("revisao");
  return it->get<qint64>();
}

}  // namespace

ControleDigitando::ControleDigitando(TypingStyleRequest requisitar, QString produto, Clock& clock)
    : requisitar_(std::move(requisitar)), produto_(std::move(produto)), clock_(clock) {
  if (produto_ != QLatin1String("ondrel") && produto_ != QLatin1String("kivora"))
    throw std::invalid_argument("produto");
}

QCoro::Task<void> ControleDigitando::carregar() {
  if (!ativo_ || ocupado_) co_return;
  QCoro::Task<void> loading = ownStyle(QStringLiteral("GET"), std::nullopt);
  co_await std::move(loading);
}

QCoro::Task<void> ControleDigitando::salvar(EstiloDigitando estilo) {
  if (!ativo_ || !carregado_ || ocupado_) throw std::logic_error("indisponivel");
  Json body = estilo.toJson();
  // The revision of the last applied reply; carregado_ above guarantees that there has been one.
  body["revisao"] = revisao_;
  QCoro::Task<void> saving = ownStyle(QStringLiteral("POST"), std::move(body));
  co_await std::move(saving);
}

QCoro::Task<void> ControleDigitando::ownStyle(QString method, std::optional<Json> body) {
  QPointer<ControleDigitando> self(this);
  const qint64 geracao = geracao_;
  ocupado_ = true;
  emit notified();
  const auto same = [self, geracao] { return self && self->ativo_ && self->geracao_ == geracao; };
  try {
    QCoro::Task<Json> request =
        requisitar_(method, QStringLiteral("/digitando/me?produto=") + produto_, std::move(body));
    const Json reply = co_await std::move(request);
    // The controller may have been destroyed or disposed during the wait; then even the busy flag
    // stays untouched.
    if (!same()) co_return;
    self->aplicar(reply);
    self->invalidar();
  } catch (...) {
    if (same()) {
      self->ocupado_ = false;
      emit self->notified();
    }
    throw;
  }
  // invalidar has notified the listeners, and one of them may have disposed of the controller.
  if (same()) {
    self->ocupado_ = false;
    emit self->notified();
  }
}

void ControleDigitando::aplicar(const Json& reply) {
  if (!reply.is_object()) throw FormatError("estilo_invalido");
  const auto estiloJson = reply.find("estilo");
  if (estiloJson == reply.end()) throw FormatError("estilo_invalido");
  EstiloDigitando estilo = EstiloDigitando::deJson(*estiloJson);
  const qint64 revisao = integerAt(reply, "revisao");
  QList<OpcaoDigitando> opcoes;
  if (const auto list = reply.find("opcoes"); list != reply.end()) {
    if (!list->is_array()) throw FormatError("opcoes");
    for (const Json& element : *list) {
      // Options past the 96th are not even parsed, so a malformed one there cannot fail the reply.
      if (opcoes.size() == kOpcoes) break;
      ItemDigitando item = ItemDigitando::deJson(element);
      const auto nomes = element.find("nomes");
      if (nomes == element.end() || !nomes->is_object()) throw FormatError("opcoes");
      OrderedMap<QString, QString> names;
      for (auto it = nomes->begin(); it != nomes->end(); ++it) {
        if (!it.value().is_string()) throw FormatError("opcoes");
        names.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
      }
      opcoes.append(OpcaoDigitando{std::move(item), std::move(names)});
    }
  }
  // Parsing ends here: a FormatError thrown above leaves style, revision and options as they were.
  // A reply without "opcoes" empties the list.
  estilo_ = std::move(estilo);
  revisao_ = revisao;
  opcoes_ = std::move(opcoes);
  carregado_ = true;
}

std::optional<EstiloDigitando> ControleDigitando::consultar(const QString& id) const {
  const EstiloResolvido* entry = resolvidos_.find(id);
  // An entry lapses at ate itself: stored at 1000 for 60000 ms, it is served at 60999 and gone at
  // 61000.
  if (!entry || entry->ate <= clock_.nowMs()) return std::nullopt;
  return entry->estilo;
}

void ControleDigitando::guardar(const QString& id, EstiloDigitando estilo, qint64 ate) {
  // An expired entry keeps its place in the order; a new id goes last.
  resolvidos_.insert(id, EstiloResolvido{ate, std::move(estilo)});
}

// Evicts from the front, the ids inserted first: 128 held plus a batch of 32 new ones drops the 32
// oldest.
void ControleDigitando::aparar() {
  while (resolvidos_.size() > kCache) resolvidos_.remove(resolvidos_.at(0).first);
}

QCoro::Task<void> ControleDigitando::resolver(QStringList ids) {
  if (!ativo_) co_return;
  QStringList lote;
  for (const QString& id : ids) {
    // With 40 unknown ids the first 32 are asked for; the others are not queued and need another
    // call.
    if (lote.size() == kLote) break;
    if (!idDigitandoValido(id) || consultar(id) || pendentes_.contains(id) || lote.contains(id)) continue;
    lote.append(id);
  }
  if (lote.isEmpty()) co_return;
  QPointer<ControleDigitando> self(this);
  const qint64 geracao = geracaoCache_;
  // Marked before the wait, so a call made meanwhile skips these ids.
  for (const QString& id : lote) pendentes_.insert(id);

  Json reply;
  bool failed = false;
  try {
    Json wanted = Json::array();
    for (const QString& id : lote) wanted.push_back(id.toStdString());
    QCoro::Task<Json> request = requisitar_(
        QStringLiteral("POST"), QStringLiteral("/digitando/estilos?produto=") + produto_, Json{{"ids", wanted}});
    reply = co_await std::move(request);
  } catch (...) {
    failed = true;
  }
  // invalidar has already cleared pendentes_, and a newer batch may have marked the same ids, so a
  // stale reply must not remove them.
  if (!self || !self->ativo_ || self->geracaoCache_ != geracao) co_return;

  const Json* estilos = nullptr;
  if (!failed) {
    if (!reply.is_object()) {
      failed = true;
    } else if (const auto it = reply.find("estilos"); it != reply.end()) {
      // A missing list still counts as an answer and gives each id the empty style for 60 s; a
      // wrong type is a failure, kept for 10 s.
      if (it->is_array())
        estilos = &*it;
      else
        failed = true;
    }
  }
  const qint64 now = self->clock_.nowMs();
  if (failed) {
    for (const QString& id : lote) self->guardar(id, EstiloDigitando(), now + kVidaFalhaMs);
    self->aparar();
  } else {
    QSet<QString> found;
    if (estilos) {
      int read = 0;
      for (const Json& element : *estilos) {
        if (read++ == kLote) break;
        try {
          EstiloDigitando estilo = EstiloDigitando::deJson(element);
          const QString id = estilo.id();
          if (!lote.contains(id)) continue;
          found.insert(id);
          self->guardar(id, std::move(estilo), now + kVidaMs);
        } catch (const FormatError&) {
          // A malformed style is skipped; the rest of the batch stands.
        }
      }
    }
    // Ids the service left out get the empty style too, or each call would ask for them again.
    for (const QString& id : lote)
      if (!found.contains(id)) self->guardar(id, EstiloDigitando(), now + kVidaMs);
    self->aparar();
    emit self->notified();
  }
  for (const QString& id : lote) self->pendentes_.remove(id);
}

void ControleDigitando::invalidar() {
  if (!ativo_) return;
  ++geracaoCache_;
  pendentes_.clear();
  resolvidos_.clear();
  emit notified();
}

void ControleDigitando::dispose() {
  ativo_ = false;
  ++geracao_;
  resolvidos_.clear();
  pendentes_.clear();
}

}  // namespace kivora
