/*
 * Measures a message at one fixed width into rectangles, prepared texts and part slots, then
 * paints and hit-tests from those results. The constructor decides whether the content is hidden
 * and which form the message takes, stacks the optional header rows, and hands the y below them to
 * one of three layout methods. Each of these moves down from that y and ends by setting box_ and
 * height_. A rectangle left null means the piece is absent, and both painting and hit-testing rely
 * on that. Coordinates are relative to the layout's own top left.
 */
#include "ui/chat/message_tile_layout.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>

#include "model/records/user.h"
#include "ui/chat/author_colour.h"
#include "ui/chat/chat_dates.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/message_part.h"
#include "ui/chat/notice_rules.h"
#include "ui/chat/tile_rules.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/official_badge.h"

namespace kivora {

namespace {

// A weight of 0 keeps the weight of the theme's font. The size is rounded to whole pixels and held
// at 1 or more, because setPixelSize needs a positive value: 12.6 becomes 13, and 0.3 becomes 1.
QFont pixelFont(const KivoraTheme& theme, double px, int weight = 0) {
  QFont f = theme.text.bodyMedium.font();
  f.setPixelSize(std::max(1, qRound(px)));
  if (weight > 0) f.setWeight(QFont::Weight(weight));
  return f;
}

// Plain text format keeps markup typed into a name or label from being read as rich text.
// Preparing with the font here makes size() right for that font at once, which the layout needs
// before anything is painted; paint then has to set the same font, or the text is laid out again.
// A width of 0 or less leaves the text unwrapped.
QStaticText staticText(const QString& text, const QFont& font, double width = -1) {
  QStaticText s(text);
  s.setTextFormat(Qt::PlainText);
  s.setPerformanceHint(QStaticText::AggressiveCaching);
  if (width > 0) s.setTextWidth(width);
  s.prepare(QTransform(), font);
  return s;
}

// The advance of a short text (a name, a time, a reaction's label): the
// same few repeat over every row of a history, and measuring one again
// shapes it again, with a walk over the fallback fonts for an emoji.
double advanceOf(const QFont& font, const QString& text) {
  // One map serves every layout in the process and takes no lock, so calls have to stay on one
  // thread.
  static QHash<QString, double> known;
  // The font is part of the key because the same name has another advance in another size or
  // weight. The control character keeps the end of the font's key apart from the start of the
  // text.
  QString key = font.key();
  key += QLatin1Char('\x1f');
  key += text;
  const auto found = known.constFind(key);
  if (found != known.cend()) return *found;
  // Bounded: a long session meets many names.
  if (known.size() >= 4096) known.clear();
  const double advance = QFontMetricsF(font).horizontalAdvance(text);
  known.insert(std::move(key), advance);
  return advance;
}

QString elided(const QString& text, const QFont& font, double width) {
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, width));
}

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

// A piece of notice text as one laid-out document.
QSizeF textSize(const QString& text, const QFont& font, double lineHeight, double width) {
  QTextDocument doc;
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font);
  doc.setPlainText(text);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  doc.setDefaultTextOption(option);
  // Line height is a property of a block, so each paragraph has to be given it. Proportional
  // height is in percent: a factor of 1.2 is passed as 120.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QTextCursor c(b);
    QTextBlockFormat f = b.blockFormat();
    f.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    c.setBlockFormat(f);
  }
  // The floor of 1 matters because a negative text width tells QTextDocument not to wrap at all,
  // and a very narrow tile would then measure as a single long line.
  doc.setTextWidth(std::max(1.0, width));
  return doc.size();
}

// Builds the document with the same margin, wrapping and line height as textSize, so the lines
// break where they were measured. A change to one of the two has to be made in the other, or text
// will run out of the rectangle reserved for it.
void paintText(QPainter& p, const QString& text, const QFont& font, double lineHeight, const QRectF& rect,
               const QColor& colour) {
  QTextDocument doc;
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font);
  doc.setPlainText(text);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  doc.setDefaultTextOption(option);
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    QTextCursor c(b);
    QTextBlockFormat f = b.blockFormat();
    f.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    c.setBlockFormat(f);
  }
  doc.setTextWidth(std::max(1.0, rect.width()));
  p.save();
  p.translate(rect.topLeft());
  QAbstractTextDocumentLayout::PaintContext ctx;
  // The plain document carries no colour of its own, so the one passed in the palette is what its
  // text is drawn with.
  ctx.palette.setColor(QPalette::Text, colour);
  doc.documentLayout()->draw(&p, ctx);
  p.restore();
}

