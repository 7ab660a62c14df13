/*
 * Fills an option from its map once, so it keeps no tie to the message.
 */
#include "model/records/poll_option.h"

namespace kivora {

PollOption::PollOption(const Json& map)
    : index(whole(field(map, "idx"))),
      votes(whole(field(map, "votes"))),
      text(stringAt(map, "text")),
      emoji(stringAt(map, "emoji")) {}

}  // namespace kivora
