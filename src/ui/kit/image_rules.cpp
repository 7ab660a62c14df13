/*
 * Decides which address a picture is fetched from and at what pixel size it is decoded, as pure
 * functions of their arguments. For sizes, decodeSize discards unusable sides, caps the rest, then
 * either covers the box or fits inside it, and no path enlarges the picture. For addresses, the
 * text is resolved against the API base, passed through houseMediaTarget and only then compared
 * with the allowed bases.
 */
#include "ui/kit/image_rules.h"

#include <QUrlQuery>
#include <algorithm>
#include <cmath>
#include "data/house_media_target.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

namespace {

// A URL without a port takes its scheme's default, so an https address with 443 spelled out and
// one without it share an origin.
int portOf(const QUrl& u) {
  const QString s = u.scheme().toLower();
  return u.port(s == QLatin1String("https") ? 443 : s == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

// Under `base`: the same origin and, when the base has a path, inside it.
bool under(const QUrl& address, const QUrl& base) {
  if (!base.isValid() || base.host().isEmpty() || !sameOrigin(address, base)) return false;
  QString prefix = base.path();
  if (prefix.isEmpty() || prefix == QLatin1String("/")) return true;
  // The closing slash limits the match to whole path segments: a base of /media admits
  // /media/a.png but not /media-old/a.png.
  if (!prefix.endsWith(QLatin1Char('/'))) prefix += QLatin1Char('/');
  return address.path().startsWith(prefix);
}

// A side below 1 counts as absent and so sets no bound, rather than shrinking the picture to one
// pixel.
std::optional<int> clampSide(std::optional<int> side) {
  if (!side || *side < 1) return std::nullopt;
  return std::clamp(*side, 1, kImageMetrics.decodeMaxSide);
}

// Fits `intrinsic` inside the given sides, keeping its aspect, never larger.
QSize fitWithin(QSize intrinsic, std::optional<int> w, std::optional<int> h) {
  if (intrinsic.width() < 1 || intrinsic.height() < 1) return intrinsic;
  // Starting at 1 rules out enlarging, and the tighter side wins: 4000x3000 in 1000x600 takes
  // min(0.25, 0.2) and gives 800x600.
  double scale = 1;
  if (w) scale = std::min(scale, double(*w) / intrinsic.width());
  if (h) scale = std::min(scale, double(*h) / intrinsic.height());
  if (scale >= 1) return intrinsic;
  return QSize(std::max(1, int(std::lround(intrinsic.width() * scale))),
               std::max(1, int(std::lround(intrinsic.height() * scale))));
}

}  // namespace

QString imageVariantAddress(const QString& url, bool thumbnail, bool fullOnHover, bool hovered, bool motionOn) {
  const QUrl parsed(url);
  const bool serviceFile = parsed.path().contains(QLatin1String("/files/"));
  const bool full = (!thumbnail && motionOn) || (fullOnHover && hovered && motionOn) || !serviceFile;
  if (full) return url;
  QUrl out = parsed;
  QUrlQuery query(parsed);
  // Removed before it is added, so an address that already carries thumbnail=false ends with a
  // single thumbnail=true.
  query.removeAllQueryItems(QStringLiteral("thumbnail"));
  query.addQueryItem(QStringLiteral("thumbnail"), QStringLiteral("true"));
  out.setQuery(query);
  return out.toString(QUrl::FullyEncoded);
}

std::optional<int> imagePixelSize(std::optional<double> logical, double devicePixelRatio) {
  if (!logical || !std::isfinite(*logical) || *logical <= 0) return std::nullopt;
  // The epsilon absorbs floating-point noise: 30.0000000001 stays 30, while 30.25 becomes 31.
  const double px = std::ceil(*logical * devicePixelRatio - 1e-9);
  if (!std::isfinite(px) || px > 1e9) return std::nullopt;
  return std::max(1, int(px));
}

std::optional<QSize> coverSize(int iw, int ih, int tw, int th) {
  if (iw < 1 || ih < 1) return std::nullopt;
  // The larger ratio leaves no gap in the box: 4000x3000 over 400x400 takes 0.1333 and gives
  // 534x400.
  const double scale = std::max(double(tw) / iw, double(th) / ih);
  if (scale >= 1) return QSize(iw, ih);
  return QSize(std::max(1, int(std::ceil(iw * scale - 1e-9))), std::max(1, int(std::ceil(ih * scale - 1e-9))));
}

QSize decodeSize(KImageFit fit, std::optional<int> widthPx, std::optional<int> heightPx, QSize intrinsic) {
  const std::optional<int> w = clampSide(widthPx);
  const std::optional<int> h = clampSide(heightPx);
  if (!w && !h) return fitWithin(intrinsic, kImageMetrics.decodeMaxSide, std::nullopt);
  // Covering needs both sides; with one missing, the picture is fitted to the other.
  if (fit == KImageFit::cover && w && h)
    return coverSize(intrinsic.width(), intrinsic.height(), *w, *h).value_or(intrinsic);
  return fitWithin(intrinsic, w, h);
}

bool imageHeaderAcceptable(QSize declared) {
  if (declared.width() < 1 || declared.height() < 1) return false;
  if (declared.width() > kImageMaxSide || declared.height() > kImageMaxSide) return false;
  // Both sides can pass and the area still fail: 10000x8000 is 80 million pixels, over the 64
  // million bound.
  return qint64(declared.width()) * declared.height() <= kImageMaxPixels;
}

std::optional<QUrl> allowedImageAddress(const QString& address, const ImageSources& sources) {
  if (address.trimmed().isEmpty()) return std::nullopt;
  const QUrl target = sources.apiBase.resolved(QUrl(address));
  if (!target.isValid() || !target.userInfo().isEmpty() || target.host().isEmpty()) return std::nullopt;
  const QString scheme = target.scheme().toLower();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
  // The origin checks run on the moved address, because that is the one returned.
  const QUrl moved = houseMediaTarget(sources.apiBase, target, sources.siteOrigins);
  if (sameOrigin(moved, sources.apiBase)) return moved;
  for (const QUrl& base : sources.contentBases)
    if (under(moved, base)) return moved;
  return std::nullopt;
}

}  // namespace kivora
