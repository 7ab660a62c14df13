/*
 * Lays out and paints cards for links, either from the embeds a message carries or from previews
 * looked up for the addresses in its text. Both parts turn a message into a list of Card values,
 * measure them with linkEmbedListHeight and hand them to a LinkEmbedList, which stacks one
 * LinkEmbed per card. LinkEmbedLayout is the one source of geometry: the height, the picture's
 * place and the painted lines all come from it, so they agree for the same width and theme. Each
 * LinkEmbed keeps its laid out lines and accent between paints.
 */
#include "ui/chat/link_embed.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "model/links/link_preview_urls.h"
#include "model/permissions.h"
#include "ui/chat/attachment_rules.h"
#include "ui/chat/link_preview_cards.h"
#include "ui/chat/link_preview_rules.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/chat/notice_rules.h"
#include "ui/chat/sensitive_picture.h"
#include "ui/design/framed_shape.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"

namespace kivora {

namespace {

// The lines `text` takes at `width`, at most `maxLines`, the last one cut
// with an ellipsis when more would follow.
QStringList clampedLines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList out;
  // An absent part has empty text or an empty rectangle of width 0, and so yields no lines.
  if (text.isEmpty() || width <= 0) return out;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (out.size() < maxLines) {
    // Lines can be made only between beginLayout() and endLayout(). An invalid line means the text
    // is used up.
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set before the line's start and length are read, as it decides where the
    // line breaks.
    line.setLineWidth(width);
    const QString part = text.mid(line.textStart(), line.textLength());
    // On the last allowed line with text still to come, everything from that line's start is
    // joined and cut to the width. With maxLines 2, the first line is kept as wrapped, and the
    // second is the elided rest.
    if (out.size() == maxLines - 1 && line.textStart() + line.textLength() < text.size()) {
      out << QFontMetricsF(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    out << part.trimmed();
  }
  layout.endLayout();
  return out;
}

QFont embedSourceFont(const KivoraTheme& theme) { return theme.text.bodySmall.font(); }
QFont embedTitleFont(const KivoraTheme& theme) { return theme.text.titleSmall.withWeight(600).font(); }
QFont embedDescriptionFont(const KivoraTheme& theme) { return theme.text.bodyMedium.font(); }

// placeEmbedLines steps by the same line spacing, so the lines fill exactly the height reserved
// here.
double embedLinesHeight(int lines, const QFont& font) { return lines * QFontMetricsF(font).lineSpacing(); }

// The lines of one part of a card, each laid out once as plain text (a
// title that reads like markup stays its text) and placed in its line of
// `rect`.
std::vector<LinkEmbed::PlacedLine> placeEmbedLines(const QRectF& rect, const QStringList& lines, const QFont& font) {
  std::vector<LinkEmbed::PlacedLine> out;
  const QFontMetricsF fm(font);
  double y = rect.top();
  for (const QString& line : lines) {
    QStaticText text(line);
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), font);
    const double h = text.size().height();
    out.push_back({std::move(text), QPointF(rect.left(), y + (fm.lineSpacing() - h) / 2)});
    y += fm.lineSpacing();
  }
  return out;
}

void drawEmbedLines(QPainter& p, const std::vector<LinkEmbed::PlacedLine>& lines, const QFont& font) {
  // The font must be the one the lines were prepared with, or QStaticText lays them out again. The
  // colour is the pen the caller has set.
  p.setFont(font);
  for (const LinkEmbed::PlacedLine& line : lines) p.drawStaticText(line.at, line.text);
}

}  // namespace

