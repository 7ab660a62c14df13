#pragma once
// Communities and contacts: guild list and rail, joining, invitations, members, direct messages and relationships, typing, threads, polls, onboarding and attention.
#include <qcoro/qcorotask.h>

#include "state/state_area.h"

namespace kivora {

class CommunityArea final : public StateArea {
  Q_OBJECT
 public:
  explicit CommunityArea(KivoraState& root);

  void forgetAccount() override;
  void dispose() override;

  // The guild rail of the signed-in account.
  QCoro::Task<void> loadGuildRail();
};

}  // namespace kivora
