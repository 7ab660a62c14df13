#pragma once
// Raised when the service holds the account's one media session on another
// device (a 409 with "transfer_required"). It carries the action that moves
// the session here; the action runner asks the user before running it.
#include <QtGlobal>
#include <exception>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivora {

class MediaTransferRequired : public std::exception {
 public:
  explicit MediaTransferRequired(std::function<QCoro::Task<void>()> transfer) : transfer_(std::move(transfer)) {}
  const std::function<QCoro::Task<void>()>& transfer() const { return transfer_; }
  const char* what() const noexcept override { return "media transfer required"; }

 private:
  std::function<QCoro::Task<void>()> transfer_;
};

}  // namespace kivora
