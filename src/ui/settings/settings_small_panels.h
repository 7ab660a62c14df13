#pragma once
// The panels small enough to live together: accessibility, streamer mode,
// the language, and about (the product, its version and the client update).
#include "ui/settings/settings_panel.h"

namespace kivora {

class ChoiceRow;
class DesktopUpdater;
class KButton;
class ToggleRow;
class UpdateProgressPanel;
class VoiceArea;

// The text-size chooser, which the appearance panel shows as well.
QWidget* textSizeChooser(SettingsPanelDeps& deps, QWidget* parent);

class AccessibilitySettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit AccessibilitySettings(SettingsPanelDeps deps, QWidget* parent = nullptr);

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;
};

class StreamerSettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit StreamerSettings(SettingsPanelDeps deps, QWidget* parent = nullptr);
  ToggleRow* toggle() const { return toggle_; }

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;

 private:
  ToggleRow* toggle_ = nullptr;
};

class LanguageSettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit LanguageSettings(SettingsPanelDeps deps, QWidget* parent = nullptr);
  ChoiceRow* choice() const { return choice_; }

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;

 private:
  ChoiceRow* choice_ = nullptr;
};

class AboutSettings : public SettingsPanel {
  Q_OBJECT
 public:
  // `inCall`: a direct call or a voice channel is active.
  AboutSettings(SettingsPanelDeps deps, DesktopUpdater& updater, std::function<bool()> inCall,
                std::function<QCoro::Task<void>()> runUpdate, QWidget* parent = nullptr);
  QString versionLine() const;
  UpdateProgressPanel* progress() const { return progress_; }

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;

 private:
  DesktopUpdater& updater_;
  std::function<bool()> inCall_;
  std::function<QCoro::Task<void>()> runUpdate_;
  UpdateProgressPanel* progress_ = nullptr;
};

}  // namespace kivora
