#include "ui/chat/message_markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTextLayout>

#include "ui/design/framed_shape.h"

namespace kivora {

ParseCache<QList<RichToken>>& richTokenCache() {
  static ParseCache<QList<RichToken>> cache;
  return cache;
}

ParseCache<QTextDocumentFragment>& markdownNodeCache() {
  static ParseCache<QTextDocumentFragment> cache;
  return cache;
}

QVariant MessageDocument::loadResource(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource) return QVariant();
  const auto it = pictures_.constFind(name.toString());
  if (it == pictures_.cend()) return QVariant();
  return *it;
}

MarkdownText messageMarkdown(const QString& messageId, const QString& editedAt, const QString& text,
                             const MarkdownNames& names) {
  const QList<RichToken>& tokens =
      richTokenCache().read(ParseKey{messageId, editedAt, text}, [&text] { return parseRichText(text); });
  return tokensToMarkdown(tokens, names);
}

namespace {

// A stretch of text and the format it has, or is to get.
struct StyledRun {
  int position;
  int length;
  QTextCharFormat format;
};

// The fragments of a block as they stand. A new format merges a fragment
// with an equal neighbour and frees it, so nothing may change the text's
// formats while a block's fragments are being walked: take them first.
QList<StyledRun> styledRuns(const QTextBlock& block) {
  QList<StyledRun> runs;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    runs << StyledRun{f.position(), f.length(), f.charFormat()};
  }
  return runs;
}

QList<StyledRun> styledRuns(const QTextDocument& document) {
  QList<StyledRun> runs;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) runs << styledRuns(b);
  return runs;
}

// A format changes no position, so the runs stay where they were taken.
void restyle(QTextDocument& document, const QList<StyledRun>& runs) {
  for (const StyledRun& run : runs) {
    QTextCursor c(&document);
    c.setPosition(run.position);
    c.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
    c.setCharFormat(run.format);
  }
}

QTextDocumentFragment parseMarkdown(const QString& markdown) {
  MessageDocument parsed;
  parsed.setMarkdown(
      markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
  return QTextDocumentFragment(&parsed);
}

}  // namespace

MessageBody::MessageBody(const QString& messageId, const QString& editedAt, const QString& text, bool revealSpoilers,
                         const MarkdownSources& sources, const MarkdownStyle& style)
    : document_(std::make_unique<MessageDocument>()) {
  MarkdownNames names = sources.names;
  names.revealSpoilers = revealSpoilers;
  const MarkdownText md = messageMarkdown(messageId, editedAt, text, names);
  const QTextDocumentFragment& nodes = markdownNodeCache().read(ParseKey{messageId, editedAt, md.markdown},
                                                                [&md] { return parseMarkdown(md.markdown); });
  document_->setDocumentMargin(0);
  document_->setDefaultFont(style.body);
  document_->setUndoRedoEnabled(false);
  QTextCursor(document_.get()).insertFragment(nodes);
  fillNames(md.names);
  placePictures(sources, style);
  applyStyle(style);
}

void MessageBody::fillNames(const QStringList& names) {
  if (names.isEmpty()) return;
  // From the end, so earlier positions stay valid while texts change length.
  for (int i = int(names.size()) - 1; i >= 0; --i) {
    const QString mark = markdownPlaceholder(i);
    QTextCursor found = document_->find(mark);
    while (!found.isNull()) {
      const QTextCharFormat format = found.charFormat();
      found.insertText(names[i], format);
      found = document_->find(mark, found);
    }
    // A placeholder kept in a picture's alternative text, alone or among
    // other words: a refused picture shows that text, a shown one has it as
    // its tool tip.
    QList<StyledRun> pictures;
    for (const StyledRun& run : styledRuns(*document_)) {
      if (!run.format.isImageFormat()) continue;
      QTextImageFormat image = run.format.toImageFormat();
      QString alternative = image.property(QTextFormat::ImageAltText).toString();
      if (!alternative.contains(mark)) continue;
      image.setProperty(QTextFormat::ImageAltText, alternative.replace(mark, names[i]));
      pictures << StyledRun{run.position, run.length, image};
    }
    restyle(*document_, pictures);
  }
}

