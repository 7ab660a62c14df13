// The pictures that notifications point at:
//   GET /media/avatars/:user.png   a person's picture (PNG); "huge" answers a
//                                  valid PNG of more than 2 MiB, "broken"
//                                  bytes that are no picture
//   GET /media/icons/:guild.png    a server's icon
//   GET /media/live/:id.jpg        a live stream's preview (JPEG)
// Knob "media.stall" (true) holds every picture's answer until the knob is
// cleared or the client goes away, so a test can sign out while a toast's
// picture is still on its way.
#include "areas/files/generated_avatar.h"
#include "areas/files/seed_pictures.h"
#include "core/dev_service.h"
#include "core/route_module.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QtEndian>
#include <memory>
#include <zlib.h>

namespace kivora::devservice {

namespace {

constexpr int kAvatarSide = 256;
constexpr qint64 kHugeBytes = 2 * 1024 * 1024 + 256 * 1024;
constexpr int kStallPollMs = 50;

Reply unknownPicture() { return Reply::notFound(QStringLiteral("Unknown picture.")); }

// The name without its extension, when it has the one asked for.
QString stem(const QString& file, const char* extension) {
  const QString suffix = QLatin1Char('.') + QLatin1String(extension);
  if (!file.endsWith(suffix) || file.size() == suffix.size()) return QString();
  return file.left(file.size() - suffix.size());
}

qint64 numberOf(const QString& name) {
  const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
  return qint64(qFromBigEndian<quint32>(digest.constData()) % 100000);
}

// A PNG that stays valid and weighs more than the client takes: a private
// ancillary chunk ("kvPd") of padding before its end.
QByteArray hugePng(const QByteArray& png) {
  const qsizetype end = png.size() - 12;  // IEND is the last 12 bytes
  const QByteArray padding(kHugeBytes, 'k');
  QByteArray chunk(4, '\0');
  qToBigEndian<quint32>(quint32(padding.size()), chunk.data());
  const QByteArray body = QByteArray("kvPd") + padding;
  chunk += body;
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                        crc.data());
  chunk += crc;
  return png.left(end) + chunk + png.mid(end);
}

Reply picture(QByteArray bytes, QByteArray type) {
  Reply r = Reply::raw(200, std::move(bytes), std::move(type));
  r.header("Cache-Control", "public, max-age=86400");
  return r;
}

// Answers at once, or holds the answer while the stall knob is set.
Reply answer(RequestContext& ctx, Reply reply) {
  if (!ctx.service.knobs().flag(QStringLiteral("media.stall"))) return reply;
  auto handle = std::make_shared<ReplyHandle>(ctx.later());
  auto* timer = new QTimer(&ctx.service);
  DevService* service = &ctx.service;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, handle, service, reply] {
    if (!handle->connected()) {
      timer->deleteLater();
      return;
    }
    if (service->knobs().flag(QStringLiteral("media.stall"))) return;
    handle->send(reply);
    timer->deleteLater();
  });
  timer->start(kStallPollMs);
  return Reply::later();
}

RouteModule mediaRoutes("media", [](DevService& s) {
  QString error;
  auto pictures = std::make_shared<const SeedPictures>(SeedPictures::load(s.options().picturesDir, &error));
  s.api(
      "GET", "/media/avatars/:file",
      [](RequestContext& ctx) {
        const QString user = stem(ctx.param(QStringLiteral("file")), "png");
        if (user.isEmpty()) return unknownPicture();
        if (user == QLatin1String("broken")) return answer(ctx, picture("this is no picture", "image/png"));
        const QByteArray png = generatedAvatarPng(numberOf(user), kAvatarSide);
        return answer(ctx, picture(user == QLatin1String("huge") ? hugePng(png) : png, "image/png"));
      },
      Access::Public);
  s.api(
      "GET", "/media/icons/:file",
      [](RequestContext& ctx) {
        const QString guild = stem(ctx.param(QStringLiteral("file")), "png");
        if (guild.isEmpty()) return unknownPicture();
        return answer(ctx,
                      picture(generatedAvatarPng(numberOf(QStringLiteral("icon:") + guild), kAvatarSide), "image/png"));
      },
      Access::Public);
  s.api(
      "GET", "/media/live/:file",
      [pictures](RequestContext& ctx) {
        if (stem(ctx.param(QStringLiteral("file")), "jpg").isEmpty()) return unknownPicture();
        const SeedPicture* preview = pictures->find(QStringLiteral("banner-lounge"));
        if (!preview) return unknownPicture();
        return answer(ctx, picture(preview->bytes, preview->contentType));
      },
      Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
