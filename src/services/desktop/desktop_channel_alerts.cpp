#include "services/desktop/desktop_channel_alerts.h"

#include "engine/encodable_json.h"
#include "model/async/detach.h"

namespace kivora {

namespace {

// The ids of the channels the summary lists as read.
EncodableList readChannelIds(const Json& channels) {
  EncodableList ids;
  if (!channels.is_array()) return ids;
  for (const Json& channel : channels) {
    const Json& unread = field(channel, "unread");
    if (!unread.is_number() || unread.get<double>() != 0) continue;
    const Json& id = field(channel, "id");
    if (id.is_string()) ids.push_back(EncodableValue(string(id)));
  }
  return ids;
}

QCoro::Task<void> ignoringFailure(QCoro::Task<EncodableValue> call) {
  try {
    co_await std::move(call);
  } catch (...) {
  }
}

QCoro::Task<void> sendBadge(MethodChannel channel, EncodableMap arguments) {
  QCoro::Task<void> sent = ignoringFailure(channel.invokeMethod(QStringLiteral("setBadge"), std::move(arguments)));
  co_await std::move(sent);
}

}  // namespace

const QStringList& DesktopChannelAlerts::trayLabelKeys() {
  static const QStringList keys = {QStringLiteral("open"),   QStringLiteral("status"),
                                   QStringLiteral("mute"),   QStringLiteral("deafen"),
                                   QStringLiteral("leaveCall"), QStringLiteral("logoutApp")};
  return keys;
}

DesktopChannelAlerts::DesktopChannelAlerts(MethodChannel channel) : channel_(std::move(channel)) {}

DesktopChannelAlerts::~DesktopChannelAlerts() = default;

QCoro::Task<void> DesktopChannelAlerts::init() {
  EncodableList labels;
  for (const QString& key : trayLabelKeys()) labels.push_back(EncodableValue(translator_ ? translator_(key) : key));
  QCoro::Task<EncodableValue> configured =
      channel_.invokeMethod(QStringLiteral("configureTray"), EncodableMap{{"labels", std::move(labels)}});
  co_await std::move(configured);
}

void DesktopChannelAlerts::setCallbacks(Router, Translator translator, ImageFetcher) {
  translator_ = std::move(translator);
}

QCoro::Task<void> DesktopChannelAlerts::clearPrivateCache() { co_return; }

QCoro::Task<void> DesktopChannelAlerts::badge(int count, QString description, Json channels) {
  EncodableMap arguments{{"count", count},
                         {"description", EncodableValue(std::move(description))},
                         {"read_channels", readChannelIds(channels)}};
  const MethodChannel channel = channel_;
  std::function<QCoro::Task<void>()> step = [channel, arguments] { return sendBadge(channel, arguments); };
  QCoro::Task<void> queued = badges_.run(std::move(step));
  co_await std::move(queued);
}

void DesktopChannelAlerts::dispose() {
  if (disposed_) return;
  disposed_ = true;
  detach(ignoringFailure(channel_.invokeMethod(QStringLiteral("removeTray"))), "tray removal");
}

}  // namespace kivora
