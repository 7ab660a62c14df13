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

constexpr int kHeaderBytes = 8;
// The longest link in UTF-16 units, and the payload bounds of a link frame
// (the terminator included).
constexpr qsizetype kMaxLinkUnits = 8191;
constexpr quint32 kMinLinkPayload = 2;
constexpr quint32 kMaxLinkPayload = 16384;

constexpr char kAccepted = 1;
constexpr char kRefused = 0;

// The link test of the hand-over: at least 9 characters beginning with
// "kivora://", or beginning with "https://" + the product site's host + "/i/"
// (an invitation) or "/u/" (a profile). Letter case counts.
bool isHandOverLink(QStringView text);

// A link frame; empty when the link is empty or longer than kMaxLinkUnits.
QByteArray encodeLink(const QString& link);
QByteArray encodeActivate();
QByteArray encodeCloseForUpdate();

}  // namespace instance

struct InstanceMessage {
  enum class Kind {
    Link,
    Activate,
    CloseForUpdate,
    // A well-formed link frame whose text is refused (no terminator, a NUL
    // inside, or not a link): answered 0, the connection stays usable.
    RefusedLink,
  };
  Kind kind = Kind::Activate;
  QString link;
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
