#include "services/desktop/desktop_tray_sync.h"

namespace kivora {

DesktopTraySync::DesktopTraySync(Sender sender, Clock& clock) : core_(std::make_shared<Core>()) {
  core_->sender = std::move(sender);
  core_->clock = &clock;
}

DesktopTraySync::~DesktopTraySync() { close(); }

bool DesktopTraySync::closed() const { return core_->closed; }

void DesktopTraySync::close() {
  core_->closed = true;
  core_->wantedText.reset();
  core_->wanted = Json();
  // The sender may hold what the state owns; a send already running keeps
  // its own copy of it.
  core_->sender = {};
}

QCoro::Task<void> DesktopTraySync::update(Json state) {
  // The run holds the core, never this object.
  const std::shared_ptr<Core> core = core_;
  if (core->closed) co_return;
  core->wantedText = state.dump();
  core->wanted = std::move(state);
  std::function<QCoro::Task<void>()> start = [core] { return sendUntilCurrent(core); };
  if (!core->run.running() && core->wantedText == core->sentText) co_return;
  QCoro::Task<void> run = core->run.run(std::move(start));
  co_await std::move(run);
}

QCoro::Task<void> DesktopTraySync::sendUntilCurrent(std::shared_ptr<Core> core) {
  QCoro::Task<void> nextTurn = core->clock->sleep(0);
  co_await std::move(nextTurn);
  while (!core->closed && core->wantedText && core->wantedText != core->sentText) {
    const std::string text = core->wantedText.value_or(std::string());
    Json state = core->wanted;
    Sender sender = core->sender;
    // A failure leaves the last sent text as it was, so the next update
    // sends again.
    QCoro::Task<void> sent = sender(std::move(state));
    co_await std::move(sent);
    core->sentText = text;
  }
}

}  // namespace kivora
