#pragma once
// The file chooser of the tests: answers the files it was given, counts how
// often it opened, and can hold its answer until the test releases it.
#include <qcoro/qcorosignal.h>

#include "model/async/value_signal.h"
#include "platform/file_picker.h"

namespace kivora {

class FakeFilePicker final : public FilePicker {
 public:
  QCoro::Task<QList<PickedFile>> pickFiles() override {
    ++opened;
    if (holding) co_await qCoro(&gate_, &ValueSignalBase::changed);
    co_return files;
  }
  // Records the group asked for, then answers as the base does.
  QCoro::Task<std::optional<PickedFile>> pickFile(FileTypeGroup group) override {
    groups.append(group);
    QCoro::Task<std::optional<PickedFile>> picking = FilePicker::pickFile(std::move(group));
    co_return co_await std::move(picking);
  }
  void release() {
    holding = false;
    gate_.step();
  }

  QList<PickedFile> files;
  bool holding = false;
  int opened = 0;
  QList<FileTypeGroup> groups;

 private:
  ValueSignal<int> gate_;
};

}  // namespace kivora