QColor tintOf(NoticeTint tint, const KColorScheme& c) {
  switch (tint) {
    case NoticeTint::primary:
      return c.primary;
    case NoticeTint::error:
      return c.error;
    // The scheme has no tertiary colour: the secondary stands in.
    case NoticeTint::tertiary:
      return c.secondary;
    case NoticeTint::secondary:
      return c.secondary;
  }
  // Reached just for a value outside the enumerators; every case above returns.
  return c.secondary;
}

}  // namespace

double MessageTileLayout::avatarColumn(bool compact) {
  return compact ? kMessageTileMetrics.compactAvatarColumn : kMessageTileMetrics.avatarColumn;
}

double MessageTileLayout::avatarSize(bool compact) {
  return compact ? kMessageTileMetrics.compactAvatar : kMessageTileMetrics.avatar;
}

MessageTileLayout::MessageTileLayout(const Message& message, const TileOptions& options, const TileContext& context,
                                     double width)
    : message_(message), options_(options), width_(width), theme_(context.theme), surfaces_(context.surfaces) {
  const Json& json = message.json();
  hidden_ = messageContentHidden(message, options.hideDirectInStreamerMode, context.streamer, context.directMessageIds);
  mention_ = kivora::mentionsViewer(message, context.viewerId);
  // A group event keeps its form when hidden, because layoutGroupEvent swaps its text for the
  // hidden preview. A hidden notice is not given the notice form, since layoutNotice puts the
  // content in place without looking at hidden_.
  if (isNoticeMessage(json)) {
    if (isGroupEvent(json))
      form_ = Form::groupEvent;
    else if (!hidden_)
      form_ = Form::notice;
  }
  const double top = layoutHeaderRows(context);
  switch (form_) {
    case Form::groupEvent:
      layoutGroupEvent(context, top);
      break;
    case Form::notice:
      layoutNotice(context, top);
      break;
    case Form::ordinary:
      layoutOrdinary(context, top);
      break;
  }
}

// Stacks the day separator and then the new-message marker, and returns the y where the message
// itself starts: 0 with neither row, the sum of both heights with both. These rows lie above box_,
// so the hover and mention fills do not cover them.
double MessageTileLayout::layoutHeaderRows(const TileContext& context) {
  const KivoraTheme& theme = *theme_;
  const HistoryMetrics& hm = kHistoryMetrics;
  const double left = options_.sideMargin;
  // Side margins wider than the tile would make this negative, so it stops at 0; the other layout
  // methods take the same care.
  const double inner = std::max(0.0, width_ - 2 * options_.sideMargin);
  double y = 0;
  if (options_.daySeparator) {
    daySeparator_ = QRectF(left, y, inner, hm.separatorHeight);
    dayFont_ = theme.text.bodySmall.font();
    dayText_ = staticText(messageDate(message_.time(), context.language), dayFont_);
    y += hm.separatorHeight;
  }
  if (options_.newMarker) {
    newMarker_ = QRectF(left, y, inner, hm.newMarkerHeight);
    newFont_ = pixelFont(theme, hm.newMarkerSize, 700);
    newText_ = staticText(context.text(QStringLiteral("newMessages")), newFont_);
    y += hm.newMarkerHeight;
  }
  return y;
}

void MessageTileLayout::layoutGroupEvent(const TileContext& context, double top) {
  const KivoraTheme& theme = *theme_;
  const double left = options_.sideMargin;
  const double inner = std::max(0.0, width_ - 2 * options_.sideMargin);
  const QString text = hidden_ ? context.text(QStringLiteral("hiddenPreview")) : message_.content();
  const QFont font = theme.text.bodySmall.font();
  noticeText_ = text;
  noticeFont_ = font;
  // A group event gets half the usual gap above it, and none when it is grouped with the message
  // before.
  const double topMargin = options_.grouped ? 0 : kMessageTileMetrics.topMargin / 2;
  const QSizeF size = textSize(text, font, 1.2, inner);
  groupLine_ = QRectF(left, top + topMargin, inner, size.height());
  // The box starts at the top of the margin and not at the text. With top 30, a margin of 4, text
  // 18 high and a bottom padding of 2, the box is 24 high and height_ is 54.
  box_ = QRectF(left, top, inner, topMargin + size.height() + kMessageTileMetrics.bottomPadding);
  height_ = box_.bottom();
}

