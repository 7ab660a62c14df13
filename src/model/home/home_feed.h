#pragma once
// The home feed: a small document the service curates per language, with
// the hero items the home carousel rotates through, short news entries and
// the carousel's interval. Every reader here is tolerant: a missing or
// mistyped member reads as empty (or its documented default), never as an
// error. The same HomeItem reading serves the pulse's own highlights and the
// promotion editor's preview.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "model/json.h"

namespace kivora {

// The three readers every home record goes through.
struct HomeJson {
  // A fresh object holding the text-keyed members of an object, in order;
  // anything else gives an empty object.
  static Json _map(const Json& value);
  // _map of every element that is an object, in order; anything that is not
  // a list gives an empty list.
  static std::vector<Json> _rows(const Json& value);
  // The integer part (toward zero) of a finite number; anything else (text,
  // null, NaN, infinity) gives the fallback.
  static qint64 _integer(const Json& value, qint64 fallback);
  // A JSON text as it is; anything else the empty text.
  static QString _text(const Json& value);
};

class HomeItem {
 public:
  HomeItem() = default;
  static HomeItem fromJson(const Json& value);

  const QString& id() const { return id_; }
  const QString& kind() const { return kind_; }
  const QString& productKey() const { return productKey_; }
  const QString& title() const { return title_; }
  const QString& subtitle() const { return subtitle_; }
  const QString& subtitleKey() const { return subtitleKey_; }
  const QString& art() const { return art_; }
  const QString& imageUrl() const { return imageUrl_; }
  const QString& posterUrl() const { return posterUrl_; }
  const QString& iconUrl() const { return iconUrl_; }
  const QString& accent() const { return accent_; }
  const QString& guildId() const { return guildId_; }
  bool sponsored() const { return sponsored_; }
  bool animated() const { return animated_; }
  // The call to action: "type" plus its arguments, text-keyed.
  const Json& cta() const { return cta_; }
  // An argument of the call to action as text: missing reads as empty, any
  // other value as its text form.
  QString ctaText(std::string_view key) const;

 private:
  QString id_, kind_, productKey_, title_, subtitle_, subtitleKey_, art_, imageUrl_, posterUrl_, iconUrl_, accent_,
      guildId_;
  bool sponsored_ = false;
  bool animated_ = false;
  Json cta_ = Json::object();
};

class HomeNews {
 public:
  static HomeNews fromJson(const Json& value);

  QString productName, guildId, channelId, excerpt, iconUrl;
  std::optional<QDateTime> createdAt;
};

class HomeFeed {
 public:
  HomeFeed() = default;
  explicit HomeFeed(const Json& map);

  // Seconds between automatic hero advances, 1..3600 (8 by default).
  qint64 rotateSeconds() const { return rotateSeconds_; }
  // Items with an id and a title, in feed order.
  const std::vector<HomeItem>& hero() const { return hero_; }
  const std::vector<HomeNews>& news() const { return news_; }

 private:
  qint64 rotateSeconds_ = 8;
  std::vector<HomeItem> hero_;
  std::vector<HomeNews> news_;
};

// The hero's hide rule: "forever", or a date-time until which it stays
// hidden.
struct HomeHidePolicy {
  static QString hide();
  static bool isHidden(const std::optional<QString>& value, const QDateTime& now);
};

// The image an item loads: its still or animated picture normally; under
// the data saver or reduced motion an animated item loads its poster, else
// the service's still thumbnail of a service file, else nothing.
QString dataSaverMedia(const HomeItem& item, bool dataSaver, bool reduceMotion);

// Keeps the part of a multi-language feed text in the reader's language:
// segments headed by flags, or parts split by " · ", " | " or " / ".
QString localizeHomeText(const QString& text, const QString& locale);

// "ja", "pt", "en", or none when the text gives no clear answer.
std::optional<QString> detectLanguage(const QString& text);

// The text key that names a promotion's status.
QString promotionStatusKey(const std::optional<QString>& status);

}  // namespace kivora
