// Leaving the open guild for the direct messages' side, as opening a
// conversation with a person does before it selects the conversation.
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"

namespace kivora {

void NavigationArea::leaveGuild() {
  if (guildId_.isEmpty() && !outsideGuild_) return;
  root().community().forgetMembers();
  guildId_.clear();
  outsideGuild_.reset();
  revision().step();
}

}  // namespace kivora