void MessageTileLayout::layoutNotice(const TileContext& context, double top) {
  const KivoraTheme& theme = *theme_;
  const ChatNoticeMetrics& m = kChatNoticeMetrics;
  const Json& json = message_.json();
  const double left = options_.sideMargin;
  const double inner = std::max(0.0, width_ - 2 * options_.sideMargin);
  const double topMargin = options_.grouped ? 0 : kMessageTileMetrics.topMargin;
  const Json* embed = noticeEmbed(json);
  noticeKind_ = embed ? stringAt(*embed, "kind") : QString();
  // A context without a valid time falls back to the current time in UTC, so the index is always
  // chosen for a real moment.
  noticePicture_ = noticePictureIndex(json, context.now.isValid() ? context.now : QDateTime::currentDateTimeUtc());
  noticeText_ = message_.content();
  QFont font = theme.text.bodyMedium.font();
  noticeFont_ = font;
  // The height is still unknown here and stays 0 until the text and attachments are placed; the
  // code below uses just the panel's left and top.
  panel_ = QRectF(left, top + topMargin, inner, 0);
  const double w = std::max(0.0, inner - 2 * m.padding);
  const NoticeLayout shape = noticeLayout(w);
  const QPointF origin(panel_.left() + m.padding, panel_.top() + m.padding);
  symbol_ = QRectF(origin, shape.symbol);
  double y = origin.y();
  // Three shapes follow. With no text the symbol alone sets the height; in a narrow panel all the
  // text goes below the symbol; in a wide one the text starts beside the symbol and what does not
  // fit there continues below at full width.
  if (noticeText_.isEmpty()) {
    y = symbol_.bottom();
  } else if (!shape.wide) {
    const QSizeF size = textSize(noticeText_, font, m.lineHeight, w);
    noticeRest_ = QRectF(origin.x(), symbol_.bottom() + m.gap, w, size.height());
    noticeRestText_ = noticeText_;
    y = noticeRest_.bottom();
  } else {
    const double besideWidth = w - shape.symbol.width() - m.gap;
    // The split is an index into the notice text: characters before it go beside the symbol, the
    // others into the full-width block. Only the first piece loses its trailing spaces, and the
    // second is cut at the untrimmed index, so no visible character is dropped between them.
    const int split = noticeTextSplit(noticeText_, font, m.lineHeight, shape.symbol.height(), besideWidth);
    noticeFirstText_ = noticeText_.left(split);
    while (!noticeFirstText_.isEmpty() && noticeFirstText_.back().isSpace()) noticeFirstText_.chop(1);
    const QSizeF first = textSize(noticeFirstText_, font, m.lineHeight, besideWidth);
    noticeFirst_ = QRectF(symbol_.right() + m.gap, origin.y(), besideWidth, first.height());
    // Text beside the symbol can end above or below the symbol's lower edge. Taking the lower of
    // the two keeps the full-width text clear of both.
    y = std::max(symbol_.bottom(), noticeFirst_.bottom());
    if (split < noticeText_.size()) {
      noticeRestText_ = noticeText_.mid(split);
      const QSizeF rest = textSize(noticeRestText_, font, m.lineHeight, w);
      noticeRest_ = QRectF(origin.x(), y, w, rest.height());
      y = noticeRest_.bottom();
    }
  }
  // The notice's other attachments follow as parts.
  for (const MessagePart* part : messageParts()) {
    // Other kinds of part are skipped in a notice, even where they would apply to the message.
    if (part->name() != QLatin1String("attachments") || !part->applies(message_, context)) continue;
    const double h = part->height(message_, w, context);
    y += kMessageTileMetrics.partGap;
    parts_.push_back(PartSlot{part, QRectF(origin.x(), y, w, h)});
    y += h;
  }
  // Here y is the bottom of the last piece. With the panel's top at 10, y at 130 and a padding of
  // 12, the height is 132 and the panel ends at 142, one padding below its content.
  panel_.setHeight(y + m.padding - panel_.top());
  box_ = QRectF(left, top, inner, panel_.bottom() - top + kMessageTileMetrics.bottomPadding);
  height_ = box_.bottom();
}

