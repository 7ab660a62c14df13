#pragma once
// One person or channel chosen as a message-search filter. The pickers that
// offer them belong to the search filter controls; the search page holds
// the chosen ones and sends their ids.
#include <QString>

namespace kivora {

struct SearchFilterOption {
  QString id;
  QString label;
  QString detail;
};

}  // namespace kivora
