/*
 * Answers picture requests made during layout from three collections keyed by address: decoded
 * pictures, loads under way and failures. A first request decodes a packaged asset on the spot, or
 * starts a load through the byte cache and returns a null image. The outcome is recorded before
 * `arrived` is emitted, so a view that asks again from its slot gets it. An address that failed is
 * not tried again by this object.
 */
#include "ui/chat/emoji_pictures.h"

#include <QFile>

#include "ui/app_context_interface.h"
#include "ui/kit/image_bytes_cache.h"
#include "ui/kit/image_decoder.h"

namespace kivora {

EmojiPictures::EmojiPictures(AppContext* app, int sizePx, QObject* parent)
    : QObject(parent), app_(app), sizePx_(sizePx) {}

void EmojiPictures::loadAsset(const QString& address) {
  // mid(6) cuts off "asset:", so "asset:a/b.png" is read from ":/assets/a/b.png".
  QFile file(QStringLiteral(":/assets/") + address.mid(6));
  if (!file.open(QIODevice::ReadOnly)) {
    failed_.insert(address);
    return;
  }
  const DecodedImage d = decodeImageBytes(file.readAll(), KImageFit::contain, sizePx_, sizePx_);
  if (d.error.isEmpty())
    pictures_.insert(address, d.image);
  else
    failed_.insert(address);
}

QImage EmojiPictures::picture(const QString& address) {
  if (const auto it = pictures_.constFind(address); it != pictures_.cend()) return *it;
  if (failed_.contains(address) || loading_.contains(address)) return QImage();
  if (address.startsWith(QLatin1String("asset:"))) {
    loadAsset(address);
    return pictures_.value(address);
  }
  if (!app_) {
    failed_.insert(address);
    return QImage();
  }
  // Entered before whenSettled, which may call back at once: in the other order the address would
  // stay in loading_ for good.
  loading_.insert(address);
  ImageBytesPtr bytes = ImageBytesCache::of(*app_).load(imageVariantAddress(address, true, false, false, false));
  bytes->whenSettled(this, [this, bytes, address] {
    loading_.remove(address);
    if (bytes->status() != ImageBytes::Status::ready) {
      // The views lay the text out again with the emoji's name, after the
      // layout that asked (a refusal settles while it is being made).
      failed_.insert(address);
      QMetaObject::invokeMethod(
          this, [this, address] { emit arrived(address); }, Qt::QueuedConnection);
      return;
    }
    decodeImageBytesAsync(bytes->bytes(), KImageFit::contain, sizePx_, sizePx_, this, [this, address](DecodedImage d) {
      if (!d.error.isEmpty()) {
        failed_.insert(address);
        emit arrived(address);
        return;
      }
      pictures_.insert(address, d.image);
      emit arrived(address);
    });
  });
  return QImage();
}

}  // namespace kivora
