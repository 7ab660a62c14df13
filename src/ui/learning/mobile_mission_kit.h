#pragma once
// The phone pieces the missions page is built from: a row of text tabs, the
// art hero, a coloured tag and the mission card. They belong to the phone
// layout's kit; these are the least forms the missions page needs, kept
// here until that kit has them.
#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/kit/k_icon_data.h"

class QLabel;

namespace kivora {

class KButton;

struct MobileMissionMetrics {
  int tabHeight = 44;
  int tabGap = 20;
  int tabUnderline = 2;
  double tabText = 15;
  int heroRadius = 16;
  int tagHeight = 24;
  int tagPadding = 8;
  int tagIcon = 14;
  int tagGap = 4;
  int cardPadding = 12;
  int cardRadius = 14;
  int cardArt = 48;
  int cardArtRadius = 12;
  int cardArtIcon = 24;
  int cardGap = 12;
  double cardTitle = 15;
  double cardDetail = 13;
};
inline constexpr MobileMissionMetrics kMobileMissions{};

// A sideways row of text tabs: (value, label text) in order, the labels
// translated by the page; the selected one underlined in the primary
// colour. A tap hands its value on.
class MobileTextTabs : public QWidget {
  Q_OBJECT
 public:
  MobileTextTabs(QList<QPair<QString, QString>> tabs, QString selected, std::function<void(QString)> onChanged,
                 QWidget* parent = nullptr);
  QAbstractButton* tab(const QString& value) const;
  const QString& selected() const { return selected_; }

 private:
  QString selected_;
  QList<QPair<QString, QAbstractButton*>> buttons_;
};

// The phone page hero: the community art's colours as a cover under a dark
// gradient, the content at the bottom, corners rounded by 16.
class MobileArtHero : public QWidget {
  Q_OBJECT
 public:
  MobileArtHero(int height, QWidget* child, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A coloured chip with readable ink, or white on black over art.
class MobileColorTag : public QWidget {
  Q_OBJECT
 public:
  MobileColorTag(QString text, std::optional<QColor> color, std::optional<KIconData> icon, bool onDark,
                 QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  std::optional<QColor> color_;
  std::optional<KIconData> icon_;
  bool onDark_;
};

// A phone mission card: the art tile with the glyph (green when done,
// yellow when not), the title, two lines of detail, a tag ("missionDone" or
// "missionProgressReward") and, while not done, "acceptMission". A tap on
// the card runs the action only while not done.
class MobileMissionCard : public QAbstractButton {
  Q_OBJECT
 public:
  // `tag` is the translated "missionDone" or "missionProgressReward".
  MobileMissionCard(QString title, QString detail, QString tag, bool done, KIconData icon,
                    std::function<void()> onTap, QWidget* parent = nullptr);
  bool done() const { return done_; }
  KButton* accept() const { return accept_; }
  QString title() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool done_;
  std::function<void()> onTap_;
  QLabel* title_;
  KButton* accept_ = nullptr;
};

}  // namespace kivora
