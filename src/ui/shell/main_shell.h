#pragma once
// The signed-in window. Below the desktop width: the notices over the
// routed page (the phone panels stand in as the page alone until the phone
// layout arrives). From it: the title bar, the notices, the update strip,
// the offline and welcome strips, then a row of the server rail, the
// sidebar column and the content column (channel header over the routed
// page), and the overlay pages (settings, creating or joining a server)
// over that row, which then takes no pointer input and no focus. What it
// shows is the pure decision of main_shell_layout.h over the values it
// rebuilds on; a page keeps its view until its key changes, so the page
// under an overlay keeps what it holds.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "ui/shell/channel_header.h"
#include "ui/shell/main_shell_layout.h"

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace kivora {

class ChannelHeader;
class ClientUpdateStrip;
class ChannelSidebar;
class KivoraState;
class ServerRail;
class ShellNeighbours;
class StateShellNeighbours;
class UserFooter;
class ShellNotices;
class WindowBar;

class MainShell : public QWidget {
  Q_OBJECT
 public:
  explicit MainShell(KivoraState& state, QWidget* parent = nullptr);
  ~MainShell() override;
  // The dialogs and cards of the neighbouring screens, as the shell opens
  // them.
  ShellNeighbours& neighbours() const;

  const ShellLayout& layoutShown() const { return layout_; }
  WindowBar* windowBar() const { return bar_; }
  ShellNotices* notices() const { return notices_; }
  ServerRail* rail() const { return rail_; }
  // The sidebar slot's channel sidebar; null while the slot shows another.
  ChannelSidebar* channelList() const;
  ChannelHeader* header() const { return header_; }
  // The user's own panel over the bottom of the side column.
  UserFooter* footer() const { return footer_; }
  // The row of the rail, the sidebar and the content.
  QWidget* row() const { return row_; }
  // The routed page under its entrance; the overlay page, when one is open.
  QWidget* page() const { return page_; }
  QWidget* overlay() const { return overlay_; }
  QWidget* offlineStrip() const { return offline_; }
  QWidget* welcomeStrip() const { return welcome_; }
  // The voice connection strip under the sidebar, null while its screen is
  // not part of the program; the floating footer (the user's own panel, or
  // the screen a test gave its slot).
  QWidget* voiceConnection() const { return voice_; }
  QWidget* userFooter() const { return footerView_; }
  // The session's last failure, under the header.
  QString failureText() const;
  // How often the body was rebuilt: only the tuple it follows rebuilds it.
  int builds() const { return builds_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QString tupleNow() const;
  ShellLayoutInputs inputs() const;
  void refresh();
  void apply();
  void placeOverlay();
  void placeFooter();
  void refreshFailure();
  QWidget* makeStrip(const QString& name, QWidget* parent);

  KivoraState& state_;
  std::unique_ptr<StateShellNeighbours> neighbours_;
  ShellLayout layout_;
  QString basePage_ = QStringLiteral("home");
  QString tuple_;
  bool phoneBuilt_ = false;
  int builds_ = 0;

  QVBoxLayout* column_ = nullptr;
  WindowBar* bar_ = nullptr;
  ShellNotices* notices_ = nullptr;
  ClientUpdateStrip* update_ = nullptr;
  QPointer<QWidget> offline_;
  QPointer<QWidget> welcome_;
  QWidget* row_ = nullptr;
  QWidget* side_ = nullptr;
  ServerRail* rail_ = nullptr;
  UserFooter* footer_ = nullptr;
  QWidget* footerView_ = nullptr;
  QWidget* sidebarColumn_ = nullptr;
  QStackedLayout* sidebarSlot_ = nullptr;
  QPointer<QWidget> voice_;
  QPointer<ChannelSidebar> channels_;
  QPointer<QWidget> sidebarOther_;
  QPointer<QWidget> discoverySidebar_;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentColumn_ = nullptr;
  QPointer<ChannelHeader> header_;
  QString headerPage_;
  QLabel* failure_ = nullptr;
  QPointer<QWidget> page_;
  QString pageKey_;
  bool pageShown_ = true;
  bool conversation_ = false;
  QPointer<QWidget> admin_;
  QPointer<QWidget> overlay_;
  QString overlayPage_;
};

}  // namespace kivora
