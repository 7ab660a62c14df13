#pragma once
// The typing-style controller of the product: one request function for the
// user's own style and for other people's, two generations that make late
// replies harmless (own-style work, the resolved cache), and lifetimes on the
// clock: a resolved style lives 60 s, the empty style of a failed batch 10 s,
// so a typing line rebuilt many times a second asks once per id and period.
#include <QSet>

#include "model/async/clock.h"
#include "services/typing/typing_style_controller_interface.h"

namespace kivora {

class ControleDigitando final : public TypingStyleController {
  Q_OBJECT
 public:
  static constexpr int kLote = 32;
  static constexpr int kCache = 128;
  static constexpr int kOpcoes = 96;
  static constexpr qint64 kVidaMs = 60'000;
  static constexpr qint64 kVidaFalhaMs = 10'000;

  // `produto` must be "ondrel" or "kivora" (std::invalid_argument "produto").
  ControleDigitando(TypingStyleRequest requisitar, QString produto, Clock& clock);

  bool ativo() const override { return ativo_; }
  bool carregado() const override { return carregado_; }
  bool ocupado() const override { return ocupado_; }
  qint64 revisao() const { return revisao_; }
  const EstiloDigitando& estilo() const override { return estilo_; }
  const QList<OpcaoDigitando>& opcoes() const override { return opcoes_; }
  const OrderedMap<QString, EstiloResolvido>& resolvidos() const override { return resolvidos_; }
  const QSet<QString>& pendentes() const { return pendentes_; }

  QCoro::Task<void> carregar() override;
  QCoro::Task<void> salvar(EstiloDigitando estilo) override;
  QCoro::Task<void> resolver(QStringList ids) override;
  std::optional<EstiloDigitando> consultar(const QString& id) const override;
  void invalidar() override;
  void dispose() override;

 private:
  QCoro::Task<void> ownStyle(QString method, std::optional<Json> body);
  // Reads a reply of the own style whole before it keeps any of it.
  void aplicar(const Json& reply);
  void guardar(const QString& id, EstiloDigitando estilo, qint64 ate);
  void aparar();

  TypingStyleRequest requisitar_;
  QString produto_;
  Clock& clock_;
  bool ativo_ = true;
  bool carregado_ = false;
  bool ocupado_ = false;
  qint64 revisao_ = 0;
  qint64 geracao_ = 0;
  qint64 geracaoCache_ = 0;
  EstiloDigitando estilo_;
  QList<OpcaoDigitando> opcoes_;
  OrderedMap<QString, EstiloResolvido> resolvidos_;
  QSet<QString> pendentes_;
};

}  // namespace kivora
