#pragma once
// Who may write to or befriend the user, whether the address finds them,
// how invitations are taken, how sensitive pictures are filtered, and the
// user's own monthly spending caps. A teen account gets the protective
// choices only.
#include "ui/settings/settings_panel.h"

namespace kivora {

class ChoiceRow;
class SpendingLimits;
class ToggleRow;

class PrivacySettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit PrivacySettings(SettingsPanelDeps deps, QWidget* parent = nullptr);
  ChoiceRow* dmPolicy() const { return dm_; }
  ChoiceRow* friendRequests() const { return friends_; }
  ChoiceRow* sensitiveFilter() const { return filter_; }
  ToggleRow* emailDiscovery() const { return email_; }
  SpendingLimits* spendingLimits() const { return limits_; }

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;

 private:
  ChoiceRow* dm_ = nullptr;
  ChoiceRow* friends_ = nullptr;
  ChoiceRow* filter_ = nullptr;
  ToggleRow* email_ = nullptr;
  QPointer<SpendingLimits> limits_;
  QString limitsOwner_;
};

}  // namespace kivora
