#pragma once
// The file chooser of the desktop: Qt's dialog over the active window, for
// several files of any type.
#include "platform/file_picker.h"

namespace kivora {

class DialogFilePicker final : public FilePicker {
 public:
  QCoro::Task<QList<PickedFile>> pickFiles() override;
  // One file, offered through the group's name filter.
  QCoro::Task<std::optional<PickedFile>> pickFile(FileTypeGroup group) override;
  // The one the program uses.
  static FilePicker& instance();
};

}  // namespace kivora
