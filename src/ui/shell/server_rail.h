#pragma once
// The server rail down the left edge: a fixed head (home, the live space,
// explore, create a server, server search), the pinned servers, the user's
// own arrangement of servers and folders, and the application information
// button. Only the entries near the visible part exist as views. Entries
// are dragged with a press-move-release gesture of our own (the picture
// rides in the window's overlay); the drop decision is the pure rule of
// rail_rules.h. The keyboard reaches the rail as one stop: the arrows move
// between entries, Enter or Space opens one, Alt+Shift+Up/Down moves the
// focused server or folder one place.
#include <QAbstractScrollArea>
#include <QVBoxLayout>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "model/async/clock.h"
#include "model/records/guild.h"
#include "ui/kit/menu_action.h"
#include "ui/shell/rail_item.h"
#include "ui/shell/rail_rules.h"

namespace kivora {

class KivoraState;
class KIcon;
class ShellNeighbours;
class StateShellNeighbours;
class ServerRail;

// The server's context menu, opened from `context` (the shell's hooks are
// those provided above it, else the state's own).
std::vector<MenuAction> serverMenu(KivoraState& state, QWidget* context, ShellNeighbours& neighbours,
                                   const Guild& guild);
// A folder's colour, opaque; the theme's primary colour without one.
QColor railFolderColor(const QWidget* context, const RailFolder& folder);
// The folder's name, else the names of its first three servers.
QString railFolderName(const KivoraState& state, const RailFolder& folder);

class RailList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit RailList(ServerRail& rail, QWidget* parent = nullptr);
  ~RailList() override;

  void setEntries(QList<RailEntry> entries);
  const QList<RailEntry>& entries() const { return entries_; }
  // The views that exist now, by entry key.
  const QHash<QString, QPointer<QWidget>>& views() const { return views_; }
  QWidget* viewFor(const QString& key) const;
  RailItem* itemFor(const QString& key) const;
  // The entry's rectangle in the list's content coordinates.
  QRect entryRect(const QString& key) const;
  int contentHeight() const { return contentHeight_; }
  void ensureVisible(const QString& key);

  // The drag under way.
  bool dragging() const { return drag_.has_value(); }
  const std::optional<RailDragPayload>& drag() const { return drag_; }
  // The slot under the dragged picture and its zone; none when no slot
  // takes the drag there.
  const QString& targetKey() const { return targetKey_; }
  std::optional<RailZone> targetZone() const { return targetZone_; }
  double autoScrollSpeed() const { return speed_; }
  QWidget* dragPicture() const { return picture_; }
  void cancelDrag();

  // The keyboard's entry.
  const QString& focusKey() const { return focusKey_; }
  void focusEntry(const QString& key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void relayout();
  void placeViews();
  const RailEntry* entryOf(const QString& key) const;
  void beginDrag(const RailEntry& entry, QPoint globalPos);
  void moveDrag(QPoint globalPos);
  void endDrag(QPoint globalPos, bool drop);
  void findTarget(QPoint globalPos);
  void nudge(QPoint globalPos);
  void stopScroll();
  void scrollTick();
  void moveFocused(int step);
  QStringList focusable() const;

  ServerRail& rail_;
  QList<RailEntry> entries_;
  QList<int> tops_;
  int contentHeight_ = 0;
  QHash<QString, QPointer<QWidget>> views_;
  QWidget* marks_ = nullptr;

  // The press that may become a drag.
  QString pressKey_;
  QPoint pressGlobal_;
  std::optional<RailDragPayload> drag_;
  QString dragKey_;
  QPointer<QWidget> picture_;
  QString targetKey_;
  std::optional<RailZone> targetZone_;
  double speed_ = 0;
  ScopedTimer scroll_;
  QPoint lastGlobal_;
  QString focusKey_;

  friend class RailDropMarks;
};

class ServerRail : public QWidget {
  Q_OBJECT
 public:
  explicit ServerRail(KivoraState& state, QWidget* parent = nullptr);
  ~ServerRail() override;

  KivoraState& state() const { return state_; }
  // The state's own hooks, for a rail shown where no shell provides any.
  ShellNeighbours* ownNeighbours() const;
  RailList* list() const { return list_; }
  KIcon* bottomButton() const { return bottom_; }
  // The room left under the bottom button for the footer.
  QWidget* bottomGap() const { return bottomGap_; }
  // The guild views that exist now, and every guild entry's key in order.
  QStringList guildKeys() const;
  // The names of the servers the rail lists, in its order.
  QStringList guildNames() const;
  RailItem* guildItem(const QString& guildId) const;
  // How many entry views exist now.
  int viewsAlive() const;

  // Builds the entries again from the state (the rail's signals call it).
  void refresh();
  // The view of one entry; called by the list for the entries it shows.
  QWidget* makeView(const RailEntry& entry, QWidget* parent);
  // Fills an existing view with the entry's data as the state has it now.
  void updateView(QWidget* view, const RailEntry& entry);
  // Hands a drop to the state.
  void drop(const RailDragPayload& drag, const RailSpot& spot, RailZone zone);
  // The keyboard's moves: one place up or down.
  void moveByKeyboard(const RailEntry& entry, int step);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void decideBottom();
  RailItemData dataFor(const RailEntry& entry) const;
  RailItemData guildData(const Guild& guild, int position, bool pinned) const;
  QString builtFrom() const;
  void run(std::function<QCoro::Task<void>()> action, const char* what) const;

  KivoraState& state_;
  RailList* list_;
  KIcon* bottom_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* bottomGap_ = nullptr;
  QPointer<QWidget> watched_;
  bool wide_ = true;
  QString builtFrom_;
  QHash<QString, Guild> guilds_;
  std::unique_ptr<StateShellNeighbours> neighbours_;
};

}  // namespace kivora
