#pragma once
// The column between the server rail and the content. With a server open:
// its header, the search and invite row, a few navigation rows and the
// server's channels under their categories, each voice channel followed by
// the people in it. With none (the home view): the main pages and the
// direct messages. Rows are built only near the view and are updated in
// place, keyed by what they show, whenever a value they show changes; the
// narrow forms apply below a window width of 900.
#include <QPointer>
#include <QWidget>

#include "ui/sidebar/channel_sidebar_rules.h"
#include "ui/sidebar/sidebar_deps.h"

class QVBoxLayout;

namespace kivora {

class LazyRows;
class ServerHeaderButton;
class SidebarNavRow;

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
  void rebuildFrame();
  void rebuildRows();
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
  QStringList channelLabels_;
  QString selectedLabel_;
  int builds_ = 0;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace kivora
