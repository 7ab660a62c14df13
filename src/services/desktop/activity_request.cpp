#include "services/desktop/activity_request.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include "model/text_rules.h"

namespace kivora {

namespace {

bool isToken(const QByteArray& name) {
  if (name.isEmpty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || QByteArrayView("!#$%&'*+-.^_`|~").contains(c))) return false;
  return true;
}

// A JSON value as text: a string itself, absent or null empty, anything
// else its JSON form.
QString asText(const Json& value) {
  if (value.is_null()) return QString();
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(dumpJson(value));
}

// The longest chunk size line, extensions included, without its CR LF.
constexpr qsizetype kChunkSizeLineLimit = 64;

// Whether the line at the start of `pending` (ending at `end`, or not yet
// ended when `end` is -1) is longer than `limit`. The same line is refused
// however the bytes were cut: whole, or still arriving with at most its CR.
bool lineTooLong(const QByteArray& pending, qsizetype end, qsizetype limit) {
  if (end >= 0) return end > limit;
  const qsizetype unfinished = pending.endsWith('\r') ? pending.size() - 1 : pending.size();
  return unfinished > limit;
}

}  // namespace

QList<QByteArray> ActivityRequestHead::values(const QByteArray& lowerName) const {
  QList<QByteArray> out;
  for (const auto& [name, value] : headers)
    if (name == lowerName) out.append(value);
  return out;
}

HeadParse parseActivityHead(const QByteArray& buffer, ActivityRequestHead* head, qsizetype* bodyStart) {
  const qsizetype end = buffer.indexOf("\r\n\r\n");
  if (end < 0) {
    // Refused as soon as the head can no longer fit, not when it ends.
    if (buffer.size() > kActivityHeadLimit || buffer.count('\n') - 1 > kActivityHeadLines) return HeadParse::refused;
    return HeadParse::incomplete;
  }
  if (end + 4 > kActivityHeadLimit) return HeadParse::refused;
  const QByteArray seen = buffer.left(end);
  const QList<QByteArray> lines = seen.split('\n');
  if (lines.size() - 1 > kActivityHeadLines) return HeadParse::refused;
  ActivityRequestHead out;
  const QList<QByteArray> first = lines.value(0).chopped(lines.value(0).endsWith('\r') ? 1 : 0).split(' ');
  if (first.size() != 3 || first[2] != "HTTP/1.1" || !isToken(first[0]) || !first[1].startsWith('/'))
    return HeadParse::refused;
  out.method = first[0];
  out.target = first[1];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return HeadParse::refused;
    const QByteArray name = line.left(colon);
    if (!isToken(name)) return HeadParse::refused;
    out.headers.append({name.toLower(), line.mid(colon + 1).trimmed()});
  }
  *head = std::move(out);
  *bodyStart = end + 4;
  return HeadParse::complete;
}

bool sameToken(const QByteArray& given, const QByteArray& expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (qsizetype i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]);
  return difference == 0;
}

std::optional<int> judgeActivityHead(const ActivityRequestHead& head, bool enabled, const QByteArray& token,
                                     quint16 endpointPort) {
  if (head.method != "POST" || head.target != "/activity") return 404;
  for (const char* once : {"authorization", "origin", "host", "content-length", "transfer-encoding"})
    if (head.values(once).size() > 1) return 400;
  const bool chunked = !head.values("transfer-encoding").isEmpty();
  if (chunked && !head.values("content-length").isEmpty()) return 400;
  if (chunked && head.values("transfer-encoding").value(0).toLower() != "chunked") return 400;
  if (!enabled || !sameToken(head.values("authorization").value(0), "Bearer " + token)) return 403;
  // A page in the browser cannot choose the Host it sends to a name it
  // resolved itself (DNS rebinding): only the endpoint's own names pass.
  const QByteArray host = head.values("host").value(0).toLower();
  const QByteArray port = QByteArray::number(endpointPort);
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return 403;
  if (!head.values("origin").isEmpty()) return 403;
  const QList<QByteArray> length = head.values("content-length");
  if (!length.isEmpty()) {
    bool ok = false;
    const qint64 n = length[0].toLongLong(&ok);
    if (!ok || n < 0) return 400;
    if (n > kActivityBodyLimit) return 403;
  }
  return std::nullopt;
}

