#pragma once
// The signed-in account: its names and address, a password reset, two-step
// sign-in with an authenticator app (the set-up code, its confirmation and
// the recovery codes) and the deletion of the account. A desktop form in a
// wide window, a phone card otherwise; the cards below are the same.
#include <QPointer>
#include <optional>

#include "ui/settings/settings_panel.h"

class QLabel;

namespace kivora {

class KButton;

// The set-up code: square modules in the on-surface colour on the surface.
class SetupQrCode : public QWidget {
  Q_OBJECT
 public:
  SetupQrCode(const QString& text, int size, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  int size_;
};

class AccountSettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit AccountSettings(SettingsPanelDeps deps, QWidget* parent = nullptr);

  bool phoneForm() const { return phone_; }
  bool emailShown() const { return emailShown_; }
  const std::optional<Json>& setupReply() const { return setup_; }
  const std::optional<QStringList>& recoveryCodes() const { return codes_; }
  QLabel* emailValue() const { return email_; }
  // Shows the set-up card for a set-up reply, as starting the set-up does.
  void showSetup(Json reply);
  // The joined codes, as copy puts them on the clipboard.
  QString recoveryText() const;

  // The actions as their buttons run them.
  QCoro::Task<void> resetPassword();
  QCoro::Task<void> startSetup();
  QCoro::Task<void> confirmSetup();
  QCoro::Task<void> disableTwoStep();
  QCoro::Task<void> deleteAccount();

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;

 private:
  QWidget* desktopBlock(QWidget* parent);
  QWidget* phoneBlock(QWidget* parent);
  QWidget* setupCard(QWidget* parent);
  QWidget* codesCard(QWidget* parent);
  QWidget* deletionCard(QWidget* parent);
  KButton* action(const QString& labelKey, QCoro::Task<void> (AccountSettings::*run)(), bool success,
                  bool secondary, QWidget* parent);
  void writeMission(bool done);

  bool phone_ = false;
  bool emailShown_ = false;
  std::optional<Json> setup_;
  std::optional<QStringList> codes_;
  QLabel* email_ = nullptr;
};

}  // namespace kivora