void MessageTileLayout::layoutOrdinary(const TileContext& context, double top) {
  const KivoraTheme& theme = *theme_;
  const MessageTileMetrics& m = kMessageTileMetrics;
  const Json& json = message_.json();
  const double left = options_.sideMargin;
  const double inner = std::max(0.0, width_ - 2 * options_.sideMargin);
  const bool grouped = options_.grouped;
  const double topMargin = grouped ? 0 : m.topMargin;
  const double column = avatarColumn(options_.compact);
  const double contentLeft = left + column;
  // Kept at 1 or more so that text and parts still get a usable width when the avatar column and
  // the right padding take up the whole tile.
  const double contentWidth = std::max(1.0, inner - column - m.rightPadding);
  double y = top + topMargin + 2;
  const User author = message_.author();

  const Json& replyTo = field(json, "reply_to");
  // The quoted line would give away content, so a hidden message shows none. It is cut to a single
  // line, less the icon and a gap of 4, which paint leaves in the same places.
  if (!hidden_ && replyTo.is_object()) {
    const QFont font = pixelFont(theme, m.replySize);
    replyFont_ = font;
    const double icon = m.replySize + 2;
    const QString text = elided(replyPreviewText(replyTo), font, contentWidth - icon - 4);
    replyText_ = staticText(text, font);
    reply_ = QRectF(contentLeft, y, contentWidth, QFontMetricsF(font).height() + 2);
    y = reply_.bottom() + 2;
  }
  if (!grouped) {
    // Centred in its column and then moved 2 to the left: an avatar of 40 in a column of 56 starts
    // (56 - 40) / 2 - 2 = 6 from the tile's left edge.
    avatar_ = QRectF(left + (column - avatarSize(options_.compact)) / 2 - 2, y, avatarSize(options_.compact),
                     avatarSize(options_.compact));
    const QFont nameFont = pixelFont(theme, m.nameSize, 700);
    nameFont_ = nameFont;
    const QFontMetricsF nm(nameFont);
    // A long name stops at 60 percent of the content width, which leaves room on the same line for
    // the tags, the time and the edited mark.
    const QString name = elided(author.name(), nameFont, contentWidth * 0.6);
    nameText_ = staticText(name, nameFont);
    // The guild's map by reference: a copy of a server's channels and roles
    // for every row would cost more than the rest of the layout.
    static const Json noGuild = Json::object();
    const Json& guildJson = context.guild ? context.guild->json() : noGuild;
    static const std::vector<Json> none;
    // A missing member list or guild is replaced by an empty one, so direct messages take this
    // path too. The theme's text colour and the base surface go along with the author's id.
    nameColour_ = authorRoleColor(context.members ? *context.members : none, guildJson, author.id(),
                                  theme.colors.onSurface, surfaces_.base);
    const double lineHeight = nm.height() + 2;
    // As wide as the name itself and not the whole row, because hitAt uses this rectangle as the
    // name's click area.
    name_ = QRectF(contentLeft, y, advanceOf(nameFont, name), lineHeight);
    // From here x runs along the header line, and each piece that is present pushes the next to
    // the right. An absent tag or badge leaves no hole.
    double x = name_.right() + 6;
    if (author.bot()) {
      const QFont tagFont = pixelFont(theme, m.tagSize, 700);
      tagFont_ = tagFont;
      const QString tag = context.text(QStringLiteral("tagBot"));
      botText_ = staticText(tag, tagFont);
      const double tw = advanceOf(tagFont, tag) + 8;
      // The tag is 16 high and centred on the line: with a line height of 24 it starts 4 below the
      // line's top. The 8 added to its width becomes 4 on either side of the label, as paint
      // centres it.
      botTag_ = QRectF(x, y + (lineHeight - 16) / 2, tw, 16);
      x = botTag_.right() + 4;
      if (author.officialBot()) {
        official_ = QRectF(x, y + (lineHeight - m.officialBadge) / 2, m.officialBadge, m.officialBadge);
        officialLabel_ = context.text(QStringLiteral("officialBot"));
        x = official_.right() + 6;
      }
    }
    const QFont timeFont = pixelFont(theme, m.timeSize);
    timeFont_ = timeFont;
    const QString time = messageTime(message_.time(), context.language);
    timeText_ = staticText(time, timeFont);
    const QFontMetricsF tm(timeFont);
    time_ = QRectF(x, y + (lineHeight - tm.height()) / 2 + 1, advanceOf(timeFont, time), tm.height());
    x = time_.right() + 6;
    if (!field(json, "edited_at").is_null() && json.contains("edited_at"))
      edited_ = QRectF(x, y + (lineHeight - m.timeSize) / 2 + 1, m.timeSize, m.timeSize);
    y += lineHeight;
  } else if (!field(json, "edited_at").is_null() && json.contains("edited_at")) {
    // A grouped message keeps its edited mark at the end of its text.
    edited_ = QRectF();
  }
  const QString content = message_.content();
  // Without text bodyRect_ stays null and y does not move, so a message made of parts alone has no
  // blank line above them.
  if (!content.isEmpty()) {
    // The hidden preview takes the body's place and no MessageBody is built. That is why a null
    // body_ also means that there are no links to hit and no text for text() to return.
    if (hidden_) {
      const QFont f = pixelFont(theme, m.bodySize);
      bodyFont_ = f;
      hiddenText_ = staticText(context.text(QStringLiteral("hiddenPreview")), f, contentWidth);
      bodyRect_ = QRectF(contentLeft, y, contentWidth, hiddenText_.size().height() + 2);
    } else {
      MarkdownStyle style;
      style.body = pixelFont(theme, m.bodySize);
      style.code = pixelFont(theme, m.codeSize);
      style.code.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
      style.lineHeight = m.bodyLineHeight;
      style.emojiSize = m.emoji;
      style.text = theme.colors.onSurface;
      style.link = theme.colors.secondary;
      style.codeBackground = theme.colors.surfaceContainerHighest;
      style.codeBlockFill = surfaces_.field;
      style.codeBlockBorder = theme.dividerColor;
      style.codeBlockRadius = m.codeRadius;
      // The id, the edit time and the content together key the parse caches, so an edited message
      // is parsed anew while one merely laid out again at another width is not.
      body_ = std::make_unique<MessageBody>(message_.id(), stringAt(json, "edited_at"), content,
                                            options_.revealSpoilers, context.markdown, style);
      // The width has to be set before height() is asked, since the height depends on where the
      // lines wrap.
      body_->setWidth(contentWidth);
      bodyRect_ = QRectF(contentLeft, y, contentWidth, body_->height());
    }
    y = bodyRect_.bottom();
  }
  // Attachments, previews and reactions are left out along with the text of a hidden message.
  if (!hidden_) {
    for (const MessagePart* part : messageParts()) {
      if (!part->applies(message_, context)) continue;
      const double h = part->height(message_, contentWidth, context);
      // Tested before the gap is added, so a part that applies but has no height leaves no empty
      // strip and gets no slot.
      if (h <= 0) continue;
      y += m.partGap;
      parts_.push_back(PartSlot{part, QRectF(contentLeft, y, contentWidth, h)});
      y += h;
    }
    const Json& reactions = field(json, "reactions");
    if (reactions.is_array() && !reactions.empty()) {
      const QFont chipFont = pixelFont(theme, m.chipSize);
      chipFont_ = chipFont;
      y += m.partGap;
      double x = contentLeft;
      for (const Json& r : reactions) {
        const QString label = reactionChipText(r);
        const double w = advanceOf(chipFont, label) + 2 * m.chipPadding;
        // A chip that would cross the right edge starts a new row. In a width of 200 with chips of
        // 90 and a gap of 4, the first two start at 0 and 94; the third would span 188 to 278, so
        // it goes to 0 on the next row. The test on x keeps the first chip of a row where it is
        // even when it is wider than the row, which would otherwise add an empty row above it.
        if (x > contentLeft && x + w > contentLeft + contentWidth) {
          x = contentLeft;
          y += m.chipHeight + m.chipGap;
        }
        Chip chip;
        chip.rect = QRectF(x, y, w, m.chipHeight);
        chip.text = staticText(label, chipFont);
        chip.emoji = stringAt(r, "emoji");
        chip.me = isTrue(r, "me");
        // Chips keep the order of the message's reactions array, because hitAt reports a chip by
        // its index.
        chips_.push_back(std::move(chip));
        x += w + m.chipGap;
      }
      // The loop adds a row's height just when it wraps, so the last row is added here.
      y += m.chipHeight;
    }
  }
  // A short message can end above the bottom of its avatar. If the text ends at 34 and the avatar
  // at 48, the tile goes on from 48. A grouped message has no avatar to clear.
  if (!grouped) y = std::max(y, avatar_.bottom());
  y += m.bottomPadding;
  box_ = QRectF(left, top, inner, y - top);
  height_ = box_.bottom();
}

