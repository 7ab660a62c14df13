#pragma once
// The pulse sections of the home page: the greeting with its counters, what
// is live now (broadcasts and voice rooms, or the quiet state), what is
// trending, what is for you and the global counters. None keeps state of
// its own: each build reads the pulse session and the areas.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "model/async/clock.h"
#include "model/home/home_pulse.h"
#include "ui/home/home_actions.h"
#include "ui/screen_texts.h"

namespace kivora {

class HomePulseSession;
class SessionArea;

struct PulseSectionDeps {
  HomeActions actions;
  ScreenTexts texts;
  QPointer<SessionArea> session;
  Clock* clock = nullptr;
};

class PulseSection : public QWidget {
  Q_OBJECT
 public:
  PulseSection(PulseSectionDeps deps, QWidget* parent);

  void setSession(HomePulseSession* session);
  HomePulseSession* session() const;
  // Makes the section again from the session and the areas.
  void rebuild();
  QWidget* body() const { return body_; }

 protected:
  virtual QWidget* build(QWidget* parent) = 0;
  QString t(const QString& key) const;
  // The text of `key` with its "{n}" replaced by `n`.
  QString fill(const QString& key, const QString& n) const;
  QString coarse(const std::optional<QDateTime>& time) const;
  bool phone() const;

  PulseSectionDeps deps_;
  QPointer<HomePulseSession> session_;

 private:
  QWidget* body_ = nullptr;
};

class PulseGreeting : public PulseSection {
  Q_OBJECT
 public:
  using PulseSection::PulseSection;

 protected:
  QWidget* build(QWidget* parent) override;
};

class PulseLiveSection : public PulseSection {
  Q_OBJECT
 public:
  using PulseSection::PulseSection;

 protected:
  QWidget* build(QWidget* parent) override;

 private:
  QWidget* quiet(QWidget* parent);
  QWidget* liveCard(const PulseLive& live, int width, QWidget* parent);
  QWidget* voiceCard(const PulseVoice& room, int width, QWidget* parent);
};

class PulseTrendingSection : public PulseSection {
  Q_OBJECT
 public:
  using PulseSection::PulseSection;

 protected:
  QWidget* build(QWidget* parent) override;

 private:
  QWidget* guildCard(const PulseGuild& guild, int rank, double heat, QWidget* parent);
  QWidget* channelRow(const PulseChannel& channel, double heat, QWidget* parent);
};

class PulseForYouSection : public PulseSection {
  Q_OBJECT
 public:
  using PulseSection::PulseSection;

 protected:
  QWidget* build(QWidget* parent) override;
};

class PulseGlobalSection : public PulseSection {
  Q_OBJECT
 public:
  using PulseSection::PulseSection;

 protected:
  QWidget* build(QWidget* parent) override;
};

// An event row of the for-you and global sections.
QWidget* pulseEventRow(const PulseEvent& event, QWidget* section, const HomeActions& actions,
                       const std::function<QString(const QString&)>& t, QWidget* parent);

// The two-digit 24-hour clock of a local time; empty without one.
QString pulseClock(const std::optional<QDateTime>& time);

}  // namespace kivora