void MessageBody::placePictures(const MarkdownSources& sources, const MarkdownStyle& style) {
  QList<StyledRun> images;
  for (const StyledRun& run : styledRuns(*document_))
    if (run.format.isImageFormat()) images << run;
  // From the end: a picture refused becomes its alternative text, which
  // moves what follows it.
  for (qsizetype i = images.size() - 1; i >= 0; --i) {
    const QTextImageFormat format = images[i].format.toImageFormat();
    const QString address = format.name();
    QTextCursor c(document_.get());
    c.setPosition(images[i].position);
    c.setPosition(images[i].position + images[i].length, QTextCursor::KeepAnchor);
    const bool allowed = sources.imageAllowed && sources.imageAllowed(address);
    if (!allowed) {
      // Not a picture this conversation may load: its alternative text.
      c.insertText(format.property(QTextFormat::ImageAltText).toString(), QTextCharFormat());
      continue;
    }
    QImage picture = sources.picture ? sources.picture(address) : QImage();
    if (picture.isNull()) {
      picture = QImage(QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
      picture.fill(Qt::transparent);
    }
    document_->setPicture(address, picture);
    QTextImageFormat sized = format;
    sized.setWidth(style.emojiSize);
    sized.setHeight(style.emojiSize);
    sized.setToolTip(format.property(QTextFormat::ImageAltText).toString());
    c.setCharFormat(sized);
    if (!pictures_.contains(address)) pictures_ << address;
  }
}

void MessageBody::applyStyle(const MarkdownStyle& style) {
  codeBlockFill_ = style.codeBlockFill;
  codeBlockBorder_ = style.codeBlockBorder;
  codeBlockRadius_ = style.codeBlockRadius;
  QList<StyledRun> restyled;
  for (QTextBlock b = document_->begin(); b.isValid(); b = b.next()) {
    QTextCursor bc(b);
    QTextBlockFormat bf = b.blockFormat();
    bf.setLineHeight(style.lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    const bool codeBlock =
        bf.hasProperty(QTextFormat::BlockCodeFence) || bf.hasProperty(QTextFormat::BlockCodeLanguage);
    if (codeBlock) {
      bf.setLeftMargin(8);
      bf.setRightMargin(8);
      bf.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
      // One fence is one box, however many lines it holds.
      if (!codeBlocks_.isEmpty() && codeBlocks_.last().second == b.position())
        codeBlocks_.last().second = b.position() + b.length();
      else
        codeBlocks_ << qMakePair(b.position(), b.position() + b.length());
    }
    bc.setBlockFormat(bf);
    for (const StyledRun& run : styledRuns(b)) {
      QTextCharFormat cf = run.format;
      if (cf.isImageFormat()) continue;
      bool changed = false;
      // The parser reads "_text_" as underline; in a message it is emphasis.
      if (cf.fontUnderline() && !cf.isAnchor()) {
        cf.setFontUnderline(false);
        cf.setFontItalic(true);
        changed = true;
      }
      if (cf.isAnchor()) {
        cf.setForeground(style.link);
        cf.setFontWeight(600);
        cf.setFontUnderline(false);
        changed = true;
      }
      if (cf.fontFixedPitch() || codeBlock) {
        cf.setFontFamilies({style.code.family(), QStringLiteral("monospace")});
        cf.setFontPointSize(style.code.pointSizeF() > 0 ? style.code.pointSizeF() : cf.fontPointSize());
        if (style.code.pixelSize() > 0) cf.setProperty(QTextFormat::FontPixelSize, style.code.pixelSize());
        if (!codeBlock) cf.setBackground(style.codeBackground);
        changed = true;
      }
      if (changed) restyled << StyledRun{run.position, run.length, cf};
    }
  }
  restyle(*document_, restyled);
}

void MessageBody::setWidth(double width) {
  if (!qFuzzyCompare(document_->textWidth(), width)) document_->setTextWidth(width);
}

double MessageBody::height() const { return document_->size().height(); }

void MessageBody::paint(QPainter& painter, QPointF origin, int selectionStart, int selectionEnd,
                        const QColor& selection) const {
  // The text takes the caller's pen; read it before the code-block borders
  // set their own.
  const QColor text = painter.pen().color();
  painter.save();
  painter.translate(origin);
  if (!codeBlocks_.isEmpty()) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The boxes move only with the width: found once per width, not on
    // every frame of a scroll.
    if (codeBoxesWidth_ != document_->textWidth()) {
      codeBoxesWidth_ = document_->textWidth();
      codeBoxes_.clear();
      QAbstractTextDocumentLayout* layout = document_->documentLayout();
      for (const auto& [from, to] : codeBlocks_) {
        QRectF box;
        for (QTextBlock b = document_->findBlock(from); b.isValid() && b.position() < to; b = b.next())
          box = box.united(layout->blockBoundingRect(b));
        if (!box.isEmpty()) codeBoxes_.push_back(box);
      }
    }
    for (const QRectF& box : codeBoxes_)
      paintFramedRoundedRect(painter, box, codeBlockRadius_, codeBlockFill_, codeBlockBorder_);
  }
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, text);
  if (selectionEnd > selectionStart) {
    QAbstractTextDocumentLayout::Selection s;
    QTextCursor c(const_cast<MessageDocument*>(document_.get()));
    c.setPosition(std::clamp(selectionStart, 0, length()));
    c.setPosition(std::clamp(selectionEnd, 0, length()), QTextCursor::KeepAnchor);
    s.cursor = c;
    s.format.setBackground(selection);
    context.selections << s;
  }
  if (!glyphsKept_) {
    // A line keeps its shaped glyphs once painted: the row is painted on
    // every frame while it shows, and shaping the text again each time
    // costs more than the rest of the paint.
    glyphsKept_ = true;
    for (QTextBlock b = document_->begin(); b.isValid(); b = b.next())
      if (QTextLayout* layout = b.layout()) layout->setCacheEnabled(true);
  }
  document_->documentLayout()->draw(&painter, context);
  painter.restore();
}