LinkEmbedLayout::LinkEmbedLayout(const Json& embed, double w, const KivoraTheme& theme) {
  const LinkEmbedMetrics& m = kLinkEmbedMetrics;
  // The width is kept between 1 and the maximum, so a widget that has no size yet still gets a
  // usable layout.
  width = std::min(m.maxWidth, std::max(1.0, w));
  const double left = m.accent + m.padding;
  const double inner = std::max(1.0, width - left - m.padding);
  double y = m.padding;
  // Places one part and moves y below it. Parts that are absent never call it, so they leave no
  // gap and their rectangle stays empty.
  auto row = [&](QRectF& rect, double h) {
    rect = QRectF(left, y, inner, h);
    y += h + m.lineGap;
  };
  source = linkEmbedSource(embed);
  if (!source.isEmpty()) row(sourceRect, embedLinesHeight(1, embedSourceFont(theme)));
  site = linkEmbedSite(embed);
  if (!site.isEmpty()) row(siteRect, embedLinesHeight(1, embedSourceFont(theme)));
  title = linkEmbedTitle(embed);
  // Counted with the same cut, font and width that painted() uses for the lines themselves, so the
  // row has room for just the lines drawn.
  const int titleLines = int(clampedLines(title, embedTitleFont(theme), inner, m.titleLines).size());
  if (titleLines > 0) row(titleRect, embedLinesHeight(titleLines, embedTitleFont(theme)));
  description = stringAt(embed, "description");
  const int descriptionLines =
      int(clampedLines(description, embedDescriptionFont(theme), inner, m.descriptionLines).size());
  if (descriptionLines > 0) row(descriptionRect, embedLinesHeight(descriptionLines, embedDescriptionFont(theme)));
  if (!stringAt(embed, "image_url").isEmpty()) row(imageRect, m.imageHeight);
  // The gap after the last row is taken back before the bottom padding is added: two rows give
  // padding + h1 + lineGap + h2 + padding. Rounding up to a whole number means the int casts
  // elsewhere cut nothing off.
  height = std::ceil(y - m.lineGap + m.padding);
}

LinkEmbed::LinkEmbed(Json embed, bool blurred, QString coverText, std::function<void(QString)> open, QWidget* parent)
    : QWidget(parent), embed_(std::move(embed)), blurred_(blurred), open_(std::move(open)) {
  setObjectName(QStringLiteral("link-embed"));
  setCursor(Qt::PointingHandCursor);
  // Read from the member, since the parameter has already been moved from.
  setAccessibleName(linkEmbedTitle(embed_));
  const QString image = stringAt(embed_, "image_url");
  if (!image.isEmpty()) {
    SensitivePicture::Options o;
    o.fit = KImageFit::cover;
    o.thumbnail = true;
    o.blurred = blurred_;
    o.cover = SensitivePicture::Cover::veil;
    o.coverText = std::move(coverText);
    image_ = new SensitivePicture(image, o, this);
    image_->setObjectName(QStringLiteral("link-embed-image"));
  }
}

QSize LinkEmbed::sizeHint() const {
  // The preferred size is that of the widest card; heightForWidth answers for narrower ones.
  const LinkEmbedLayout l(embed_, kLinkEmbedMetrics.maxWidth, KivoraTheme::of(this));
  return QSize(int(l.width), int(l.height));
}

int LinkEmbed::heightForWidth(int width) const {
  return int(LinkEmbedLayout(embed_, width, KivoraTheme::of(this)).height);
}

void LinkEmbed::resizeEvent(QResizeEvent*) {
  if (!image_) return;
  const LinkEmbedLayout l(embed_, width(), KivoraTheme::of(this));
  // The picture is a child widget and not painted here, so it has to be moved whenever the layout
  // changes with the width.
  image_->setGeometry(l.imageRect.toRect());
}

const LinkEmbed::Painted& LinkEmbed::painted() const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const QFont sourceFont = embedSourceFont(theme);
  const QFont titleFont = embedTitleFont(theme);
  const QFont descriptionFont = embedDescriptionFont(theme);
  Painted& p = painted_;
  // The lines are laid out again only when the size or one of the fonts has changed. Colours are
  // not part of the test because paintEvent reads them from the theme each time; anything new that
  // affects the geometry has to be added to it.
  if (p.layout && p.width == width() && p.height == height() && p.sourceFont == sourceFont &&
      p.titleFont == titleFont && p.descriptionFont == descriptionFont)
    return p;
  const LinkEmbedMetrics& m = kLinkEmbedMetrics;
  p.width = width();
  p.sourceFont = sourceFont;
  p.titleFont = titleFont;
  p.descriptionFont = descriptionFont;
  p.layout.emplace(embed_, width(), theme);
  const LinkEmbedLayout& l = *p.layout;
  // Source and site are held to one line, as the layout reserved one line's height for each.
  p.source = placeEmbedLines(l.sourceRect, clampedLines(l.source, sourceFont, l.sourceRect.width(), 1), sourceFont);
  p.site = placeEmbedLines(l.siteRect, clampedLines(l.site, sourceFont, l.siteRect.width(), 1), sourceFont);
  p.title =
      placeEmbedLines(l.titleRect, clampedLines(l.title, titleFont, l.titleRect.width(), m.titleLines), titleFont);
  p.description = placeEmbedLines(
      l.descriptionRect, clampedLines(l.description, descriptionFont, l.descriptionRect.width(), m.descriptionLines),
      descriptionFont);
  // The accent follows the frame's rounded left edge.
  const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath within;
  within.addRoundedRect(inner, std::max(0.0, m.radius - 1), std::max(0.0, m.radius - 1));
  QPainterPath strip;
  // The strip starts at 0 but the inner shape at 1, so the extra 1 keeps the visible accent at its
  // full width.
  strip.addRect(QRectF(0, 0, m.accent + 1, height()));
  p.accent = within.intersected(strip);
  p.height = height();
  return p;
}

