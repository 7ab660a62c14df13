#pragma once
// The application state as the design system sees it, for tests: texts come
// back as "[key]" unless a test sets them, settings and presences are plain
// maps, time is a FakeClock.
#include <QHash>
#include <QObject>
#include "model/async/clock.h"
#include "model/async/value_signal.h"
#include "ui/app_context_interface.h"

namespace kivora::test {

class FakeAppContext : public AppContext {
 public:
  QString t(const QString& key) const override { return texts.value(key, QStringLiteral("[%1]").arg(key)); }
  QString language() const override { return lang; }
  QString themeMode() const override { return mode; }
  Json setting(const QString& key) const override {
    auto it = settings.find(key.toStdString());
    return it == settings.end() ? Json() : *it;
  }
  QString textSize() const override { return size; }
  QString errorMessage(const ApiError& failure) const override { return QStringLiteral("server:") + failure.code(); }
  bool signedIn() const override { return signedInFlag; }
  bool teen() const override { return teenFlag; }
  void verifyAge() override { ++verifyAgeCalls; }
  Json presence(const QString& userId) const override {
    auto it = presences.find(userId.toStdString());
    return it == presences.end() ? Json() : *it;
  }
  QObject* notifier() override { return &stateNotifier; }
  QObject* presenceNotifier() override { return &presenceSignal; }
  Clock& clock() override { return fakeClock; }

  QHash<QString, QString> texts;
  QString lang = QStringLiteral("en");
  QString mode = QStringLiteral("dark");
  Json settings = Json::object();
  Json presences = Json::object();
  QString size;
  bool signedInFlag = true;
  bool teenFlag = false;
  int verifyAgeCalls = 0;
  QObject stateNotifier;
  ValueSignalBase presenceSignal;
  FakeClock fakeClock;
};

}  // namespace kivora::test