QString MessageBody::anchorAt(QPointF local) const { return document_->documentLayout()->anchorAt(local); }

QString MessageBody::anchorTextAt(QPointF local) const {
  const int at = document_->documentLayout()->hitTest(local, Qt::ExactHit);
  if (at < 0) return QString();
  QTextCursor c(const_cast<MessageDocument*>(document_.get()));
  c.setPosition(at);
  const QTextBlock block = c.block();
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (at >= f.position() && at < f.position() + f.length() && f.charFormat().isAnchor()) {
      // The whole link: the neighbouring fragments with the same address.
      const QString href = f.charFormat().anchorHref();
      QString text;
      for (auto jt = block.begin(); !jt.atEnd(); ++jt)
        if (jt.fragment().charFormat().anchorHref() == href) text += jt.fragment().text();
      return text;
    }
  }
  return QString();
}

int MessageBody::cursorAt(QPointF local) const {
  const int at = document_->documentLayout()->hitTest(local, Qt::FuzzyHit);
  return at < 0 ? (local.y() < 0 ? 0 : length()) : at;
}

int MessageBody::length() const { return std::max(0, document_->characterCount() - 1); }

QString MessageBody::plainText() const { return document_->toPlainText(); }

QString MessageBody::textBetween(int from, int to) const {
  QTextCursor c(const_cast<MessageDocument*>(document_.get()));
  c.setPosition(std::clamp(from, 0, length()));
  c.setPosition(std::clamp(to, 0, length()), QTextCursor::KeepAnchor);
  QString text = c.selectedText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return text;
}

}  // namespace kivora
