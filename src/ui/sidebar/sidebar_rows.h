#pragma once
// The channel sidebar's rows: the navigation row (pages and channels, with
// what a channel shows at its end), a category's header, a direct-message
// row and the people in a voice channel. Each is painted, and each can be
// brought up to date in place when the sidebar rebuilds.
#include <QDateTime>
#include <QPointer>
#include <QStaticText>
#include <QWidget>
#include <functional>
#include <optional>

#include "model/async/clock.h"
#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/user.h"
#include "ui/kit/count_badge.h"
#include "ui/kit/k_icon_data.h"
#include "ui/sidebar/channel_sidebar_rules.h"
#include "ui/sidebar/nav_row_paint.h"

namespace kivora {

class KIcon;
class KivoraTheme;

// The phone layout's mention count on a channel row, ringed in the colour
// of the row's column.
class MobileBadge : public KCountBadge {
  Q_OBJECT
 public:
  MobileBadge(qint64 count, QColor ring, QWidget* parent = nullptr) : KCountBadge(count, true, ring, parent) {}
};

struct NavRowLook {
  KIconData icon;
  QString label;
  bool selected = false;
  bool unread = false;
  // Wraps without a line limit instead of two lines and an ellipsis.
  bool fullLabel = false;
  ChannelTrailing end = ChannelTrailing::none;
  // The occupancy text or the mention count the end shows.
  QString endText;
  bool operator==(const NavRowLook&) const = default;
};

class SidebarNavRow : public QWidget {
  Q_OBJECT
 public:
  SidebarNavRow(NavRowLook look, std::function<void()> onTap, QWidget* parent = nullptr);

  void setLook(NavRowLook look);
  const NavRowLook& look() const { return look_; }
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  // Runs when the pointer enters or the row gains focus.
  void setOnApproach(std::function<void()> onApproach) { onApproach_ = std::move(onApproach); }
  // A view after the label (a count badge); the row owns it.
  void setTrailing(QWidget* trailing);
  QWidget* trailing() const { return trailing_; }
  bool hovered() const { return hovered_; }
  void activate();
  // The colour the row is painted with now (for tests of the looks).
  QColor background() const;
  QColor labelColor() const;
  // How often the label was shaped (it is kept per width and content).
  int labelLayouts() const { return label_.layouts(); }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  double scale() const;
  bool wide() const;
  // The theme is looked up once per paint or measure and handed down: the
  // lookup walks the widget's ancestors.
  const QFont& labelFont(const KivoraTheme& theme) const;
  QRectF labelBox(const KivoraTheme& theme, int width) const;
  double endWidth(const KivoraTheme& theme) const;
  void prepareLabel(const KivoraTheme& theme, int width) const;
  QColor background(const KivoraTheme& theme) const;
  QColor labelColor(const KivoraTheme& theme) const;

  NavRowLook look_;
  std::function<void()> onTap_;
  std::function<void()> onApproach_;
  QWidget* trailing_ = nullptr;
  bool hovered_ = false;
  // Kept between paints; each is made again when what it depends on changes.
  mutable NavLabelLayout label_;
  mutable NavIconPixmap icon_;
  mutable NavIconPixmap dot_;
  mutable QFont labelFont_;
  mutable const KivoraTheme* labelFontTheme_ = nullptr;
  mutable int labelFontKey_ = -1;
  mutable double endWidth_ = -1;
  mutable const KivoraTheme* endWidthTheme_ = nullptr;
};

// A category's header: chevron, name in capitals and, for a manager, the
// button that adds a channel to it. A click folds or unfolds it.
class SidebarCategoryRow : public QWidget {
  Q_OBJECT
 public:
  SidebarCategoryRow(QString name, bool collapsed, bool narrow, std::function<void()> onToggle,
                     std::function<void()> onAdd, QWidget* parent = nullptr);

