// Fuzz target for the pictures of the service and of messages: bytes of any
// format decoded at the size of the box they are shown in, as every picture
// view decodes them (header first, then the bounded decode). Any crash,
// hang or sanitizer report is a finding, and so is a picture decoded although
// its header declares more than the bounds allow, a decode larger than the
// box asks for, or a failure that says nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <QByteArray>
#include <QGuiApplication>

#include "fuzz_check.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/image_rules.h"

using namespace kivora;

namespace {

void ensureApplication() {
  static int argc = 1;
  static char name[] = "picture_header_fuzz";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ensureApplication();
  if (size < 2) return 0;
  // The first byte picks the fit and whether each side is given, the second
  // the box's side in pixels.
  const KImageFit fit = static_cast<KImageFit>(data[0] % 3);
  const int side = 1 + data[1] * 4;
  const std::optional<int> width = (data[0] & 4) ? std::optional<int>(side) : std::nullopt;
  const std::optional<int> height = (data[0] & 8) ? std::optional<int>(side) : std::nullopt;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

  const DecodedImage decoded = decodeImageBytes(bytes, fit, width, height);
  if (decoded.error.isEmpty()) {
    KIVORA_FUZZ_FAIL_IF(decoded.image.isNull());
    KIVORA_FUZZ_FAIL_IF(!decoded.intrinsic.isValid() || !imageHeaderAcceptable(decoded.intrinsic));
    const QSize target = decodeSize(fit, width, height, decoded.intrinsic);
    // A rotation the file asks for may swap the sides.
    const int longest = std::max(target.width(), target.height());
    const bool larger = target.isValid() && (decoded.image.width() > longest || decoded.image.height() > longest);
    if (larger) {
      std::fprintf(stderr, "declared %dx%d, box %dx%d, decoded %dx%d\n", decoded.intrinsic.width(),
                   decoded.intrinsic.height(), target.width(), target.height(), decoded.image.width(),
                   decoded.image.height());
    }
    KIVORA_FUZZ_FAIL_IF(larger);
  } else {
    KIVORA_FUZZ_FAIL_IF(!decoded.image.isNull());
  }
  return 0;
}
