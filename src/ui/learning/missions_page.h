#pragma once
// The missions page: the five first steps as a filtered grid of cards on
// the desktop, as phone mission cards (open ones first) on the phone
// layout, and as a plain list otherwise. Every form is computed afresh from
// the state and the remembered flags; the page itself keeps only its filter
// and the phone form's done-only flag.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "model/missions.h"
#include "ui/screen_texts.h"

class QScrollArea;

namespace kivora {

class Clock;
class ClockAnimation;
class DesktopTextTab;

struct MissionsDeps {
  // The checklist now, with each mission's action.
  std::function<QList<MissionTask>()> tasks;
  std::function<void(const QString& page)> open;
  // The hero carousel for the page "missions"; none: no hero.
  std::function<QWidget*(QWidget* parent)> hero;
  ScreenTexts texts;
  // Every change of the state.
  Follow follow;
  Clock* clock = nullptr;

  QString t(const QString& key) const { return texts.t ? texts.t(key) : key; }
};

struct MissionsMetrics {
  int bandHeight = 56;
  double bandIcon = 24;
  int cardPadding = 12;
  double cardRadius = 14;
  double cardTitle = 15;
  int cardTitleBox = 36;
  double cardLine = 12;
  int barHeight = 6;
  int buttonGap = 8;
  int columns = 2;
  int phoneInset = 16;
  int phoneBottom = 24;
  int phoneHeroHeight = 112;
  int phoneHeroInset = 16;
  double phoneHeroTitle = 18;
  double phoneHeroHint = 13;
  int phoneBarHeight = 4;
  double phoneHeading = 18;
  int phoneCardGap = 12;
  int plainInset = 20;
  int plainCardGap = 10;
};
inline constexpr MissionsMetrics kMissions{};

// The desktop form, given the checklist.
class DesktopMissions : public QWidget {
  Q_OBJECT
 public:
  // `hero` (may be null) is placed on top and taken over.
  DesktopMissions(MissionsDeps deps, QList<MissionTask> tasks, QString filter,
                  std::function<void(QString filter, bool scroll)> setFilter, QWidget* hero,
                  QWidget* parent = nullptr);
  QWidget* heading() const { return heading_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // Brings the section heading to the top of the view over the standard
  // motion duration.
  void scrollToHeading();

 private:
  QWidget* card(const MissionTask& task);

  MissionsDeps deps_;
  QWidget* heading_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  ClockAnimation* scrolling_ = nullptr;
};

class MissionsPage : public QWidget {
  Q_OBJECT
 public:
  enum class Form { desktop, phone, plain };

  explicit MissionsPage(MissionsDeps deps, QWidget* parent = nullptr);
  Form form() const { return form_; }
  const QString& filter() const { return filter_; }
  bool doneOnly() const { return doneOnly_; }
  QWidget* content() const { return content_; }
  DesktopMissions* desktop() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void refresh(bool force);
  void build(bool scrollToHeading = false);
  QWidget* hero();
  QWidget* phoneForm(const QList<MissionTask>& tasks);
  QWidget* plainForm(const QList<MissionTask>& tasks);
  Form wantedForm() const;

  MissionsDeps deps_;
  Form form_ = Form::plain;
  QString filter_ = QStringLiteral("all");
  bool doneOnly_ = false;
  // What the shown form was built from: its form and the done flags.
  QString builtFrom_;
  QPointer<QWidget> content_;
  // The hero carousel, made once and handed from form to form.
  QPointer<QWidget> hero_;
};

}  // namespace kivora
