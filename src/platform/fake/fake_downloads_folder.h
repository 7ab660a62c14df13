#pragma once
// A Downloads folder for tests: none unless a test names one.
#include "platform/downloads_folder.h"

namespace kivora {

class FakeDownloadsFolder : public DownloadsFolder {
 public:
  std::optional<QString> path() const override { return folder; }
  std::optional<QString> folder;
};

}  // namespace kivora
