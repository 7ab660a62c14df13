#pragma once
// Lets one camera or screen publication run at a time, enforces the session's
// limit of each, and tells the publisher after every step whether it is still
// wanted (a cancel of its kind bumps that kind's generation).
#include <QtGlobal>
#include <memory>

namespace kivora {

struct SourcePublicationTicket {
  bool screen = false;
  qint64 generation = 0;
};

class SourcePublicationGate {
 public:
  // std::logic_error "Publication already in progress" while a ticket is
  // open; "Publication limit reached" unless limit > 0 and active < limit.
  std::shared_ptr<const SourcePublicationTicket> begin(qint64 active, qint64 limit, bool screen);
  bool current(const std::shared_ptr<const SourcePublicationTicket>& ticket) const;
  qint64 cancel(bool screen);
  void release(const std::shared_ptr<const SourcePublicationTicket>& ticket);
  // The open ticket's kind, when one is open.
  bool open() const { return open_ != nullptr; }
  bool openIsScreen() const { return open_ && open_->screen; }

 private:
  std::shared_ptr<const SourcePublicationTicket> open_;
  qint64 screenGeneration_ = 0;
  qint64 cameraGeneration_ = 0;
};

}  // namespace kivora
