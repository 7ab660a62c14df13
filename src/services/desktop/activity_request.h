#pragma once
// The local activity endpoint's small HTTP/1.1 reader and its rules, apart
// from the sockets: a head bounded in size and lines whose repeated headers
// stay visible, a body framed by its length or in chunks and bounded, and
// the verdict on each. Pure, so every refusal is a row of a table.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora {

inline constexpr qsizetype kActivityHeadLimit = 8192;
inline constexpr int kActivityHeadLines = 32;
inline constexpr qsizetype kActivityBodyLimit = 8192;
inline constexpr quint16 kActivityPort = 47321;

struct ActivityRequestHead {
  QByteArray method;
  QByteArray target;
  // Names in lower case, in the order sent; a repeated header appears twice.
  QList<QPair<QByteArray, QByteArray>> headers;

  QList<QByteArray> values(const QByteArray& lowerName) const;
};

enum class HeadParse { incomplete, complete, refused };

// Reads the head at the start of `buffer`. Refused: more than 8 KiB or 32
// lines without its end, or a request line or header that is not HTTP/1.1.
HeadParse parseActivityHead(const QByteArray& buffer, ActivityRequestHead* head, qsizetype* bodyStart);

// The status of a request its head already decides, in the endpoint's order:
// 404 for anything but POST /activity; 400 for a repeated Authorization,
// Origin, Host, Content-Length or Transfer-Encoding, or both framings; 403
// while disabled, for a wrong token, a Host other than the endpoint's, an
// Origin (a web page), or a declared length above 8 KiB. None: read the body.
// `port` is the endpoint's, which the Host must name.
std::optional<int> judgeActivityHead(const ActivityRequestHead& head, bool enabled, const QByteArray& token,
                                     quint16 port = kActivityPort);

// The token compared in constant time, so the answer's timing tells nothing
// about how much of a guess was right.
bool sameToken(const QByteArray& given, const QByteArray& expected);

// Collects a body framed by Content-Length or by chunks, up to 8 KiB.
class ActivityBodyReader {
 public:
  enum class State { needMore, done, tooLarge, malformed };
  explicit ActivityBodyReader(const ActivityRequestHead& head);
  State feed(const QByteArray& bytes);
  const QByteArray& body() const { return body_; }

 private:
  State step();

  bool chunked_ = false;
  qint64 length_ = 0;
  QByteArray pending_;
  QByteArray body_;
  qint64 chunkLeft_ = -1;  // -1: a chunk size line comes next
  bool trailer_ = false;
  State state_ = State::needMore;
};

struct ActivityVerdict {
  int status = 400;
  // The "playing" record for a 204, and its name as text.
  Json record;
  QString name;
  bool operator==(const ActivityVerdict&) const = default;
};

// 204 with the record, or 400 for a body that is not UTF-8 JSON, a "name"
// that is no JSON string or outside 1 to 128 characters once control and
// direction characters are gone, or a "large_image" outside its pattern.
ActivityVerdict judgeActivityBody(const QByteArray& body);

}  // namespace kivora
