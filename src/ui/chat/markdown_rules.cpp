#include "ui/chat/markdown_rules.h"

#include <QRegularExpression>
#include <QUrl>

#include "model/links/message_links.h"

namespace kivora {

QString markdownPlaceholder(int index) { return QChar(0xE000) + QString::number(index) + QChar(0xE001); }

bool isPlaceholderCharacter(QChar c) { return c.unicode() == 0xE000 || c.unicode() == 0xE001; }

namespace {

// A text as the sender typed it, without the placeholder marks.
QString withoutMarks(QString text) {
  for (QChar& c : text)
    if (isPlaceholderCharacter(c)) c = QChar(QChar::ReplacementCharacter);
  return text;
}

// A single line break inside a paragraph is a soft break to the markdown
// parser, which joins the two lines with a space; in a message it is the
// line the sender started with Shift+Return. Two spaces before it make it a
// hard break. At the end of a block (before a blank line, a list item or a
// heading) the parser drops a hard break, so the spaces change nothing
// there. Code blocks keep their own lines: their tokens never come here.
QString withLineBreaks(const QString& text) {
  if (!text.contains(QLatin1Char('\n'))) return text;
  QString out;
  out.reserve(text.size() + 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\n')) {
      if (out.endsWith(QLatin1Char('\r'))) out.chop(1);
      out += QStringLiteral("  \n");
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QString escapeMarkdownDestination(const QString& address) {
  QString out;
  out.reserve(address.size());
  for (const QChar c : address) {
    switch (c.unicode()) {
      case ' ':
        out += QStringLiteral("%20");
        break;
      case '(':
        out += QStringLiteral("%28");
        break;
      case ')':
        out += QStringLiteral("%29");
        break;
      case '<':
        out += QStringLiteral("%3C");
        break;
      case '>':
        out += QStringLiteral("%3E");
        break;
      case '\\':
        out += QStringLiteral("%5C");
        break;
      case '\n':
        out += QStringLiteral("%0A");
        break;
      case '\r':
        out += QStringLiteral("%0D");
        break;
      case '\t':
        out += QStringLiteral("%09");
        break;
      case '"':
        out += QStringLiteral("%22");
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

// A "!" of the message's own text just before a link written here would make
// the link a picture, its name the picture's alternative text: the "!" is
// escaped, unless a backslash of the text already escapes it.
void beforeLink(QString& md) {
  if (!md.endsWith(u'!')) return;
  qsizetype backslashes = 0;
  for (qsizetype i = md.size() - 2; i >= 0 && md[i] == u'\\'; --i) ++backslashes;
  if (backslashes % 2 == 0) md.insert(md.size() - 1, u'\\');
}

}  // namespace

MarkdownText tokensToMarkdown(const QList<RichToken>& tokens, const MarkdownNames& names) {
  static const QRegularExpression emojiShape(QStringLiteral("^<:(\\w+):(\\w+)>$"));
  MarkdownText out;
  QString& md = out.markdown;
  auto name = [&out](const QString& text) {
    out.names << text;
    return markdownPlaceholder(int(out.names.size()) - 1);
  };
  for (const RichToken& token : tokens) {
    const QString& kind = token.kind;
    const QString text = withoutMarks(token.text);
    if (kind == QLatin1String("bold")) {
      md += QStringLiteral("**") + withLineBreaks(text) + QStringLiteral("**");
    } else if (kind == QLatin1String("italic")) {
      md += QLatin1Char('_') + withLineBreaks(text) + QLatin1Char('_');
    } else if (kind == QLatin1String("code")) {
      md += QLatin1Char('`') + text + QLatin1Char('`');
    } else if (kind == QLatin1String("codeblock")) {
      md += QStringLiteral("```") + text + QStringLiteral("```");
    } else if (kind == QLatin1String("spoiler")) {
      if (names.revealSpoilers) {
        md += withLineBreaks(text);
      } else {
        beforeLink(md);
        md += QLatin1Char('[') + name(names.spoilerLabel) + QStringLiteral("](kivora://spoiler)");
      }
    } else if (kind == QLatin1String("mention")) {
      const QString id = token.value.value_or(QString());
      const std::optional<QString> shown = names.memberName ? names.memberName(id) : std::nullopt;
      beforeLink(md);
      md += QStringLiteral("[@") + name(shown.value_or(id)) + QStringLiteral("](kivora://profile/") +
            QString::fromLatin1(QUrl::toPercentEncoding(id)) + QLatin1Char(')');
    } else if (kind == QLatin1String("channel")) {
      const QString id = token.value.value_or(QString());
      const std::optional<QString> shown = names.channelName ? names.channelName(id) : std::nullopt;
      beforeLink(md);
      md += QStringLiteral("[#") + name(shown.value_or(id)) + QStringLiteral("](kivora://channel/") +
            QString::fromLatin1(QUrl::toPercentEncoding(id)) + QLatin1Char(')');
    } else if (kind == QLatin1String("emoji")) {
      const QRegularExpressionMatch m = emojiShape.match(token.text);
      const std::optional<QString> url = m.hasMatch() && names.emojiUrl ? names.emojiUrl(m.captured(2)) : std::nullopt;
      if (url)
        md += QStringLiteral("![") + name(m.captured(1)) + QStringLiteral("](") + escapeMarkdownDestination(*url) +
              QLatin1Char(')');
      else
        md += name(QLatin1Char(':') + (m.hasMatch() ? m.captured(1) : token.text) + QLatin1Char(':'));
    } else {
      md += withLineBreaks(text);
    }
  }
  return out;
}

LinkRoute routeMessageLink(const QString& href, const SiteHosts& hosts) {
  if (href.isEmpty()) return {};
  const QUrl url(href);
  const QString scheme = url.isValid() ? url.scheme().toLower() : QString();
  const QString host = url.isValid() ? url.host().toLower() : QString();
  if (host == QLatin1String("spoiler")) return {LinkAction::revealSpoilers, {}};
  if (scheme == QLatin1String("kivora") && host == QLatin1String("profile")) {
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return {LinkAction::profile, parts.isEmpty() ? QString() : parts.first()};
  }
  if (scheme != QLatin1String("kivora") && !parseMessageLink(href, hosts)) return {LinkAction::external, {}};
  return {LinkAction::inApp, {}};
}

QString linkTooltip(const QString& href, const QString& text) {
  return href.startsWith(QLatin1String("kivora:")) ? text : href;
}

bool markdownImageAllowed(const QString& address, const QSet<QString>& emojiAddresses, const ImageSources& sources) {
  if (address.startsWith(QLatin1String("asset:"))) {
    // Packaged pictures only: no way out of the asset folder.
    const QString path = address.mid(6);
    return !path.isEmpty() && !path.contains(QLatin1String("..")) && !path.contains(QLatin1Char('\\')) &&
           !path.contains(QLatin1Char(':'));
  }
  return emojiAddresses.contains(address) && allowedImageAddress(address, sources).has_value();
}

}  // namespace kivora
