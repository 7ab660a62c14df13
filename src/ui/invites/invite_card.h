#pragma once
// The card an invite code leads to: the server's banner, icon, name with
// the official seal and counts, and a button that joins it; or one line
// saying why the invite cannot be used. A card that only knows the code
// (an invite link in a message) looks the invite up once, after it is
// first drawn; answers and joins that come back for another viewer or an
// older invite are dropped.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "model/async/frame_scheduler.h"
#include "model/json.h"
#include "ui/discovery/discovery_deps.h"

class QVBoxLayout;

namespace kivora {

class KButton;
class KLiveText;

class InviteCard : public QWidget {
  Q_OBJECT
 public:
  // Without `bannerRoom` the card never shows a banner (its place has a
  // fixed height that leaves none).
  InviteCard(DiscoveryDeps deps, Json invite, bool bannerRoom = true, QWidget* parent = nullptr);
  ~InviteCard() override;

  // The parent hands a new invite object (a rebuild of the message).
  void setInvite(Json invite);
  const Json& invite() const { return invite_; }
  // The invite shown: the lookup's answer while it was made for the viewer
  // signed in now, else the card's own.
  const Json& shownInvite() const;
  bool usable() const;
  bool joining() const { return joining_; }
  int requestCount() const { return requestCount_; }
  KButton* joinButton() const { return join_; }
  // The failure line; empty while the card is usable.
  QString failureText() const;
  QString countsText() const;

  // Presses "join", as the button does.
  void join();

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  struct Viewer {
    const void* api = nullptr;
    QString user;
    std::optional<QString> family;
    bool operator==(const Viewer&) const = default;
  };
  Viewer viewerNow() const;
  void schedulePreview();
  void lookup();
  void rebuild();

  DiscoveryDeps deps_;
  Json invite_;
  std::optional<Json> preview_;
  bool lookupFailed_ = false;
  std::optional<QString> failureCode_;
  bool joining_ = false;
  Viewer viewer_;
  int requestCount_ = 0;
  int scheduledCount_ = -1;
  bool shownOnce_ = false;
  FrameScheduler frames_;
  int lookupSlot_ = -1;
  bool bannerRoom_ = true;

  QVBoxLayout* column_ = nullptr;
  KButton* join_ = nullptr;
  KLiveText* failure_ = nullptr;
  QString counts_;
};

}  // namespace kivora
