#pragma once
// The typing-style controller of the tests: counts its invalidations and its
// disposal into counters that outlive it (the state drops controllers). It
// resolves nobody: every person shows with the empty style.
#include "services/typing/typing_style_controller_interface.h"

namespace kivora::test {

class FakeTypingStyle final : public TypingStyleController {
 public:
  FakeTypingStyle(int* invalidations, int* disposals) : invalidations_(invalidations), disposals_(disposals) {}
  bool ativo() const override { return !disposed_; }
  bool carregado() const override { return false; }
  bool ocupado() const override { return false; }
  const EstiloDigitando& estilo() const override { return estilo_; }
  const QList<OpcaoDigitando>& opcoes() const override { return opcoes_; }
  const OrderedMap<QString, EstiloResolvido>& resolvidos() const override { return resolvidos_; }
  QCoro::Task<void> carregar() override { co_return; }
  QCoro::Task<void> salvar(EstiloDigitando) override { co_return; }
  QCoro::Task<void> resolver(QStringList) override { co_return; }
  std::optional<EstiloDigitando> consultar(const QString&) const override { return std::nullopt; }
  void invalidar() override { ++*invalidations_; }
  void dispose() override {
    disposed_ = true;
    ++*disposals_;
  }

 private:
  int* invalidations_;
  int* disposals_;
  bool disposed_ = false;
  EstiloDigitando estilo_;
  QList<OpcaoDigitando> opcoes_;
  OrderedMap<QString, EstiloResolvido> resolvidos_;
};

}  // namespace kivora::test
