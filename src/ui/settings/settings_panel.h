#pragma once
// What the settings panels share: the areas they read and the operations
// they run, and a base that builds a panel's content from the state and
// builds it again after the state moved. A panel keeps no copy of the
// settings: every switch shows what the state holds, also after a refused
// save put the stored value back.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/kit/k_button.h"
#include "ui/screen_texts.h"

class QVBoxLayout;

namespace kivora {

class DesktopArea;
class HttpApi;
class NavigationArea;
class Preferences;
class SessionArea;
class ValueSignalBase;

struct SettingsPanelDeps {
  SessionArea& session;
  DesktopArea& desktop;
  NavigationArea& navigation;
  HttpApi& api;
  // None until start-up opened the store.
  std::function<Preferences*()> preferences;
  ScreenTexts texts;
  // The root's change: every screen reads the state again.
  std::function<void()> changed;
  // Signs out; with `server` false the service is not told.
  std::function<QCoro::Task<void>(bool server)> logout;
  // The language: the chosen one (none: automatic), the choosable ones as
  // (code, own name), and the choice (none: automatic again).
  std::function<std::optional<QString>()> languageChoice = {};
  std::function<QList<QPair<QString, QString>>()> languages = {};
  std::function<QCoro::Task<void>(std::optional<QString>)> chooseLanguage = {};
  // Opens an address in the system's browser.
  std::function<QCoro::Task<void>(QString)> openExternal = {};
  // The account's sessions changed on the service (the gateway said so).
  std::function<qint64()> sessionsRevision = {};
  ValueSignalBase* sessionsSignal = nullptr;
};

class SettingsPanel : public QWidget {
  Q_OBJECT
 public:
  SettingsPanel(SettingsPanelDeps deps, QWidget* parent);
  // Builds the content again now, as a change of the state does on the
  // next turn of the event loop.
  void rebuild();
  void scheduleRebuild();

 protected:
  // Fills the content; called again for every rebuild.
  virtual void build(QWidget* content, QVBoxLayout* column) = 0;
  // Rebuilds after the settings or the account changed.
  void followState();
  QString t(const QString& key) const;
  // One key per action, through the action runner: a refusal is a toast
  // and the state has put the stored value back.
  void save(Json change);
  // Whether the signed-in user is still `userId` signed in by `family`.
  bool sameAccount(const QString& userId, const std::optional<QString>& family) const;

  SettingsPanelDeps deps_;

 private:
  QVBoxLayout* column_;
  QWidget* content_ = nullptr;
  bool pending_ = false;
};

// The text of a key in the language of the screen the widget is on.
QString settingsText(const QWidget* context, const QString& textKey);

// The options of an outlined button.
KButton::Options secondaryButton();

// A small title line and a muted hint line, as the panels head their blocks.
QWidget* settingsTitle(const QString& text, QWidget* parent);
QWidget* settingsHint(const QString& text, QWidget* parent);
QWidget* settingsDivider(QWidget* parent);

}  // namespace kivora
