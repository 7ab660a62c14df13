#include "services/desktop/partial_file_writer.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

namespace kivora {

namespace {
constexpr qint64 kWriteStepBytes = 256 * 1024;
}

// What the window's thread and the worker both reach. The file itself is
// touched on the worker only.
struct PartialFileWriter::Shared {
  QString path;
  QFile file;
  std::array<std::unique_ptr<char[]>, kSlots> buffers;
  std::atomic<bool> abandoned{false};
  std::atomic<bool> failed{false};

  bool skipping() const { return abandoned.load() || failed.load(); }
};

PartialFileWriter::PartialFileWriter(std::shared_ptr<UpdateFileWorker> worker, QString path)
    : worker_(std::move(worker)), shared_(std::make_shared<Shared>()) {
  shared_->path = std::move(path);
  for (int i = kSlots - 1; i >= 0; --i) free_.push_back(i);
}

PartialFileWriter::~PartialFileWriter() {
  if (!closed_) {
    abandon();
    (void)close();
  }
}

QFuture<std::optional<qint64>> PartialFileWriter::measure(qint64 limit) {
  std::shared_ptr<Shared> shared = shared_;
  return worker_->run([shared, limit]() -> std::optional<qint64> {
    for (auto& buffer : shared->buffers) {
      if (buffer) continue;
      buffer = std::make_unique<char[]>(kSlotBytes);
      std::memset(buffer.get(), 0, kSlotBytes);
    }
    // Only a regular file holds bytes to resume; anything else at the path
    // fails at the opening.
    const QFileInfo info(shared->path);
    if (!info.isFile()) return 0;
    const qint64 length = info.size();
    if (length <= limit) return length;
    QFile file(shared->path);
    if (!file.resize(0)) return std::nullopt;
    return 0;
  });
}

void PartialFileWriter::open(bool append) {
  std::shared_ptr<Shared> shared = shared_;
  worker_->post([shared, append] {
    if (shared->skipping()) return;
    shared->file.setFileName(shared->path);
    const QIODevice::OpenMode mode =
        QIODevice::Unbuffered | QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!shared->file.open(mode)) shared->failed.store(true);
  });
}

void PartialFileWriter::empty() {
  std::shared_ptr<Shared> shared = shared_;
  worker_->post([shared] {
    if (shared->abandoned.load()) return;
    QFile file(shared->path);
    if (file.exists() && !file.resize(0)) shared->failed.store(true);
  });
}

char* PartialFileWriter::takeBuffer() {
  if (taken_ >= 0) return shared_->buffers[static_cast<size_t>(taken_)].get();
  while (!queued_.empty() && queued_.front().done.isFinished()) {
    free_.push_back(queued_.front().slot);
    queued_.pop_front();
  }
  if (free_.empty()) return nullptr;
  taken_ = free_.back();
  free_.pop_back();
  return shared_->buffers[static_cast<size_t>(taken_)].get();
}

void PartialFileWriter::write(qint64 n) {
  const int slot = std::exchange(taken_, -1);
  if (slot < 0) return;
  std::shared_ptr<Shared> shared = shared_;
  QFuture<void> done = worker_->run([shared, slot, n] {
    const char* bytes = shared->buffers[static_cast<size_t>(slot)].get();
    // In steps, so the worker comes back from the kernel often: a core it
    // shares with the window is handed over between two steps, and a cancel
    // stops a piece half-way (the file still ends on a prefix).
    for (qint64 at = 0; at < n;) {
      if (shared->skipping()) return;
      const qint64 step = std::min(kWriteStepBytes, n - at);
      if (!shared->file.isOpen() || shared->file.write(bytes + at, step) != step) {
        shared->failed.store(true);
        return;
      }
      at += step;
    }
  });
  queued_.push_back({slot, std::move(done)});
}

QFuture<void> PartialFileWriter::oldestWrite() const {
  return queued_.empty() ? QtFuture::makeReadyFuture() : queued_.front().done;
}

void PartialFileWriter::abandon() { shared_->abandoned.store(true); }

QFuture<void> PartialFileWriter::close() {
  if (!closed_) {
    std::shared_ptr<Shared> shared = shared_;
    closed_ = worker_->run([shared] {
      if (shared->file.isOpen()) shared->file.close();
    });
  }
  return *closed_;
}

bool PartialFileWriter::failed() const { return shared_->failed.load(); }

}  // namespace kivora
