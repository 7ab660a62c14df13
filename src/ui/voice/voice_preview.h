#pragma once
// A look into a voice room before joining: one card per person with avatar,
// speaking ring, name, status icons and time in the room, and the join and
// watch buttons when asked. It reads only the voice-state maps it is given
// and ticks once a second while shown, so the rings and times stay current.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "model/async/clock.h"
#include "model/json.h"

class QLabel;

namespace kivora {

class Avatar;
class KButton;
class VoiceStatusIcons;

class VoicePreviewCard : public QWidget {
  Q_OBJECT
 public:
  VoicePreviewCard(const Json& state, std::function<QString(const QString&)> t, QWidget* parent = nullptr);
  // Takes a newer map of the same person and the time now.
  void update(const Json& state, qint64 nowMs);
  bool speaking() const { return speaking_; }
  QString timeText() const;
  QString name() const;
  VoiceStatusIcons* icons() const { return icons_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  std::function<QString(const QString&)> t_;
  Json state_;
  bool speaking_ = false;
  Avatar* avatar_;
  QLabel* name_;
  VoiceStatusIcons* icons_;
  QLabel* time_;
};

class VoicePreview : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool showActions = true;
    std::function<void()> onJoin;
    // Join muted; without it only the join button is shown.
    std::function<void()> onWatch;
  };
  VoicePreview(std::function<QString(const QString&)> t, Clock& clock, Options options, QWidget* parent = nullptr);

  void setStates(std::vector<Json> states);
  void setOptions(Options options);
  int columns() const { return columns_; }
  QList<VoicePreviewCard*> cards() const;
  VoicePreviewCard* card(const QString& userId) const { return cards_.value(userId); }
  KButton* joinButton() const { return join_; }
  KButton* watchButton() const { return watch_; }
  bool ticking() const { return ticker_.active(); }

 protected:
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void tick();
  void layoutCards();
  void syncButtons();

  std::function<QString(const QString&)> t_;
  Clock& clock_;
  Options options_;
  std::vector<Json> states_;
  QStringList order_;
  QHash<QString, VoicePreviewCard*> cards_;
  QWidget* grid_;
  QWidget* buttons_;
  KButton* join_;
  KButton* watch_;
  int columns_ = 1;
  ScopedTimer ticker_;
};

}  // namespace kivora
