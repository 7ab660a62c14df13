// Sharing a text through the system share sheet: the runner's "share"
// method takes {"text", "title", "origin"}. This desktop has no share sheet
// (the runner answers "share_unavailable"); the answer reads as "not shared"
// so invite and profile tools copy the text instead of showing an error.
#include <stdexcept>

#include "engine/method_channel.h"
#include "state/desktop/desktop_area.h"

namespace kivora {

namespace {

constexpr qsizetype kShareTextLimit = 4096;
constexpr qsizetype kShareTitleLimit = 256;

}  // namespace

QCoro::Task<bool> DesktopArea::shareLink(QString text, std::optional<QRectF> anchor, QString title) {
  // QString::size counts UTF-16 units, as the runner does.
  if (text.isEmpty() || text.size() > kShareTextLimit || title.size() > kShareTitleLimit)
    throw std::invalid_argument("Invalid share text");
  if (disposed() || !desktopChannel_) co_return false;
  EncodableMap request{{EncodableValue("text"), EncodableValue(text)}, {EncodableValue("title"), EncodableValue(title)}};
  if (anchor) {
    request.insert(EncodableValue("origin"),
                   EncodableValue(EncodableMap{{EncodableValue("x"), EncodableValue(anchor->x())},
                                               {EncodableValue("y"), EncodableValue(anchor->y())},
                                               {EncodableValue("width"), EncodableValue(anchor->width())},
                                               {EncodableValue("height"), EncodableValue(anchor->height())}}));
  }
  const MethodChannel channel = *desktopChannel_;
  try {
    QCoro::Task<EncodableValue> asked = channel.invokeMethod(QStringLiteral("share"), EncodableValue(std::move(request)));
    const EncodableValue answer = co_await std::move(asked);
    const bool* shared = answer.getIf<bool>();
    co_return !shared || *shared;
  } catch (const MissingPluginException&) {
    co_return false;
  } catch (const PlatformException& e) {
    if (e.code() == QLatin1String("share_unavailable")) co_return false;
    throw;
  }
}

}  // namespace kivora
