#pragma once
// One download attempt's writes into the partial file, done on the update
// file worker in the order the pieces arrived. The window's thread copies
// each piece into one of a few buffers and queues its write; when every
// buffer is queued it waits for the oldest write, so the bytes ahead of the
// disk never pass kSlots × kSlotBytes.
#include <QFuture>
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "services/desktop/update_file_worker.h"

namespace kivora {

class PartialFileWriter {
 public:
  static constexpr int kSlots = 4;
  static constexpr qint64 kSlotBytes = qint64{256} * 1024;

  PartialFileWriter(std::shared_ptr<UpdateFileWorker> worker, QString path);
  // A writer dropped before its close drops its queued writes and closes
  // the file behind them; it never waits.
  ~PartialFileWriter();
  PartialFileWriter(const PartialFileWriter&) = delete;
  PartialFileWriter& operator=(const PartialFileWriter&) = delete;

  // The length of the file once every job queued before has run (0 when
  // there is none); a file longer than `limit` is emptied first. Empty when
  // it could not be emptied. Also readies the buffers on the worker, so the
  // window's thread never touches a page the system has not yet given.
  QFuture<std::optional<qint64>> measure(qint64 limit);
  // Queues the opening: appended to, or emptied and written from the start.
  void open(bool append);
  // Queues emptying the file.
  void empty();

  // A buffer for the next piece (kSlotBytes long), or null while every
  // buffer is queued: then wait for oldestWrite(). The same buffer until it
  // is written. Call once measure() settled.
  char* takeBuffer();
  // Queues writing the first `n` bytes of the buffer last taken.
  void write(qint64 n);
  // Settles when the oldest queued write is done.
  QFuture<void> oldestWrite() const;

  // Writes not yet begun are dropped; the one under way completes. The
  // file keeps a prefix of the body, which a resume continues.
  void abandon();
  // Closes the file after every queued job. Once it settled no write of this
  // writer can happen any more.
  QFuture<void> close();

  // A job failed (open, write or emptying): the disk is full, the path is
  // not writable... Later writes are skipped, so the file still holds only a
  // prefix of what arrived.
  bool failed() const;

 private:
  struct Shared;
  struct Queued {
    int slot;
    QFuture<void> done;
  };

  std::shared_ptr<UpdateFileWorker> worker_;
  std::shared_ptr<Shared> shared_;
  std::deque<Queued> queued_;
  std::vector<int> free_;
  int taken_ = -1;
  std::optional<QFuture<void>> closed_;
};

}  // namespace kivora
