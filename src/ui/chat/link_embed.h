#pragma once
// The link cards under a message: the embeds the service attached (always
// clear) and the previews the client asks the service for about the
// addresses of the text (at most three, only while the viewer may see them;
// an image only from the service's own image proxy, blurred by the viewer's
// filter until tapped). A card shows its source, site, title, description
// and image, and opens its address in the browser on a tap.
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "model/json.h"
#include "ui/chat/message_part.h"

namespace kivora {

class KivoraTheme;
class SensitivePicture;

struct LinkEmbedMetrics {
  double maxWidth = 432;
  double radius = 12;
  double accent = 3;
  double padding = 12;
  double lineGap = 4;
  double imageHeight = 140;
  int titleLines = 2;
  int descriptionLines = 4;
  double cardGap = 6;
};
inline constexpr LinkEmbedMetrics kLinkEmbedMetrics;

// Where a card's parts stand at a width; made once per card and width.
struct LinkEmbedLayout {
  LinkEmbedLayout(const Json& embed, double width, const KivoraTheme& theme);
  double width = 0;
  double height = 0;
  QString source, site, title, description;
  QRectF sourceRect, siteRect, titleRect, descriptionRect, imageRect;
};

class LinkEmbed : public QWidget {
  Q_OBJECT
 public:
  // `open`: runs the card's address (the browser, https only).
  LinkEmbed(Json embed, bool blurred, QString coverText, std::function<void(QString)> open, QWidget* parent = nullptr);
  // A line of a card's text, laid out once, and where it is drawn.
  struct PlacedLine {
    QStaticText text;
    QPointF at;
  };

  const Json& embed() const { return embed_; }
  bool blurred() const { return blurred_; }
  SensitivePicture* image() const { return image_; }
  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  // What a paint draws, kept while the width and the fonts stay: a card is
  // painted on every frame of a scroll over it.
  struct Painted {
    int width = -1;
    int height = -1;
    QFont sourceFont, titleFont, descriptionFont;
    std::optional<LinkEmbedLayout> layout;
    std::vector<PlacedLine> source, site, title, description;
    QPainterPath accent;
  };
  const Painted& painted() const;

  Json embed_;
  bool blurred_;
  std::function<void(QString)> open_;
  SensitivePicture* image_ = nullptr;
  mutable Painted painted_;
};

// A column of cards, as tall as its cards at the part's width.
class LinkEmbedList : public QWidget {
  Q_OBJECT
 public:
  struct Card {
    Json embed;
    bool blurred = false;
  };
  LinkEmbedList(std::vector<Card> cards, QString coverText, std::function<void(QString)> open,
                QWidget* parent = nullptr);
  const std::vector<LinkEmbed*>& cards() const { return views_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  std::vector<LinkEmbed*> views_;
};

// The service's embeds of a message that draw as link cards.
std::vector<Json> messageLinkEmbeds(const Message& message);
// The previews a message shows now, in the order of its text: gated, the
// image proxy rule applied, each with its blur. Asks for the ones not yet
// looked up.
std::vector<LinkEmbedList::Card> messageLinkPreviewCards(const Message& message, const TileContext& context);
// Whether the viewer may see previews under this message at all.
bool messageLinkPreviewsAllowed(const Message& message, const TileContext& context);
double linkEmbedListHeight(const std::vector<LinkEmbedList::Card>& cards, double width, const KivoraTheme& theme);

class LinkEmbedsPart final : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("embeds"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
};

class LinkPreviewsPart final : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("link-previews"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
};

}  // namespace kivora