// Gives the text as shown and not the raw content: a hidden group event returns its preview, and
// an ordinary message without a body, hidden or empty, returns an empty string.
QString MessageTileLayout::text() const {
  if (form_ != Form::ordinary) return noticeText_;
  if (body_) return body_->plainText();
  return QString();
}

// Takes a point relative to the layout's top left, so a caller that painted at some origin has to
// subtract it first. Null rectangles contain no point, so notices and group events, which set none
// of those tested here, return the default hit, as do the gaps and the part slots.
TileHit MessageTileLayout::hitAt(QPointF p) const {
  TileHit hit;
  if (avatar_.contains(p)) return {TileHitKind::avatar, {}, {}, -1, avatar_};
  if (name_.contains(p)) return {TileHitKind::name, {}, {}, -1, name_};
  for (std::size_t i = 0; i < chips_.size(); ++i)
    if (chips_[i].rect.contains(p)) return {TileHitKind::reaction, {}, {}, int(i), chips_[i].rect};
  if (body_ && bodyRect_.contains(p)) {
    const QPointF local = p - bodyRect_.topLeft();
    // Asked in the body's own coordinates. A link reports the rectangle of the whole body as its
    // area, not that of the linked words.
    const QString href = body_->anchorAt(local);
    if (!href.isEmpty()) return {TileHitKind::link, href, body_->anchorTextAt(local), -1, bodyRect_};
    return {TileHitKind::body, {}, {}, -1, bodyRect_};
  }
  return hit;
}

