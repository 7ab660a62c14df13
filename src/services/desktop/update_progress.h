#pragma once
// How far a client-update download has come, and the size and duration
// wording the update screens show beside the bar.
#include <QString>
#include <QtGlobal>
#include <optional>

namespace kivora {

class AtualizacaoProgresso {
 public:
  AtualizacaoProgresso() = default;
  // total 0 means the size is not known.
  AtualizacaoProgresso(qint64 received, qint64 total, double rate) : received_(received), total_(total), rate_(rate) {}

  qint64 received() const { return received_; }
  qint64 total() const { return total_; }
  double rate() const { return rate_; }

  // 0 to 1; none while the size is unknown.
  std::optional<double> fracao() const;
  // 0 to 100, the remainder dropped; none while the size is unknown.
  std::optional<int> percentual() const;
  // Whole seconds left at the current rate, 1 to 86400; none without a rate
  // or once everything has arrived.
  std::optional<qint64> restante() const;

  // "1023 B", "1.5 MB": always a full stop, whatever the user's locale, so a
  // rate reads the same beside the bar in every language.
  static QString formatarBytes(double value);
  // "59 s", "1 min 0 s", "1 h 0 min".
  static QString formatarTempo(qint64 seconds);

  bool operator==(const AtualizacaoProgresso&) const = default;

 private:
  qint64 received_ = 0;
  qint64 total_ = 0;
  double rate_ = 0;
};

}  // namespace kivora
