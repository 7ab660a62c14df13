#pragma once
// What a picture by address loads and at what size: pure rules, so each is a
// table test.
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace kivora {

// How a picture fills its box.
enum class KImageFit { cover, contain, fill };

// The address to fetch for a picture: the full file, or for a file of the
// service (a path holding "/files/") its still thumbnail when the full one is
// not wanted or motion is off.
QString imageVariantAddress(const QString& url, bool thumbnail, bool fullOnHover, bool hovered, bool motionOn);

// The pixels of a logical length at a device pixel ratio, rounded up; none
// for an absent, infinite or non-positive length.
std::optional<int> imagePixelSize(std::optional<double> logical, double devicePixelRatio);

// The size a picture of `intrinsic` covering a `target` box decodes at; none
// to decode at the intrinsic size (a side below 1, or a box larger than the
// picture: never enlarged).
std::optional<QSize> coverSize(int intrinsicWidth, int intrinsicHeight, int targetWidth, int targetHeight);

// The size a picture of `intrinsic` is decoded at for a box of the given
// pixel sides (either may be absent) and fit; at most 2048 a side.
QSize decodeSize(KImageFit fit, std::optional<int> widthPx, std::optional<int> heightPx, QSize intrinsic);

// Whether a picture whose header declares `declared` may be decoded at all:
// a file can declare far more pixels than its bytes hold, and decoding it
// would take gigabytes.
bool imageHeaderAcceptable(QSize declared);
inline constexpr qint64 kImageMaxPixels = qint64{64} * 1000 * 1000;
inline constexpr int kImageMaxSide = 16384;

// Where pictures may come from: the service's API base, the maker's static
// content bases and the product site's origins (whose media paths move onto
// the API host).
struct ImageSources {
  QUrl apiBase;
  QList<QUrl> contentBases;
  QStringList siteOrigins;
};

// The address a picture is fetched from, or none when it points anywhere
// else (another host, the local network, user information, not a web
// address): a profile's picture must not make every viewer fetch from a host
// of its choosing.
std::optional<QUrl> allowedImageAddress(const QString& address, const ImageSources& sources);

}  // namespace kivora
