#pragma once
// What a later start of the program sends to the running instance of its
// profile over the instance socket, and how the running instance reads it.
//
// A frame is a 4-byte tag and a 4-byte length (both big-endian) followed by
// that many bytes. The running instance answers every frame it accepts as a
// frame with one byte: 1 when it took the message, 0 when it refused it.
//
// The socket is a trust boundary: whatever connects may send anything, so the
// reader never buffers more than one bounded frame and refuses every text that
// is not one of the links the program opens.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace kivora {

namespace instance {

// "KIVO": one link, as UTF-16LE units followed by one NUL unit.
constexpr quint32 kLinkTag = 0x4B49564F;
// "KIVA": come to the front (no payload).
constexpr quint32 kActivateTag = 0x4B495641;
// "KIVU": an update installer asks the client to leave (no payload).
constexpr quint32 kCloseForUpdateTag = 0x4B495655;
// "KIVS": the later start's X11 startup id (its DESKTOP_STARTUP_ID), and
// "KIVT": its Wayland activation token (XDG_ACTIVATION_TOKEN), as ASCII. Sent
// before the links or the activation they go with, so that the running
// window may come to the front under the desktop's focus-stealing
// prevention as the start the user asked for.
constexpr quint32 kStartupIdTag = 0x4B495653;
constexpr quint32 kActivationTokenTag = 0x4B495654;

constexpr int kHeaderBytes = 8;
// The longest link in UTF-16 units, and the payload bounds of a link frame
// (the terminator included).
constexpr qsizetype kMaxLinkUnits = 8191;
constexpr quint32 kMinLinkPayload = 2;
constexpr quint32 kMaxLinkPayload = 16384;

// The longest startup id or activation token; launchers make them well
// under a hundred characters.
constexpr quint32 kMaxActivationIdBytes = 512;

constexpr char kAccepted = 1;
constexpr char kRefused = 0;

// The link test of the hand-over: at least 9 characters beginning with
// "kivora://", or beginning with "https://" + the product site's host + "/i/"
// (an invitation) or "/u/" (a profile). Letter case counts.
bool isHandOverLink(QStringView text);

// A link frame; empty when the link is empty or longer than kMaxLinkUnits.
QByteArray encodeLink(const QString& link);
// Whether `id` may travel as a startup id or activation token: 1 to
// kMaxActivationIdBytes printable ASCII characters, no space, quote or
// backslash (the X startup message would have to escape them).
bool isActivationId(QByteArrayView id);
// A startup id or activation token frame; empty when the id may not travel.
QByteArray encodeStartupId(QByteArrayView id);
QByteArray encodeActivationToken(QByteArrayView token);
QByteArray encodeActivate();
QByteArray encodeCloseForUpdate();

}  // namespace instance

// What lets a window come to the front at a later start's request: the
// desktop's proof that the user asked for that start.
struct ActivationId {
  enum class Kind {
    // X11 startup notification id; its "_TIME" suffix, when there is one, is
    // the X server time of the user's action.
    StartupId,
    // Wayland xdg-activation token.
    ActivationToken,
  };
  Kind kind = Kind::StartupId;
  QByteArray value;
  bool operator==(const ActivationId&) const = default;
};

struct InstanceMessage {
  enum class Kind {
    Link,
    Activate,
    CloseForUpdate,
    // `activation` holds a startup id or an activation token.
    Activation,
    // A well-formed link frame whose text is refused (no terminator, a NUL
    // inside, or not a link): answered 0, the connection stays usable.
    RefusedLink,
    // A well-formed startup id or token frame whose bytes may not travel:
    // answered 0, the connection stays usable.
    RefusedActivation,
  };
  Kind kind = Kind::Activate;
  QString link;
  ActivationId activation;
};

// Reads frames from a byte stream, one at a time.
class InstanceMessageReader {
 public:
  enum class Status {
    NeedMore,
    Message,
    // Not a frame this program sends (unknown tag, a length out of bounds or
    // odd): answered 0 and the connection is closed, since nothing after it
    // can be trusted to be framed.
    Malformed,
  };

  // How many more bytes the current frame needs; the caller reads at most
  // this many, so the buffer never grows beyond one frame.
  qsizetype bytesWanted() const;
  void append(QByteArrayView bytes);
  // The next complete frame, when there is one.
  Status next(InstanceMessage& message);

 private:
  QByteArray buffer_;
  bool malformed_ = false;
};

}  // namespace kivora
