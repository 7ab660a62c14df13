#pragma once
// The page observer around every routed page (and around the open settings
// section and the learn page's own content): while the path runs it marks
// the current step done once its page is on screen, saving after the frame,
// and it puts the learning banner above the pages that do not place it
// themselves.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/learning/learning_deps.h"

class QScrollArea;

namespace kivora {

class FrameScheduler;
class LearningBanner;

class LearningObserved : public QWidget {
  Q_OBJECT
 public:
  LearningObserved(LearningDeps deps, QString page, QString section, bool guideOpen, QWidget* content,
                   QWidget* parent = nullptr);
  ~LearningObserved() override;

  const QString& page() const { return page_; }
  const QString& section() const { return section_; }
  bool guideOpen() const { return guideOpen_; }
  QWidget* content() const { return content_; }
  // The learn page's guide article came or went.
  void setGuideOpen(bool open);
  bool showsBanner() const;
  // Reads the state again (every change of it runs this).
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void saveAfterFrame();

  LearningDeps deps_;
  QString page_;
  QString section_;
  bool guideOpen_;
  QWidget* content_;
  QScrollArea* bannerArea_;
  LearningBanner* banner_;
  std::unique_ptr<FrameScheduler> frames_;
  int slot_ = -1;
  QString lastSaved_;
  // What the observation scheduled was made of.
  struct Seen {
    QString userId;
    QString family;
    LearningProgress before;
    LearningProgress after;
    QString signature;
  };
  std::optional<Seen> pending_;
};

}  // namespace kivora