ActivityBodyReader::ActivityBodyReader(const ActivityRequestHead& head) {
  chunked_ = !head.values("transfer-encoding").isEmpty();
  length_ = head.values("content-length").value(0).toLongLong();
}

ActivityBodyReader::State ActivityBodyReader::feed(const QByteArray& bytes) {
  if (state_ != State::needMore) return state_;
  pending_ += bytes;
  state_ = step();
  return state_;
}

ActivityBodyReader::State ActivityBodyReader::step() {
  if (!chunked_) {
    const qint64 take = std::min<qint64>(pending_.size(), length_ - body_.size());
    body_ += pending_.left(take);
    pending_.remove(0, take);
    return body_.size() >= length_ ? State::done : State::needMore;
  }
  for (;;) {
    if (trailer_) {
      // The trailer section ends with an empty line; its fields are ignored.
      const qsizetype end = pending_.indexOf("\r\n");
      if (lineTooLong(pending_, end, kActivityHeadLimit)) return State::malformed;
      if (end < 0) return State::needMore;
      const bool last = end == 0;
      pending_.remove(0, end + 2);
      if (last) return State::done;
      continue;
    }
    if (chunkLeft_ < 0) {
      const qsizetype end = pending_.indexOf("\r\n");
      if (lineTooLong(pending_, end, kChunkSizeLineLimit)) return State::malformed;
      if (end < 0) return State::needMore;
      QByteArray size = pending_.left(end);
      const qsizetype semicolon = size.indexOf(';');
      if (semicolon >= 0) size.truncate(semicolon);
      bool ok = false;
      const qint64 n = size.trimmed().toLongLong(&ok, 16);
      if (!ok || n < 0 || size.trimmed().size() > 8) return State::malformed;
      pending_.remove(0, end + 2);
      if (n == 0) {
        trailer_ = true;
        continue;
      }
      if (body_.size() + n > kActivityBodyLimit) return State::tooLarge;
      chunkLeft_ = n;
    }
    if (pending_.size() < chunkLeft_ + 2) return State::needMore;
    if (pending_.mid(chunkLeft_, 2) != "\r\n") return State::malformed;
    body_ += pending_.left(chunkLeft_);
    pending_.remove(0, chunkLeft_ + 2);
    chunkLeft_ = -1;
  }
}

ActivityVerdict judgeActivityBody(const QByteArray& body) {
  static const QRegularExpression imageShape(
      QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9/_-]{0,127}")));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8(body);
  if (utf8.hasError()) return {400, nullptr, {}};
  const Json decoded = parseJson(text.toUtf8());
  if (decoded.is_discarded()) return {400, nullptr, {}};
  const Json values = decoded.is_object() ? decoded : Json::object();
  // The name is shown to other people as text: any other JSON value is
  // refused, and the texts lose what could disguise them there.
  const Json& given = field(values, "name");
  if (!given.is_string()) return {400, nullptr, {}};
  const QString name = text::withoutControlsOrBidi(asText(given));
  if (name.isEmpty() || name.size() > 128) return {400, nullptr, {}};
  const Json& image = field(values, "large_image");
  if (!image.is_null() && !imageShape.match(asText(image)).hasMatch()) return {400, nullptr, {}};
  Json record = Json::object();
  record["type"] = "playing";
  record["name"] = name.toStdString();
  record["details"] = text::withoutControlsOrBidi(asText(field(values, "details"))).left(256).toStdString();
  record["state"] = text::withoutControlsOrBidi(asText(field(values, "state"))).left(128).toStdString();
  if (!image.is_null()) record["large_image"] = image;
  return {204, record, name};
}

}  // namespace kivora
