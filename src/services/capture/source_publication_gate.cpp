/*
 * A ticket copies its kind's generation when begin opens it, so a cancel outdates it without
 * freeing the slot, which stays taken until release gets that same pointer back.
 */
#include "services/capture/source_publication_gate.h"

#include <stdexcept>

namespace kivora {

std::shared_ptr<const SourcePublicationTicket> SourcePublicationGate::begin(qint64 active, qint64 limit, bool screen) {
  if (open_) throw std::logic_error("Publication already in progress");
  if (limit <= 0 || active >= limit) throw std::logic_error("Publication limit reached");
  open_ = std::make_shared<const SourcePublicationTicket>(
      SourcePublicationTicket{screen, screen ? screenGeneration_ : cameraGeneration_});
  return open_;
}

bool SourcePublicationGate::current(const std::shared_ptr<const SourcePublicationTicket>& ticket) const {
  // Pointer identity matters, not equal fields. A screen ticket of generation 0 fails here once
  // cancel(true) has raised the counter to 1.
  return ticket && ticket == open_ && ticket->generation == (ticket->screen ? screenGeneration_ : cameraGeneration_);
}

qint64 SourcePublicationGate::cancel(bool screen) { return screen ? ++screenGeneration_ : ++cameraGeneration_; }

void SourcePublicationGate::release(const std::shared_ptr<const SourcePublicationTicket>& ticket) {
  if (ticket && ticket == open_) open_.reset();
}

}  // namespace kivora
