// One camera or screen publication at a time, within the session's limits,
// and cancelled by kind.
#include <gtest/gtest.h>

#include <stdexcept>

#include "services/capture/source_publication_gate.h"

namespace kivora {
namespace {

// Checks who gets a ticket from the gate and how long it counts. begin either returns a ticket or
// throws a std::logic_error, and this helper turns both outcomes into text that can be compared.
// cancel ends a ticket's currency but leaves the gate open until release is called with that
// ticket.
std::string failure(SourcePublicationGate& gate, qint64 active, qint64 limit, bool screen) {
  try {
    gate.begin(active, limit, screen);
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "admitted";
}

TEST(ScreenSharePublicationGate, OnePublicationAtATimeOfEitherKind) {
  SourcePublicationGate gate;
  auto ticket = gate.begin(0, 1, true);
  EXPECT_EQ(failure(gate, 0, 5, false), "Publication already in progress");
  gate.release(ticket);
  EXPECT_EQ(failure(gate, 1, 2, false), "admitted");
}

TEST(ScreenSharePublicationGate, EnforcesTheLimit) {
  SourcePublicationGate gate;
  // The limit itself is refused: 2 active of 2, and 0 of 0.
  EXPECT_EQ(failure(gate, 2, 2, false), "Publication limit reached");
  EXPECT_EQ(failure(gate, 0, 0, true), "Publication limit reached");
}

TEST(ScreenSharePublicationGate, CancelEndsTheCurrencyOfItsKindOnly) {
  SourcePublicationGate gate;
  auto screen = gate.begin(0, 1, true);
  // Returns 1 although the open ticket is a screen, so the result is no count of ended tickets.
  EXPECT_EQ(gate.cancel(false), 1);
  EXPECT_TRUE(gate.current(screen));
  EXPECT_EQ(gate.cancel(true), 1);
  EXPECT_FALSE(gate.current(screen));
  EXPECT_TRUE(gate.open()) << "the running publisher still releases its ticket";
  gate.release(screen);
  auto next = gate.begin(0, 1, true);
  EXPECT_TRUE(gate.current(next));
}

TEST(ScreenSharePublicationGate, ReleasingAnotherTicketKeepsTheOpenOne) {
  SourcePublicationGate gate;
  auto first = gate.begin(0, 1, false);
  gate.release(first);
  auto second = gate.begin(0, 1, false);
  // A late second release of the old ticket must not free the slot the second one now holds.
  gate.release(first);
  EXPECT_TRUE(gate.current(second));
  EXPECT_FALSE(gate.current(first));
}

}  // namespace
}  // namespace kivora
