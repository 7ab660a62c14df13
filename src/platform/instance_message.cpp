#include "platform/instance_message.h"

#include <QtEndian>

#include "model/links/site_hosts.h"

namespace kivora {

namespace instance {

namespace {

QByteArray frame(quint32 tag, QByteArrayView payload) {
  QByteArray out(kHeaderBytes, Qt::Uninitialized);
  qToBigEndian<quint32>(tag, out.data());
  qToBigEndian<quint32>(static_cast<quint32>(payload.size()), out.data() + 4);
  out.append(payload);
  return out;
}

}  // namespace

bool isHandOverLink(QStringView text) {
  static const QString scheme = QStringLiteral("kivora://");
  const QString site = QStringLiteral("https://") + SiteHosts::production().primary;
  if (text.size() >= scheme.size() && text.startsWith(scheme)) return true;
  return text.startsWith(site + QStringLiteral("/i/")) || text.startsWith(site + QStringLiteral("/u/"));
}

QByteArray encodeLink(const QString& link) {
  if (link.isEmpty() || link.size() > kMaxLinkUnits) return {};
  QByteArray payload;
  payload.reserve((link.size() + 1) * 2);
  for (QChar c : link) {
    const char16_t unit = c.unicode();
    payload.append(static_cast<char>(unit & 0xFF));
    payload.append(static_cast<char>(unit >> 8));
  }
  payload.append('\0');
  payload.append('\0');
  return frame(kLinkTag, payload);
}

bool isActivationId(QByteArrayView id) {
  if (id.isEmpty() || id.size() > static_cast<qsizetype>(kMaxActivationIdBytes)) return false;
  for (const char c : id) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

QByteArray encodeStartupId(QByteArrayView id) { return isActivationId(id) ? frame(kStartupIdTag, id) : QByteArray(); }

QByteArray encodeActivationToken(QByteArrayView token) {
  return isActivationId(token) ? frame(kActivationTokenTag, token) : QByteArray();
}

QByteArray encodeActivate() { return frame(kActivateTag, {}); }

QByteArray encodeCloseForUpdate() { return frame(kCloseForUpdateTag, {}); }

}  // namespace instance

namespace {

quint32 headerTag(const QByteArray& b) { return qFromBigEndian<quint32>(b.constData()); }
quint32 headerLength(const QByteArray& b) { return qFromBigEndian<quint32>(b.constData() + 4); }

bool lengthAllowed(quint32 tag, quint32 length) {
  switch (tag) {
    case instance::kLinkTag:
      return length >= instance::kMinLinkPayload && length <= instance::kMaxLinkPayload && length % 2 == 0;
    case instance::kActivateTag:
    case instance::kCloseForUpdateTag:
      return length == 0;
    case instance::kStartupIdTag:
    case instance::kActivationTokenTag:
      return length >= 1 && length <= instance::kMaxActivationIdBytes;
    default:
      return false;
  }
}

InstanceMessage readLink(QByteArrayView payload) {
  InstanceMessage refused{InstanceMessage::Kind::RefusedLink, {}, {}};
  const qsizetype units = payload.size() / 2;
  auto unitAt = [&](qsizetype i) {
    return static_cast<char16_t>(static_cast<quint8>(payload[2 * i]) | (static_cast<quint8>(payload[2 * i + 1]) << 8));
  };
  if (unitAt(units - 1) != 0) return refused;
  QString text;
  text.reserve(units - 1);
  for (qsizetype i = 0; i + 1 < units; ++i) {
    const char16_t u = unitAt(i);
    if (u == 0) return refused;
    text.append(QChar(u));
  }
  if (!instance::isHandOverLink(text)) return refused;
  return {InstanceMessage::Kind::Link, std::move(text), {}};
}

}  // namespace

qsizetype InstanceMessageReader::bytesWanted() const {
  if (malformed_) return 0;
  if (buffer_.size() < instance::kHeaderBytes) return instance::kHeaderBytes - buffer_.size();
  const quint32 length = headerLength(buffer_);
  if (!lengthAllowed(headerTag(buffer_), length)) return 0;
  return instance::kHeaderBytes + static_cast<qsizetype>(length) - buffer_.size();
}

void InstanceMessageReader::append(QByteArrayView bytes) {
  if (malformed_) return;
  buffer_.append(bytes.first(std::min(bytes.size(), bytesWanted())));
}

InstanceMessageReader::Status InstanceMessageReader::next(InstanceMessage& message) {
  if (malformed_) return Status::Malformed;
  if (buffer_.size() < instance::kHeaderBytes) return Status::NeedMore;
  const quint32 tag = headerTag(buffer_);
  const quint32 length = headerLength(buffer_);
  if (!lengthAllowed(tag, length)) {
    malformed_ = true;
    buffer_.clear();
    return Status::Malformed;
  }
  if (buffer_.size() < instance::kHeaderBytes + static_cast<qsizetype>(length)) return Status::NeedMore;
  const QByteArrayView payload = QByteArrayView(buffer_).sliced(instance::kHeaderBytes, length);
  switch (tag) {
    case instance::kLinkTag:
      message = readLink(payload);
      break;
    case instance::kActivateTag:
      message = {InstanceMessage::Kind::Activate, {}, {}};
      break;
    case instance::kStartupIdTag:
    case instance::kActivationTokenTag: {
      const auto kind =
          tag == instance::kStartupIdTag ? ActivationId::Kind::StartupId : ActivationId::Kind::ActivationToken;
      message = instance::isActivationId(payload)
                    ? InstanceMessage{InstanceMessage::Kind::Activation, {}, {kind, payload.toByteArray()}}
                    : InstanceMessage{InstanceMessage::Kind::RefusedActivation, {}, {}};
      break;
    }
    default:
      message = {InstanceMessage::Kind::CloseForUpdate, {}, {}};
      break;
  }
  buffer_.clear();
  return Status::Message;
}

}  // namespace kivora
