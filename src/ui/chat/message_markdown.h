#pragma once
// The rendered text of a message: its rich tokens written out as markdown,
// parsed with the GitHub dialect and raw HTML kept as text, then given the
// names its placeholders stand for and the conversation's style. Two
// process-wide caches of 512 entries keep the token lists and the parsed
// documents by (message id, "edited_at", text), so scrolling back over a
// message never parses it again.
//
// A body loads nothing by itself: its pictures are packaged assets or the
// open guild's custom emoji, handed over by the view that shows it; every
// other picture is replaced by its alternative text, and no address (a
// file, a device, the network) is ever read while the text is laid out.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <functional>
#include <memory>
#include <vector>

#include "model/rich_text.h"
#include "ui/chat/markdown_rules.h"
#include "ui/chat/parse_cache.h"

class QPainter;

namespace kivora {

ParseCache<QList<RichToken>>& richTokenCache();
ParseCache<QTextDocumentFragment>& markdownNodeCache();

struct MarkdownStyle {
  QFont body;
  QFont code;
  double lineHeight = 1.45;
  double emojiSize = 26;
  QColor text;
  QColor link;
  QColor codeBackground;
  QColor codeBlockFill;
  QColor codeBlockBorder;
  double codeBlockRadius = 5;
};

// What the open guild lends a message's text: names, and the pictures the
// body may show.
struct MarkdownSources {
  MarkdownNames names;
  // The custom emoji addresses of the open guild that pass the image host
  // rule; with the packaged "asset:" pictures, the only pictures shown.
  std::function<bool(const QString& address)> imageAllowed;
  // The picture of an allowed address; a null image while it loads.
  std::function<QImage(const QString& address)> picture;
};

// The document a body lays out; it answers resource requests only from
// the pictures it was given and never falls back to reading an address.
class MessageDocument : public QTextDocument {
  Q_OBJECT
 public:
  using QTextDocument::QTextDocument;
  void setPicture(const QString& address, const QImage& image) { pictures_.insert(address, image); }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  QHash<QString, QImage> pictures_;
};

class MessageBody {
 public:
  // Parses (through the caches) and styles the text of one message.
  MessageBody(const QString& messageId, const QString& editedAt, const QString& text, bool revealSpoilers,
              const MarkdownSources& sources, const MarkdownStyle& style);

  void setWidth(double width);
  double height() const;
  QTextDocument& document() { return *document_; }
  const QTextDocument& document() const { return *document_; }

  // Paints at `origin` with the characters [selectionStart, selectionEnd)
  // highlighted (none when equal).
  void paint(QPainter& painter, QPointF origin, int selectionStart = 0, int selectionEnd = 0,
             const QColor& selection = QColor()) const;

  // The link under a point relative to the body's top left; empty for none.
  QString anchorAt(QPointF local) const;
  // The text of the link under the point.
  QString anchorTextAt(QPointF local) const;
  // The character position nearest a point (selection).
  int cursorAt(QPointF local) const;
  int length() const;
  QString plainText() const;
  // The plain text of [from, to).
  QString textBetween(int from, int to) const;
  // The picture addresses the body shows.
  const QStringList& pictures() const { return pictures_; }

 private:
  void applyStyle(const MarkdownStyle& style);
  void fillNames(const QStringList& names);
  void placePictures(const MarkdownSources& sources, const MarkdownStyle& style);

  std::unique_ptr<MessageDocument> document_;
  QStringList pictures_;
  QList<QPair<int, int>> codeBlocks_;
  mutable std::vector<QRectF> codeBoxes_;
  mutable double codeBoxesWidth_ = -1;
  mutable bool glyphsKept_ = false;
  QColor codeBlockFill_;
  QColor codeBlockBorder_;
  double codeBlockRadius_ = 5;
};

// The markdown of a text under the given names (no parsing beyond the
// token cache).
MarkdownText messageMarkdown(const QString& messageId, const QString& editedAt, const QString& text,
                             const MarkdownNames& names);

}  // namespace kivora
