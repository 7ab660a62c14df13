/*
 * Turns a window's _NET_WM_ICON property into a PNG. windowIconPng() parses the id, asks whether
 * the window exists, reads the property and hands its values to nearestWindowIcon(), whose image
 * it encodes. Both X requests about the window run inside withoutXErrors(), since Xlib's default
 * handler would end the program when the window has gone. That handler and the xError flag are
 * shared by the whole process, so calls must not overlap.
 */
#include "platform/linux/window_icon.h"

#include <QBuffer>
#include <QGuiApplication>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <limits>

namespace kivora {

namespace {

// The largest icon side read; a bigger one is not an icon.
constexpr quint32 kIconSideLimit = 1024;

// Xlib takes a plain function pointer as handler, so the result has to travel through a variable
// at file level.
bool xError = false;
int recordError(Display*, XErrorEvent*) {
  xError = true;
  return 0;
}

// Runs `work` with X errors recorded instead of reported, and tells whether
// none came.
template <typename Work>
bool withoutXErrors(Display* display, Work work) {
  // Delivers the errors of earlier requests to the previous handler, so they are not counted
  // against `work`.
  XSync(display, False);
  xError = false;
  XErrorHandler previous = XSetErrorHandler(recordError);
  work();
  // Errors arrive asynchronously; this round trip collects those of `work` before the previous
  // handler returns.
  XSync(display, False);
  XSetErrorHandler(previous);
  return !xError;
}

}  // namespace

std::optional<quint64> windowSourceId(const QString& text) {
  // The largest 64-bit value has 20 digits.
  if (text.isEmpty() || text.size() > 20) return std::nullopt;
  quint64 value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const quint64 digit = static_cast<quint64>(c.unicode() - '0');
    // Tested before the multiplication can wrap. The maximum ends in 5, so 1844674407370955161 may
    // be followed by the digit 5 but not by 6, for which the limit drops to 1844674407370955160.
    if (value > (std::numeric_limits<quint64>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

QImage nearestWindowIcon(const QList<quint32>& cardinals, int wanted) {
  qsizetype best = -1;
  quint32 bestWidth = 0, bestHeight = 0;
  qsizetype at = 0;
  while (at + 2 <= cardinals.size()) {
    const quint32 w = cardinals[at], h = cardinals[at + 1];
    // The next image is found only through this one's size, so a bad header ends the walk; images
    // accepted before it still count.
    if (w == 0 || h == 0 || w > kIconSideLimit || h > kIconSideLimit) break;
    const qsizetype pixels = static_cast<qsizetype>(w) * h;
    if (at + 2 + pixels > cardinals.size()) break;
    // Only widths are compared, and a tie keeps the earlier image: with 32 wanted, 24 and 40 are
    // both 8 away, so the first of them stays.
    if (best < 0 || std::abs(int(w) - wanted) < std::abs(int(bestWidth) - wanted)) {
      best = at;
      bestWidth = w;
      bestHeight = h;
    }
    at += 2 + pixels;
  }
  if (best < 0) return QImage();
  QImage image(int(bestWidth), int(bestHeight), QImage::Format_ARGB32);
  for (quint32 y = 0; y < bestHeight; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(int(y)));
    for (quint32 x = 0; x < bestWidth; ++x) line[x] = cardinals[best + 2 + qsizetype(y) * bestWidth + x];
  }
  return image;
}

QByteArray windowIconPng(const QString& sourceId, void* displayHandle) {
  auto* display = static_cast<Display*>(displayHandle);
  // The share picker names a window as its capture source does ("window:ID").
  const QString digits = sourceId.startsWith(QLatin1String("window:")) ? sourceId.mid(7) : sourceId;
  const std::optional<quint64> id = windowSourceId(digits);
  // An id too large for Window would be cut by the cast below to that of another window.
  if (!display || !id || *id > std::numeric_limits<Window>::max()) return {};
  const Window window = static_cast<Window>(*id);
  XWindowAttributes attributes;
  Status exists = 0;
  if (!withoutXErrors(display, [&] { exists = XGetWindowAttributes(display, window, &attributes); }) || !exists)
    return {};
  const Atom iconAtom = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int read = 1;
  const bool clean = withoutXErrors(display, [&] {
    // The length counts 32-bit units, hence the division: 1 MiB is 262144 of them. A longer
    // property leaves `after` above zero and is then ignored whole.
    read = XGetWindowProperty(display, window, iconAtom, 0, kWindowIconPropertyLimit / 4, False, XA_CARDINAL, &type,
                              &format, &count, &after, &data);
  });
  QList<quint32> cardinals;
  // Format 32 arrives as longs, whatever their width on this machine.
  if (clean && read == Success && data && type == XA_CARDINAL && format == 32 && after == 0) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    cardinals.reserve(static_cast<qsizetype>(count));
    for (unsigned long i = 0; i < count; ++i) cardinals.append(static_cast<quint32>(values[i]));
  }
  if (data) XFree(data);
  const QImage icon = nearestWindowIcon(cardinals);
  if (icon.isNull()) return {};
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!icon.save(&buffer, "PNG") || png.size() > kWindowIconPngLimit) return {};
  return png;
}

QByteArray windowIconPng(const QString& sourceId) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return windowIconPng(sourceId, x11 ? static_cast<void*>(x11->display()) : nullptr);
}

}  // namespace kivora
