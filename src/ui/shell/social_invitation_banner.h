#pragma once
// The in-app banner that announces a new social invitation at the top of the
// signed-in window: who sent it, a press that opens it, and a close button.
// It shows nothing while no invitation is announced.
#include <QPointer>
#include <QWidget>

namespace kivora {

class CommunityArea;
class KIcon;
class KivoraState;
class KLiveText;

class SocialInvitationBanner : public QWidget {
  Q_OBJECT
 public:
  explicit SocialInvitationBanner(KivoraState& state, QWidget* parent = nullptr);

  // The announced invitation's id; empty while the banner is hidden.
  QString inviteId() const { return inviteId_; }
  QString text() const;
  KIcon* closeButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void rebuild();
  void openInvitation();

  KivoraState& state_;
  QPointer<CommunityArea> community_;
  // What the banner was built from: the payload and the language.
  QString builtFrom_;
  QString inviteId_;
  QWidget* avatar_ = nullptr;
  KLiveText* title_ = nullptr;
  KIcon* close_ = nullptr;
};

}  // namespace kivora