void LinkEmbed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  const LinkEmbedMetrics& m = kLinkEmbedMetrics;
  const Painted& shown = painted();
  const QRectF box(rect());
  // A theme without a valid surface colour falls back to the container colour.
  paintFramedRoundedRect(p, box, m.radius, theme.colors.surface.isValid() ? theme.colors.surface : surfaces.container,
                         surfaces.line);
  p.fillPath(shown.accent, linkEmbedAccent(embed_).value_or(theme.colors.secondary));
  p.setPen(theme.colors.onSurfaceVariant);
  drawEmbedLines(p, shown.source, shown.sourceFont);
  drawEmbedLines(p, shown.site, shown.sourceFont);
  p.setPen(theme.colors.secondary);
  drawEmbedLines(p, shown.title, shown.titleFont);
  p.setPen(theme.colors.onSurface);
  drawEmbedLines(p, shown.description, shown.descriptionFont);
}

void LinkEmbed::mousePressEvent(QMouseEvent* e) {
  // Accepting the press makes this widget the one that gets the release, on which the link opens.
  // Other buttons go on to the default handling.
  if (e->button() == Qt::LeftButton)
    e->accept();
  else
    QWidget::mousePressEvent(e);
}

void LinkEmbed::mouseReleaseEvent(QMouseEvent* e) {
  // Letting go outside the card cancels the click.
  if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
  if (open_) open_(stringAt(embed_, "url"));
}

LinkEmbedList::LinkEmbedList(std::vector<Card> cards, QString coverText, std::function<void(QString)> open,
                             QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("link-embeds"));
  // Each card's embed is moved into its view, while the cover text and the callback are copied, as
  // every view needs its own.
  for (Card& c : cards) views_.push_back(new LinkEmbed(std::move(c.embed), c.blurred, coverText, open, this));
  setMaximumWidth(int(kLinkEmbedMetrics.maxWidth));
}

void LinkEmbedList::resizeEvent(QResizeEvent*) {
  int y = 0;
  for (LinkEmbed* v : views_) {
    // The views are placed by hand, without a QLayout, with the same heights and gaps that
    // linkEmbedListHeight adds up.
    const int h = v->heightForWidth(width());
    const int w = int(LinkEmbedLayout(v->embed(), width(), KivoraTheme::of(this)).width);
    v->setGeometry(0, y, w, h);
    y += h + int(kLinkEmbedMetrics.cardGap);
  }
}

std::vector<Json> messageLinkEmbeds(const Message& message) {
  std::vector<Json> out;
  const Json& embeds = field(message.json(), "embeds");
  if (!embeds.is_array()) return out;
  for (const Json& e : embeds) {
    // Notices are left out even where they could be drawn as a card.
    if (!e.is_object() || stringAt(e, "type") == QLatin1String("system_notice")) continue;
    if (linkEmbedDrawable(e)) out.push_back(e);
  }
  return out;
}

