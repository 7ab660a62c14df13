#pragma once
// The user's own panel over the bottom of the rail and the sidebar: who is
// signed in (a click opens the own profile card, a right click the
// identity's menu), the microphone and headphone switches with their
// device menus, and the settings.
#include <QWidget>

#include "ui/footer/footer_deps.h"
#include "ui/kit/menu_action.h"

namespace kivora {

class ContextRegion;
class FooterButton;
class FooterIdentity;
class SplitVoiceButton;

class UserFooter : public QWidget {
  Q_OBJECT
 public:
  explicit UserFooter(FooterDeps deps, QWidget* parent = nullptr);

  FooterIdentity* identity() const { return identity_; }
  ContextRegion* identityRegion() const { return region_; }
  SplitVoiceButton* microphone() const { return mic_; }
  SplitVoiceButton* headphones() const { return headphones_; }
  FooterButton* settings() const { return settings_; }
  // The identity's context menu, as it opens now.
  std::vector<MenuAction> identityMenu();
  int builds() const { return builds_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void refresh();
  QString key() const;

  FooterDeps deps_;
  ContextRegion* region_;
  FooterIdentity* identity_;
  SplitVoiceButton* mic_;
  SplitVoiceButton* headphones_;
  FooterButton* settings_;
  QString key_;
  int builds_ = 0;
};

}  // namespace kivora
