#pragma once
// What the learning views read and call: the signed-in account and its
// session, the page shown, calls, and the learning progress with its save.
// Every view reads these afresh on each change of the state.
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "model/learning_guidance.h"
#include "model/learning_progress.h"
#include "model/wiki/wiki_urls.h"
#include "ui/screen_texts.h"

class QWidget;

namespace kivora {

class Clock;
class DesktopArea;
class NavigationArea;
class Preferences;
class SessionArea;
class VoiceArea;

struct LearningDeps {
  SessionArea* session = nullptr;
  NavigationArea* navigation = nullptr;
  VoiceArea* voice = nullptr;
  DesktopArea* desktop = nullptr;
  ScreenTexts texts;
  // Every change of the state.
  Follow follow;
  Clock* clock = nullptr;
  // The device's store, for the wiki's stored copies; may be null.
  Preferences* preferences = nullptr;
  WikiSite site;

  QString t(const QString& key) const { return texts.t ? texts.t(key) : key; }
  QString language() const { return texts.language ? texts.language() : QStringLiteral("en"); }
  LearningProgress progress() const;
  LearningScene scene() const;
  QString userId() const;
  QString family() const;
  QString page() const;
  QString settingsTab() const;
  bool saving() const;
  bool saveFailed() const;
  int retry() const;
  // The account's progress saved (one save at a time; see DesktopArea).
  QCoro::Task<void> save(LearningProgress progress) const;
  // Opens the step's page, and for a settings step its section.
  void openStep(const LearningStep& step) const;
  void open(const QString& page) const;
  QCoro::Task<void> openExternal(QUrl url) const;
  // A user's save through perform (a failure becomes an error toast on
  // context), or a page opened in the browser the same way.
  void performSave(QWidget* context, LearningProgress next) const;
  void performOpenExternal(QWidget* context, QUrl url) const;
};

}  // namespace kivora