  void setState(QString name, bool collapsed, bool narrow, std::function<void()> onAdd);
  void setOnToggle(std::function<void()> onToggle) { onToggle_ = std::move(onToggle); }
  bool collapsed() const { return collapsed_; }
  const QString& name() const { return name_; }
  KIcon* addButton() const { return add_; }
  KIconData chevron() const;
  void activate();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  double scale() const;
  void placeAdd();

  QString name_;
  bool collapsed_;
  bool narrow_;
  std::function<void()> onToggle_;
  KIcon* add_ = nullptr;
  NavIconPixmap chevron_;
};

// A direct message or group: the picture, the name and its subtitle.
class SidebarDmRow : public QWidget {
  Q_OBJECT
 public:
  struct Look {
    Channel channel;
    Json presence;
    bool selected = false;
    bool narrow = false;
  };
  SidebarDmRow(Look look, std::function<void()> onTap, std::function<void(QRectF)> onProfile,
               QWidget* parent = nullptr);
  void setLook(Look look);
  const Look& look() const { return look_; }
  QString title() const;
  QString subtitle() const;
  QWidget* picture() const { return picture_; }
  void activate();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void rebuildPicture();
  double pictureSize() const;
  QString pictureFrom_;
  Look look_;
  std::function<void()> onTap_;
  std::function<void(QRectF)> onProfile_;
  QWidget* picture_ = nullptr;
  bool hovered_ = false;
};

// One person in a voice channel, as the sidebar lists them.
struct VoiceRosterEntry {
  QString id;
  QString name;
  Json user;
  bool muted = false;
  bool deafened = false;
  bool camera = false;
  bool screenShare = false;
  bool live = false;
  bool speaking = false;
  // "activity_at", in microseconds since the epoch.
  std::optional<qint64> activityAt;
  // The ring shows for 4 s after the last activity of someone who speaks and
  // is neither muted nor deafened.
  bool speakingAt(qint64 nowMicros) const;
  bool operator==(const VoiceRosterEntry&) const = default;
};
// The entries of a channel's voice states, in their order.
QList<VoiceRosterEntry> voiceRosterEntries(const QList<Json>& states);

class VoiceRosterRow;
class VoiceStatusIcons;

// The people under a voice channel's row: the first five, then a line that
// unfolds the rest, and one that folds them again. One timer at most, for
// the earliest speaking ring to fade; none while nobody shown speaks.
class VoiceRoster : public QWidget {
  Q_OBJECT
 public:
  VoiceRoster(QList<VoiceRosterEntry> entries, std::function<QString(const QString&)> t,
              std::function<void(const VoiceRosterEntry&, QRectF)> onEntry, QWidget* parent = nullptr);
  void setEntries(QList<VoiceRosterEntry> entries);
  const QList<VoiceRosterEntry>& entries() const { return entries_; }
  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  // The names shown now, in order.
  QStringList shownNames() const;
  // The fold line's text, empty when there is none.
  QString moreText() const;
  // Who of the rows shown has the speaking ring now.
  QList<bool> shownSpeaking() const { return speaking_; }
  bool timerArmed() const { return speakingTimer_.active(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  int shownCount() const;
  int rowHeight() const;
  void rebuild();
  // Takes the time once, sets each shown row's ring and arms the timer for
  // the first ring to fade.
  void refreshSpeaking();
  void layoutRows();
  void activateRow(int index);
  QList<VoiceRosterEntry> entries_;
  std::function<QString(const QString&)> t_;
  std::function<void(const VoiceRosterEntry&, QRectF)> onEntry_;
  bool expanded_ = false;
  QList<QWidget*> avatars_;
  QList<VoiceRosterRow*> rows_;
  QList<VoiceStatusIcons*> icons_;
  QList<bool> speaking_;
  ScopedTimer speakingTimer_;
  // The names as painted, elided and shaped for a theme and width.
  QList<QStaticText> names_;
  QFont nameFont_;
  const KivoraTheme* namesTheme_ = nullptr;
  int namesWidth_ = -1;
};

}  // namespace kivora