bool messageLinkPreviewsAllowed(const Message& message, const TileContext& context) {
  // messageLinkPreviewCards relies on this test: it uses viewer and linkPreviews unchecked once
  // this function has returned true.
  if (!context.linkPreviews || !context.viewer) return false;
  LinkPreviewGate gate;
  gate.viewerId = context.viewerId;
  gate.streamer = context.streamer;
  gate.settings = context.settings;
  // The gate only points to the context's relationships, so it must not outlive this call.
  gate.relationships = &context.relationships;
  gate.authorId = message.author().id();
  // A channel that cannot be looked up counts as neither found nor accessible.
  const std::optional<Channel> channel = context.channelOf ? context.channelOf(message.channelId()) : std::nullopt;
  gate.channelFound = channel.has_value();
  gate.channelAccessible = channel && Permissions::accessible(*context.viewer, channel->json());
  return linkPreviewsShown(gate);
}

std::vector<LinkEmbedList::Card> messageLinkPreviewCards(const Message& message, const TileContext& context) {
  std::vector<LinkEmbedList::Card> out;
  if (!messageLinkPreviewsAllowed(message, context)) return out;
  const QString authorId = message.author().id();
  // Two empty ids would be equal, so an unknown author is ruled out first and never counts as the
  // viewer.
  const bool own = !authorId.isEmpty() && authorId == context.viewerId;
  const bool teen = context.viewer->teen();
  const bool friend_ = uploaderIsFriend(own, authorId, context.relationships);
  // A teen's account overrides the chosen filter with "blur_all".
  const QString filter = teen ? QStringLiteral("blur_all") : context.sensitiveFilter;
  for (const QString& url : messagePreviewUrls(message.content())) {
    // The preview is asked for first and then looked up. Until there is one the address gives no
    // card, so the same message can yield more cards on a later call.
    context.linkPreviews->request(url);
    const Json* found = context.linkPreviews->preview(url);
    if (!found) continue;
    Json preview = gatedLinkPreview(*found, context.sources.apiBase);
    // Tested on the gated copy, as that is the one shown.
    if (!linkEmbedDrawable(preview)) continue;
    // Worked out before the next line moves the preview away.
    const bool blurred = linkPreviewBlurred(preview, filter, teen, friend_, url);
    out.push_back(LinkEmbedList::Card{std::move(preview), blurred});
  }
  return out;
}

double linkEmbedListHeight(const std::vector<LinkEmbedList::Card>& cards, double width, const KivoraTheme& theme) {
  double h = 0;
  for (const LinkEmbedList::Card& c : cards) {
    // The gap goes only between cards: heights of 100, 80 and 60 give 240 plus two gaps.
    if (h > 0) h += kLinkEmbedMetrics.cardGap;
    h += LinkEmbedLayout(c.embed, width, theme).height;
  }
  return h;
}

namespace {

std::vector<LinkEmbedList::Card> embedCards(const Message& message) {
  std::vector<LinkEmbedList::Card> out;
  // Cards from the message's own embeds are never blurred, unlike those made from previews.
  for (Json& e : messageLinkEmbeds(message)) out.push_back(LinkEmbedList::Card{std::move(e), false});
  return out;
}

}  // namespace

bool LinkEmbedsPart::applies(const Message& message, const TileContext&) const {
  return !messageLinkEmbeds(message).empty();
}

double LinkEmbedsPart::height(const Message& message, double width, const TileContext& context) const {
  // Without a theme there are no fonts to measure with, so the height is 0.
  return context.theme ? linkEmbedListHeight(embedCards(message), width, *context.theme) : 0;
}

QWidget* LinkEmbedsPart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  return new LinkEmbedList(embedCards(message), context.text(QStringLiteral("sensitive")), context.openExternal,
                           parent);
}

bool LinkPreviewsPart::applies(const Message& message, const TileContext& context) const {
  // An address in the text is enough to apply, even when no preview has been found or previews are
  // not allowed. The height is then 0, as there are no cards to add up.
  return context.linkPreviews && !messagePreviewUrls(message.content()).isEmpty();
}

double LinkPreviewsPart::height(const Message& message, double width, const TileContext& context) const {
  if (!context.theme) return 0;
  return linkEmbedListHeight(messageLinkPreviewCards(message, context), width, *context.theme);
}

QWidget* LinkPreviewsPart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  // Made only for a slot the layout gave a height, so it holds a card.
  return new LinkEmbedList(messageLinkPreviewCards(message, context), context.text(QStringLiteral("sensitive")),
                           context.openExternal, parent);
}

}  // namespace kivora