void MessageTileLayout::paint(QPainter& p, QPointF origin, const TilePaint& state) const {
  const KivoraTheme& theme = *theme_;
  const KColorScheme& c = theme.colors;
  const MessageTileMetrics& m = kMessageTileMetrics;
  p.save();
  p.translate(origin);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // The separator rows are drawn before the opacity and the rise are applied, so they stand still
  // and solid while the message below them is animated.
  if (!daySeparator_.isNull()) {
    const QSizeF ts = dayText_.size();
    const double mid = daySeparator_.center().y();
    // The label is centred and the rule is drawn in two pieces around it, each stopping one
    // separatorGap short. For a row from 0 to 400 and a label 60 wide, tx is 170 and the label
    // ends at 230.
    const double tx = daySeparator_.center().x() - ts.width() / 2;
    p.setPen(QPen(theme.dividerColor, 1));
    p.drawLine(QPointF(daySeparator_.left(), mid), QPointF(tx - kHistoryMetrics.separatorGap, mid));
    p.drawLine(QPointF(tx + ts.width() + kHistoryMetrics.separatorGap, mid), QPointF(daySeparator_.right(), mid));
    p.setPen(c.onSurfaceVariant);
    p.setFont(dayFont_);
    p.drawStaticText(QPointF(tx, mid - ts.height() / 2), dayText_);
  }
  if (!newMarker_.isNull()) {
    const QSizeF ts = newText_.size();
    const double mid = newMarker_.center().y();
    p.setPen(QPen(c.primary, 1));
    p.drawLine(QPointF(newMarker_.left(), mid), QPointF(newMarker_.right() - ts.width() - 6, mid));
    p.setFont(newFont_);
    p.drawStaticText(QPointF(newMarker_.right() - ts.width(), mid - ts.height() / 2), newText_);
  }
  p.setOpacity(state.opacity);
  p.translate(0, state.rise);
  if (form_ == Form::groupEvent) {
    p.setPen(c.onSurfaceVariant);
    p.setFont(noticeFont_);
    p.drawText(groupLine_, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, noticeText_);
    // Each way out needs its own restore to balance the save at the top, or the caller's painter
    // would keep the shift and the opacity.
    p.restore();
    return;
  }
  // The tile's own box: the mention tint, else the hover colour.
  const QRectF tile = box_.adjusted(0, options_.grouped || form_ == Form::notice ? 0 : m.topMargin / 2, 0, 0);
  QPainterPath shape;
  shape.addRoundedRect(tile, m.radius, m.radius);
  // A mention wins over hovering, so such a tile looks the same with the pointer on it.
  if (mention_) {
    p.fillPath(shape, withAlpha(c.primary, m.mentionTint));
    p.fillRect(QRectF(tile.left(), tile.top(), m.mentionBorder, tile.height()), c.primary);
  } else if (state.hovered) {
    p.fillPath(shape, surfaces_.highest);
  }
  if (form_ == Form::notice) {
    const ChatNoticeMetrics& nm = kChatNoticeMetrics;
    QPainterPath panel;
    panel.addRoundedRect(panel_, theme.components.cardRadius, theme.components.cardRadius);
    p.fillPath(panel, surfaces_.container);
    QPainterPath symbol;
    symbol.addRoundedRect(symbol_, nm.symbolRadius, nm.symbolRadius);
    p.fillPath(symbol, surfaces_.field);
    if (!noticePicture_) {
      // The kind's glyph; the picture, when there is one, is a child view.
      const NoticeSymbol glyph = kivora::noticeSymbol(noticeKind_);
      // The scale is held between 0 and 2, and the square is built around the symbol's centre, so
      // the glyph grows and shrinks in place.
      const double size = nm.glyph * std::clamp(state.symbolScale, 0.0, 2.0);
      const QRectF at(symbol_.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
      KAdaptiveIcon::paint(p, at, glyph.icon, tintOf(glyph.tint, c), nullptr);
    }
    if (!noticeFirstText_.isEmpty())
      paintText(p, noticeFirstText_, noticeFont_, nm.lineHeight, noticeFirst_, c.onSurface);
    if (!noticeRestText_.isEmpty()) paintText(p, noticeRestText_, noticeFont_, nm.lineHeight, noticeRest_, c.onSurface);
    p.restore();
    return;
  }
  if (!reply_.isNull()) {
    const double icon = m.replySize + 2;
    KAdaptiveIcon::paint(p, QRectF(reply_.left(), reply_.top(), icon, icon), lineIcon(KLineGlyph::back),
                         c.onSurfaceVariant, nullptr);
    p.setPen(c.onSurfaceVariant);
    p.setFont(replyFont_);
    p.drawStaticText(QPointF(reply_.left() + icon + 4, reply_.top()), replyText_);
  }
  // A grouped message has no name rectangle, and the tag, badge, time and edited mark go with it.
  if (!name_.isNull()) {
    p.setPen(nameColour_);
    p.setFont(nameFont_);
    p.drawStaticText(name_.topLeft(), nameText_);
    if (!botTag_.isNull()) {
      QPainterPath tag;
      tag.addRoundedRect(botTag_, 4, 4);
      p.fillPath(tag, withAlpha(c.primary, 0.18));
      p.setPen(c.primary);
      p.setFont(tagFont_);
      const QSizeF ts = botText_.size();
      p.drawStaticText(QPointF(botTag_.center().x() - ts.width() / 2, botTag_.center().y() - ts.height() / 2),
                       botText_);
    }
    if (!official_.isNull()) paintOfficialSeal(p, official_);
    p.setPen(c.onSurfaceVariant);
    p.setFont(timeFont_);
    p.drawStaticText(time_.topLeft(), timeText_);
    if (!edited_.isNull()) KAdaptiveIcon::paint(p, edited_, lineIcon(KLineGlyph::edit), c.onSurfaceVariant, nullptr);
  }
  if (body_) {
    p.setPen(c.onSurface);
    body_->paint(p, bodyRect_.topLeft(), state.selectionStart, state.selectionEnd, theme.selectionColor);
  } else if (hidden_ && !bodyRect_.isNull()) {
    p.setPen(c.onSurfaceVariant);
    p.setFont(bodyFont_);
    p.drawStaticText(bodyRect_.topLeft(), hiddenText_);
  }
  for (const Chip& chip : chips_) {
    QPainterPath path;
    // Moving the outline in by half a pixel keeps the whole 1-wide stroke inside the chip: for a
    // chip from 10 to 60 the path runs from 10.5 to 59.5 and its ink covers 10 to 60.
    path.addRoundedRect(chip.rect.adjusted(0.5, 0.5, -0.5, -0.5), m.chipRadius, m.chipRadius);
    const QColor ink = chip.me ? c.primary : c.onSurfaceVariant;
    p.fillPath(path, withAlpha(ink, 0.10));
    p.setPen(QPen(withAlpha(chip.me ? c.primary : c.outline, 0.40), 1));
    p.drawPath(path);
    p.setPen(chip.me ? c.primary : c.onSurface);
    p.setFont(chipFont_);
    const QSizeF ts = chip.text.size();
    p.drawStaticText(QPointF(chip.rect.left() + m.chipPadding, chip.rect.center().y() - ts.height() / 2), chip.text);
  }
  p.restore();
}

}  // namespace kivora
