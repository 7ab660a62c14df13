#pragma once
// The column between the server rail and the content. With a server open:
// its header, the search and invite row, a few navigation rows and the
// server's channels under their categories, each voice channel followed by
// the people in it. With none (the home view): the main pages and the
// direct messages. Rows are built only near the view and are updated in
// place, keyed by what they show, whenever a value they show changes; a
// channel row keeps only its key and reads its look when built or updated,
// so a change that keeps every key (an unread mark) costs the built rows
// and not the server's size. The narrow forms apply below a window width
// of 900.
#include <QHash>
#include <QPointer>
#include <QWidget>

#include "ui/kit/menu_action.h"
#include "ui/sidebar/channel_sidebar_rules.h"
#include "ui/sidebar/sidebar_deps.h"
#include "ui/sidebar/sidebar_rows.h"

class QVBoxLayout;

namespace kivora {

class LazyRows;
struct LazyRow;
class ServerHeaderButton;

class ChannelSidebar : public QWidget {
  Q_OBJECT
 public:
  // `standalone`: the sidebar keeps room for a floating footer itself (the
  // phone hosts); the desktop shell places the footer.
  ChannelSidebar(SidebarDeps deps, bool standalone = false, QWidget* parent = nullptr);
  ~ChannelSidebar() override;

  const SidebarDeps& deps() const { return deps_; }
  LazyRows* rows() const { return rows_; }
  ServerHeaderButton* header() const { return header_; }
  bool narrow() const { return narrow_; }
  const SidebarCollapse& collapse() const { return collapse_; }
  // How often the rows were handed to the list.
  int builds() const { return builds_; }
  // The keys of the rows, in order.
  QStringList rowKeys() const;
  // The built row of a channel, a category, a page or a conversation.
  SidebarNavRow* channelRow(const QString& channelId) const;
  QWidget* categoryRow(const QString& categoryId) const;
  QWidget* rosterRow(const QString& channelId) const;
  SidebarNavRow* pageRow(const QString& page) const;
  QWidget* dmRow(const QString& channelId) const;
  // The channel rows' labels in order: the rows a user sees, built or not.
  QStringList channelLabels() const;
  // The open channel's row label, empty when none is marked.
  QString selectedLabel() const;
  // Folds or unfolds a category (what a click on its row does).
  void toggleCategory(const QString& categoryId);
  // Rebuilds now if a value it shows changed; `force` also when none did.
  void refresh(bool force = false);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;

 private:
  QString selectionKey() const;
  // After an unread change: brings up only the rows of the channels edited
  // since the rows were laid out; false when that cannot be sure (another
  // change, a channel moved, the narrow forms), and the rows are laid out.
  void refreshUnread();
  bool updateEditedRows();
  void rebuildFrame();
  void rebuildRows();
  void handOver(QList<LazyRow> rows, QStringList keys);
  // The channel rows keep only their channel's id and read the rest here,
  // when built or brought up to date.
  std::optional<Channel> channelNow(const QString& id) const;
  NavRowLook channelLook(const Channel& channel) const;
  using RowMenu = std::vector<MenuAction> (*)(QWidget*, const SidebarDeps&, const Channel&);
  // Wraps a row in its context menu, built for whichever channel the row
  // shows when the menu opens (the id under idProperty).
  QWidget* withRowMenu(QWidget* inner, const char* idProperty, RowMenu menu);
  QWidget* buildChannelRow(const QString& id);
  void updateChannelRow(QWidget* region, const QString& id);
  std::function<void()> categoryAdd(const QString& id);
  QWidget* buildCategoryRow(const QString& id);
  void updateCategoryRow(QWidget* region, const QString& id);
  QList<VoiceRosterEntry> rosterEntries(const QString& id) const;
  QWidget* buildRoster(const QString& id);
  void updateRoster(QWidget* roster, const QString& id);
  void chooseChannel(const QString& channelId, bool fromList);
  void joinVoice(const QString& channelId);
  QWidget* ensureWidget(QWidget*& slot, QWidget* made);

  SidebarDeps deps_;
  bool standalone_;
  bool narrow_ = false;
  SidebarCollapse collapse_;
  QVBoxLayout* column_;
  QString frameKind_;
  QWidget* headerBox_ = nullptr;
  ServerHeaderButton* header_ = nullptr;
  QWidget* tail_ = nullptr;
  LazyRows* rows_;
  QString key_;
  QStringList keys_;
  // What a page or navigation row shows, by key.
  struct NavEntry {
    NavRowLook look;
    std::function<void()> tap;
    int badge = 0;
  };
  QHash<QString, NavEntry> navEntries_;
  // A channel's place in the open server's "channels", for the rows' reads.
  QHash<QString, qsizetype> channelIndex_;
  SidebarChannelShape shape_;
  // The community's channel edits the rows have read, and whether the
  // category rows offered to add a channel when laid out.
  qint64 editsRead_ = -1;
  bool manageChannels_ = false;
  // What the rows that are only ever built show, and the gaps' heights.
  QStringList fixed_;
  QStringList channelLabels_;
  QString selectedLabel_;
  int builds_ = 0;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace kivora
