#pragma once
// The typing-style controller ("ControleDigitando"): the user's own style
// (loaded, saved with the revision it was based on) and the styles of other
// people who are typing, resolved in batches and kept for a short time. The
// state holds at most one and drops it when the session changes; the typing
// line and the style editor read it and rebuild on notified().
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/ordered_map.h"
#include "model/typing/estilo_digitando.h"

namespace kivora {

// How a controller reaches the service: method, request path with its
// query, body; the answer object. The state binds it to the session that
// made the controller, so a request of an older session fails.
using TypingStyleRequest = std::function<QCoro::Task<Json>(QString method, QString address, std::optional<Json> body)>;

// A resolved style and when it lapses (milliseconds on the controller's clock).
struct EstiloResolvido {
  qint64 ate = 0;
  EstiloDigitando estilo;
};

class TypingStyleController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~TypingStyleController() override = default;

  virtual bool ativo() const = 0;
  virtual bool carregado() const = 0;
  virtual bool ocupado() const = 0;
  virtual const EstiloDigitando& estilo() const = 0;
  virtual const QList<OpcaoDigitando>& opcoes() const = 0;
  virtual const OrderedMap<QString, EstiloResolvido>& resolvidos() const = 0;

  // Loads the user's own style; fails with the request's error.
  virtual QCoro::Task<void> carregar() = 0;
  // Saves the user's own style; "indisponivel" while inactive, busy or not
  // loaded.
  virtual QCoro::Task<void> salvar(EstiloDigitando estilo) = 0;
  // Fetches the styles of `ids` it does not hold fresh; never fails.
  virtual QCoro::Task<void> resolver(QStringList ids) = 0;
  // The resolved style of `id` while it is fresh.
  virtual std::optional<EstiloDigitando> consultar(const QString& id) const = 0;
  // Drops cached styles and notifies its listeners.
  virtual void invalidar() = 0;
  // Stops it for good.
  virtual void dispose() = 0;

 Q_SIGNALS:
  void notified();
};

}  // namespace kivora
