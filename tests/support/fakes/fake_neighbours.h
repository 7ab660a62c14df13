#pragma once
// The hand-overs of gateway events to other areas, for the tests: each
// arrives as "operation" or "operation:argument", in arrival order.
#include <QStringList>

#include "state/neighbour_operations.h"

namespace kivora::test {

class FakeNeighbours final : public NeighbourOperations {
 public:
  QCoro::Task<void> refreshUnreadSummary(KivoraState&) override { return note(QStringLiteral("refreshUnreadSummary")); }

  int count(const QString& call) const { return static_cast<int>(calls.count(call)); }

  QStringList calls;

 private:
  QCoro::Task<void> note(QString call) {
    calls << call;
    co_return;
  }
};

}  // namespace kivora::test
