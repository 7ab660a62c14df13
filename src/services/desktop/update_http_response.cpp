#include "services/desktop/update_http_response.h"

#include <algorithm>

namespace kivora {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters of a header name (a token).
bool isTokenChar(char c) {
  if (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// A header value holds visible characters, spaces and tabs only: a bare
// CR or a NUL is no part of an answer a server means to send.
bool isValueText(QByteArrayView value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
  });
}

// The comma-separated items of every header of this name, trimmed and in
// lower case, the empty ones left out.
QList<QByteArray> listItems(const QList<QPair<QByteArray, QByteArray>>& headers, QByteArrayView name) {
  QList<QByteArray> out;
  for (const auto& [n, v] : headers) {
    if (n.compare(name, Qt::CaseInsensitive) != 0) continue;
    for (const QByteArray& item : v.split(',')) {
      const QByteArray t = item.trimmed().toLower();
      if (!t.isEmpty()) out.append(t);
    }
  }
  return out;
}

}  // namespace

QByteArray UpdateHttpResponse::header(QByteArrayView name) const {
  for (const auto& [n, v] : headers_)
    if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

void UpdateHttpResponse::fail(Fault fault, const char* text) {
  if (fault_ != Fault::none) return;
  fault_ = fault;
  faultText_ = QString::fromLatin1(text);
}

UpdateHttpResponse::Line UpdateHttpResponse::takeLine(QIODevice& source, qint64 limit, QByteArray& line) {
  const qint64 available = source.bytesAvailable();
  if (available <= 0) return Line::waiting;
  if (limit <= 0) return Line::tooLong;
  const qint64 look = std::min(available, limit);
  const QByteArray seen = source.peek(look);
  const qsizetype end = seen.indexOf('\n');
  if (end < 0) return seen.size() >= limit ? Line::tooLong : Line::waiting;
  source.skip(end + 1);
  line = seen.left(end);
  if (line.endsWith('\r')) line.chop(1);
  return Line::taken;
}

bool UpdateHttpResponse::headLine(QIODevice& source, QByteArray& line) {
  const qint64 budget = kHeadBytes - headBytes_;
  const qint64 before = source.bytesAvailable();
  switch (takeLine(source, budget, line)) {
    case Line::waiting:
      return false;
    case Line::tooLong:
      fail(Fault::head, "the head of the answer is too long");
      return false;
    case Line::taken:
      break;
  }
  headBytes_ += before - source.bytesAvailable();
  if (++headLines_ > kHeadLines) {
    fail(Fault::head, "the head of the answer has too many lines");
    return false;
  }
  return true;
}

void UpdateHttpResponse::statusLine(const QByteArray& line) {
  // "HTTP/1.1 206 Partial Content": the version, three digits, a reason
  // that may be empty.
  const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) && line[8] == ' ' &&
                      isDigit(line[9]) && isDigit(line[10]) && isDigit(line[11]) &&
                      (line.size() == 12 || line[12] == ' ');
  // Three digits below 100 are no status at all.
  const int code = shaped ? (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0') : 0;
  if (!shaped || code < 100 || !isValueText(line)) {
    fail(Fault::head, "the status line of the answer is malformed");
    return;
  }
  status_ = code;
  state_ = State::headers;
}

void UpdateHttpResponse::headerLine(const QByteArray& line) {
  // A folded line continues the header before it, a form that is obsolete
  // and read differently by different parsers: refused, as is a name with
  // anything but token characters (a space before the colon among them).
  const qsizetype colon = line.indexOf(':');
  if (line.startsWith(' ') || line.startsWith('\t') || colon <= 0) {
    fail(Fault::head, "a header of the answer is malformed");
    return;
  }
  const QByteArrayView name = QByteArrayView(line).first(colon);
  const QByteArray value = line.mid(colon + 1).trimmed();
  if (!std::all_of(name.begin(), name.end(), isTokenChar) || !isValueText(value)) {
    fail(Fault::head, "a header of the answer is malformed");
    return;
  }
  headers_.append({name.toByteArray(), value});
}

void UpdateHttpResponse::headEnded(QIODevice& source) {
  if (status_ >= 100 && status_ < 200) {
    // An interim answer: the real one follows on the same connection. A
    // switch of protocols was never asked for.
    if (status_ == 101) {
      fail(Fault::head, "the answer switches protocols");
      return;
    }
    headers_.clear();
    state_ = State::statusLine;
    return;
  }
  headDone_ = true;
  for (const QByteArray& coding : listItems(headers_, "Content-Encoding")) {
    if (coding != "identity") {
      fail(Fault::encoding, "the answer is encoded");
      return;
    }
  }
  const QList<QByteArray> transfer = listItems(headers_, "Transfer-Encoding");
  if (!transfer.isEmpty()) {
    if (transfer != QList<QByteArray>{"chunked"}) {
      fail(Fault::encoding, "the answer has a transfer coding other than chunked");
      return;
    }
    // The chunks frame the body; a length declared beside them is ignored.
    chunked_ = true;
  } else {
    for (const QByteArray& item : listItems(headers_, "Content-Length")) {
      const bool number = item.size() <= 18 && std::all_of(item.begin(), item.end(), isDigit);
      const qint64 n = number ? item.toLongLong() : -1;
      if (n < 0 || (length_ && *length_ != n)) {
        fail(Fault::framing, "the answer declares no single length");
        return;
      }
      length_ = n;
    }
  }
  if (status_ == 204 || status_ == 304) {
    length_ = 0;
    chunked_ = false;
    reachedEnd(source);
  } else if (chunked_) {
    state_ = State::chunkSize;
  } else {
    state_ = State::identity;
    remaining_ = length_.value_or(0);
  }
}

void UpdateHttpResponse::chunkSizeLine(const QByteArray& line) {
  // Hexadecimal digits, then optional extensions after a ';'; fifteen
  // digits at most, so the size always fits.
  qsizetype i = 0;
  qint64 size = 0;
  for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
    if (i == 15) {
      fail(Fault::framing, "a chunk of the answer is too large");
      return;
    }
    size = size * 16 + hexValue(line[i]);
  }
  qsizetype rest = i;
  while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t')) ++rest;
  if (i == 0 || (rest < line.size() && line[rest] != ';') || !isValueText(line)) {
    fail(Fault::framing, "a chunk size of the answer is malformed");
    return;
  }
  if (size == 0) {
    state_ = State::trailers;
    headBytes_ = 0;
    headLines_ = 0;
  } else {
    remaining_ = size;
    state_ = State::chunkData;
  }
}

