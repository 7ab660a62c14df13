#pragma once
// How well a call's media connection works, in three sizes: the signal bars
// of a participant (ConnectionSignal, inside CallConnectionBadge, whose tip
// holds the live details panel), the call page's quality indicator that
// unfolds to tell the path, and the details panel opened on its own.
#include <QAbstractButton>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/call/connection_details.h"

class QLabel;

namespace kivora {

// The session a reading belongs to: a reader answers only while all of
// these still hold what they held when it was made.
struct ConnectionSession {
  QString userId;
  std::optional<QString> callId;
  std::optional<QString> voiceChannelId;
  std::optional<QString> ownership;
  bool operator==(const ConnectionSession&) const = default;
};

using ConnectionReadingOf = std::function<QCoro::Task<std::optional<ConnectionReading>>(QString participantId)>;

// Where readings come from: the running session's identity, the voice
// facade's readings and the direct-call engine's.
struct ConnectionSources {
  std::function<ConnectionSession()> session;
  ConnectionReadingOf voice;
  ConnectionReadingOf call;
};

// A reader bound to the session as it is now: after a hang-up, a channel
// change, the media moving to another device or another account it answers
// none instead of another session's figures.
ConnectionReader connectionLoader(ConnectionSources sources, QString participantId);

// A participant's signal bars in a square tap target (44 on the phone
// theme, else 28); a button whose spoken name is given.
class ConnectionSignal : public QAbstractButton {
  Q_OBJECT
 public:
  ConnectionSignal(QString quality, QString label, std::function<void()> onTap, bool large,
                   QWidget* parent = nullptr);
  int bars() const;
  QColor barColor() const;
  bool large() const { return large_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

  QString quality_;
  bool large_;
};

struct ConnectionBadgeDeps {
  ConnectionSources sources;
  TextLookup text;
  // Opens the details panel for (participant id, shown name) beside the badge.
  std::function<void(QWidget* context, QString participantId, QString name)> open;
};

class CallConnectionBadge : public ConnectionSignal {
  Q_OBJECT
 public:
  CallConnectionBadge(const ConnectionBadgeDeps& deps, QString participantId, QString name, QString quality,
                      QWidget* parent = nullptr);
  // The name shown: "yourConnection" on the signed-in user's own badge.
  const QString& shownName() const { return shownName_; }

 private:
  QString shownName_;
};

// The call page's indicator: bars and a quality word; a press unfolds a
// second line telling whether media goes directly or through a server.
class ConnectionIndicator : public QAbstractButton {
  Q_OBJECT
 public:
  ConnectionIndicator(QString quality, QString path, TextLookup text, QWidget* parent = nullptr);
  void setQuality(QString quality, QString path);
  bool expanded() const { return expanded_; }
  int bars() const;
  QColor color() const;
  QString labelText() const;
  QString pathText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString quality_;
  QString path_;
  TextLookup text_;
  bool expanded_ = false;
};

// Opens the details of a participant (the signed-in user when none; named
// "yourConnection" without a name): a popover 360 wide from the desktop
// width, else a bottom sheet; completes when it closes.
QCoro::Task<void> showCallConnection(QWidget* context, ConnectionSources sources, TextLookup text,
                                     std::optional<QString> participantId = std::nullopt,
                                     std::optional<QString> name = std::nullopt);

}  // namespace kivora
