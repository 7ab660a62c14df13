// The clipboard's picture, through the runner: the composer pastes it as a
// file.
#include "engine/method_channel.h"
#include "state/desktop/desktop_area.h"

namespace kivora {

QCoro::Task<QByteArray> DesktopArea::clipboardPng() {
  if (disposed() || !desktopChannel_) co_return QByteArray();
  const MethodChannel channel = *desktopChannel_;
  QByteArray png;
  try {
    QCoro::Task<EncodableValue> asked = channel.invokeMethod(QStringLiteral("clipboardPng"));
    const EncodableValue answer = co_await std::move(asked);
    if (const QByteArray* bytes = answer.getIf<QByteArray>()) png = *bytes;
  } catch (...) {
    // A runner that cannot read the clipboard gives nothing to paste.
  }
  co_return png;
}

}  // namespace kivora
