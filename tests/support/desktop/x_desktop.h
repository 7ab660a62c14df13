#pragma once
// A desktop of the test's own: a private X server (Xvfb, no window manager)
// and, when a test wants one, a system tray on it (trayer, an XEmbed tray
// as a desktop panel has), with the few questions a test asks of the
// program's windows there and what a person does to them. The tests that
// run the real program use it, and so do those of code in this process that
// talks to the X server itself (DisplayOverride).
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <optional>

#include "support/await.h"

namespace kivora::test {

// One window of a process, as the X server knows it.
struct XWindowFacts {
  unsigned long id = 0;
  // Directly under the root window: a top-level window (there is no window
  // manager to reparent it); otherwise embedded in another client's window.
  bool topLevel = false;
  bool viewable = false;
  // Carries _XEMBED_INFO: a client that may be embedded (Qt marks every
  // top-level window so; a tray icon is one that was).
  bool embeddable = false;
  QRect geometry;  // in root coordinates
  QString name;
};

class PrivateXServer {
 public:
  PrivateXServer(QSize screen = QSize(1920, 1080));
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // False when Xvfb is missing or did not come up.
  bool ready() const { return ready_; }
  const QString& display() const { return display_; }

  // The windows of process `pid` (by _NET_WM_PID), the whole tree down.
  QList<XWindowFacts> windowsOf(qint64 pid) const;
  // The process's main window: its largest top-level window.
  std::optional<XWindowFacts> mainWindowOf(qint64 pid) const;
  // The process's icon in a tray: an embedded, viewable window of it.
  std::optional<XWindowFacts> trayIconOf(qint64 pid) const;
  // Whether a system tray holds the tray selection of screen 0.
  bool hasSystemTray() const;

  // A window's text property (any 8-bit type), a CARDINAL and a WINDOW
  // property; none when the window does not carry it.
  std::optional<QByteArray> textProperty(unsigned long window, const char* name) const;
  std::optional<unsigned long> cardinalProperty(unsigned long window, const char* name) const;
  std::optional<unsigned long> windowProperty(unsigned long window, const char* name) const;

  // What a window manager sends when the user presses a window's close
  // button (WM_DELETE_WINDOW).
  bool askToClose(unsigned long window) const;
  // A left click at a point of the screen, and a key combination typed as
  // xdotool names it ("ctrl+shift+m"; several separated by blanks), through
  // the XTEST extension.
  bool click(QPoint at) const;
  bool type(const QString& keys) const;
  // Any xdotool command on this server ("keydown", "F13"; "mousedown", "8").
  bool xdotool(const QStringList& arguments) const;

 private:
  QProcess server_;
  QString display_;
  bool ready_ = false;
};

// This process's own DISPLAY points at `x` while it lives (for code under
// test that opens the default display); nothing changes when `x` is not
// ready.
class DisplayOverride {
 public:
  explicit DisplayOverride(const PrivateXServer& x);
  ~DisplayOverride();
  DisplayOverride(const DisplayOverride&) = delete;
  DisplayOverride& operator=(const DisplayOverride&) = delete;

 private:
  bool active_ = false;
  // None: DISPLAY was not set.
  std::optional<QByteArray> previous_;
};

// Runs a program to its end, its output dropped; true when it ended well
// within 5 s.
bool runQuietly(const QString& program, const QStringList& arguments);

// The client messages sent to the root window from when this listener
// starts, as a window manager and a launcher see them.
class RootMessages {
 public:
  struct Message {
    QString type;
    unsigned long window = 0;
    // The five 32-bit fields (format 32) or the 20 bytes (format 8).
    QList<long> longs;
    QByteArray bytes;
  };
  explicit RootMessages(const PrivateXServer& x);
  ~RootMessages();
  RootMessages(const RootMessages&) = delete;
  RootMessages& operator=(const RootMessages&) = delete;

  // Every message that arrived so far, oldest first.
  const QList<Message>& read();
  // The startup-notification texts put together from their pieces
  // (_NET_STARTUP_INFO_BEGIN, then _NET_STARTUP_INFO up to the NUL).
  QStringList startupInfo();

 private:
  void* display_ = nullptr;
  QList<Message> messages_;
};

// The environment of a program on `x` as a desktop session starts it (the
// values for ProgramHome::environment): the X11 Qt platform on that server,
// no Wayland, no launch ids unless `extra` sets them. The session bus
// points nowhere: the tray is then the XEmbed one that Qt takes when no
// StatusNotifier host is registered on a bus, and no bus daemon is started
// on the test's behalf.
QHash<QString, QString> onDesktop(const PrivateXServer& x, const QString& home, QHash<QString, QString> extra = {});

// A system tray (trayer) on a private X server; it ends with this object.
class SystemTrayHost {
 public:
  explicit SystemTrayHost(const PrivateXServer& x);
  ~SystemTrayHost();
  bool ready() const { return ready_; }
  void stop();

 private:
  QProcess tray_;
  bool ready_ = false;
};

}  // namespace kivora::test
