#pragma once
// The home area of the application state: the slots of the home feed and
// the pulse, one of each for the signed-in user. A different user (signing
// out included) gets fresh ones; the old feed is dropped and the old pulse
// stopped, so nothing of one account shows to the next.
#include <QPointer>
#include <functional>
#include <optional>

#include "state/home/home_feed_session.h"
#include "state/home/home_pulse_session.h"
#include "state/state_area.h"

namespace kivora {

class HomeArea : public StateArea {
  Q_OBJECT
 public:
  explicit HomeArea(KivoraState& root);

  // The session of the user signed in now, made on first use.
  HomeFeedSession& feedSession();
  HomePulseSession& pulseSession();
  // The id of the user signed in now; none when signed out.
  std::optional<QString> currentUserId() const;

  // Whether the window may be seen now (the shell's visibility); the pulse's
  // refresh ticks load only while it is. True until the shell says.
  bool foreground() const { return foreground_ ? foreground_() : true; }
  void setForegroundProbe(std::function<bool()> probe) { foreground_ = std::move(probe); }

  void forgetAccount() override;
  void dispose() override;

 private:
  void dropSessions();

  QPointer<HomeFeedSession> feed_;
  QPointer<HomePulseSession> pulse_;
  std::function<bool()> foreground_;
};

// The two slots as the home screens ask for them.
HomeFeedSession& homeFeedSession(KivoraState& app);
HomePulseSession& homePulseSession(KivoraState& app);

}  // namespace kivora