void UpdateHttpResponse::reachedEnd(QIODevice& source) {
  state_ = State::done;
  // The request asked for the connection to close after the answer, so
  // anything behind it is more body than the answer announced.
  if (source.bytesAvailable() > 0) fail(Fault::overlong, "the answer goes on past its end");
}

bool UpdateHttpResponse::step(QIODevice& source) {
  QByteArray line;
  switch (state_) {
    case State::statusLine:
      if (!headLine(source, line)) return false;
      statusLine(line);
      return true;
    case State::headers:
      if (!headLine(source, line)) return false;
      if (line.isEmpty())
        headEnded(source);
      else
        headerLine(line);
      return true;
    case State::trailers:
      // Trailers carry nothing the download uses; they are bounded and
      // passed over.
      if (!headLine(source, line)) return false;
      if (line.isEmpty()) reachedEnd(source);
      return true;
    case State::identity:
      if (!length_ || remaining_ > 0) return false;
      reachedEnd(source);
      return true;
    case State::chunkSize:
      switch (takeLine(source, kChunkLineBytes, line)) {
        case Line::waiting:
          return false;
        case Line::tooLong:
          fail(Fault::framing, "a chunk size line of the answer is too long");
          return false;
        case Line::taken:
          chunkSizeLine(line);
          return true;
      }
      return false;
    case State::chunkData:
      if (remaining_ > 0) return false;
      state_ = State::chunkEnd;
      return true;
    case State::chunkEnd:
      switch (takeLine(source, kChunkLineBytes, line)) {
        case Line::waiting:
          return false;
        case Line::tooLong:
          fail(Fault::framing, "a chunk of the answer is longer than its size");
          return false;
        case Line::taken:
          if (!line.isEmpty()) {
            fail(Fault::framing, "a chunk of the answer is longer than its size");
            return false;
          }
          state_ = State::chunkSize;
          return true;
      }
      return false;
    case State::done:
      return false;
  }
  return false;
}

void UpdateHttpResponse::advance(QIODevice& source) {
  while (fault_ == Fault::none && step(source)) {
  }
  if (!ended_ || fault_ != Fault::none || state_ == State::done || bodyAvailable(source) > 0) return;
  // Drained and nothing more comes: only a body without a declared end is
  // complete at the close.
  if (state_ == State::identity && !length_)
    state_ = State::done;
  else
    fail(Fault::closed, headDone_ ? "the connection closed before the end of the body"
                                  : "the connection closed before the head of the answer");
}

void UpdateHttpResponse::sourceEnded(QIODevice& source) {
  ended_ = true;
  advance(source);
}

qint64 UpdateHttpResponse::bodyAvailable(const QIODevice& source) const {
  if (fault_ != Fault::none) return 0;
  const qint64 available = source.bytesAvailable();
  if (state_ == State::identity) return length_ ? std::min(available, remaining_) : available;
  if (state_ == State::chunkData) return std::min(available, remaining_);
  return 0;
}

qint64 UpdateHttpResponse::read(QIODevice& source, char* into, qint64 max) {
  qint64 given = 0;
  while (given < max) {
    const qint64 n = std::min(bodyAvailable(source), max - given);
    if (n <= 0) break;
    const qint64 got = source.read(into + given, n);
    if (got <= 0) break;
    given += got;
    if (state_ == State::chunkData || length_) remaining_ -= got;
    advance(source);
  }
  return given;
}

}  // namespace kivora
