#pragma once
// The answer to the update download's GET, taken from the connection as it
// arrives: the status line and the headers within fixed bounds, then the
// body with its framing (a declared length, chunks, or the close) taken off,
// so that read() gives the package's bytes and nothing else. The body is
// read straight from the connection into the caller's buffer; only a line
// of the head or of the chunk framing is ever looked at apart.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace kivora {

class UpdateHttpResponse {
 public:
  // The head (with any interim answers before it) and, apart, the trailers:
  // bytes and lines.
  static constexpr qint64 kHeadBytes = qint64{16} * 1024;
  static constexpr int kHeadLines = 64;
  // A chunk-size line with its extensions, and the line ending its data.
  static constexpr qint64 kChunkLineBytes = 1024;

  enum class Fault {
    none,
    // The status line or a header is malformed, or the head passes its bounds.
    head,
    // A chunk line is malformed or too long, or a declared length is not
    // one number.
    framing,
    // A content coding other than identity, or a transfer coding other than
    // "chunked": the bytes would not be the package.
    encoding,
    // Bytes beyond the end the answer announced.
    overlong,
    // The source ended before the head or the body was complete.
    closed,
  };

  // Takes what `source` holds of the head and of the body's framing. Call it
  // whenever the source has more bytes; read() calls it after each piece.
  void advance(QIODevice& source);
  // No more bytes will come (the peer closed): once the source is drained,
  // the answer is complete (a body that runs to the close) or has failed.
  void sourceEnded(QIODevice& source);

  bool headComplete() const { return headDone_; }
  int status() const { return status_; }
  // The first value of a header, trimmed; empty when there is none.
  QByteArray header(QByteArrayView name) const;
  // The body's declared length: none for a chunked body or one that runs to
  // the close.
  std::optional<qint64> contentLength() const { return chunked_ ? std::nullopt : length_; }
  bool chunked() const { return chunked_; }

  // Body bytes read() can give now without waiting.
  qint64 bodyAvailable(const QIODevice& source) const;
  // Up to `max` body bytes into `into`; how many were given.
  qint64 read(QIODevice& source, char* into, qint64 max);

  // The body is complete, or the answer failed.
  bool finished() const { return state_ == State::done || fault_ != Fault::none; }
  Fault fault() const { return fault_; }
  QString faultText() const { return faultText_; }

 private:
  enum class State { statusLine, headers, identity, chunkSize, chunkData, chunkEnd, trailers, done };
  enum class Line { taken, waiting, tooLong };

  Line takeLine(QIODevice& source, qint64 limit, QByteArray& line);
  bool step(QIODevice& source);
  bool headLine(QIODevice& source, QByteArray& line);
  void statusLine(const QByteArray& line);
  void headerLine(const QByteArray& line);
  void headEnded(QIODevice& source);
  void chunkSizeLine(const QByteArray& line);
  void reachedEnd(QIODevice& source);
  void fail(Fault fault, const char* text);

  State state_ = State::statusLine;
  Fault fault_ = Fault::none;
  QString faultText_;
  bool ended_ = false;
  bool headDone_ = false;
  int status_ = 0;
  QList<QPair<QByteArray, QByteArray>> headers_;
  qint64 headBytes_ = 0;
  int headLines_ = 0;
  bool chunked_ = false;
  std::optional<qint64> length_;
  // Body bytes still to come: of the declared length, or of this chunk.
  qint64 remaining_ = 0;
};

}  // namespace kivora
