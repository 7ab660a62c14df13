// Fuzz target for a message's text on its way to the screen: the rich-text
// runs, their markdown under the open guild's names, the markdown parser
// (GitHub dialect, raw HTML as text) and the body built from it, as the
// conversation builds every message. Any crash, runs that do not give back
// their input, a placeholder left in the shown text, or a link or picture
// that came from a member's name rather than from the message is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "fuzz_check.h"
#include "model/rich_text.h"
#include "ui/chat/markdown_rules.h"
#include "ui/chat/message_markdown.h"

using namespace kivora;

namespace {

// Names that would open a link, show a picture or break the text around them
// if they ever passed the markdown parser.
const QString kHostileName = QStringLiteral("**[n](https://name.invalid/x)** ![p](https://name.invalid/p) <b>`|`");

QString rawSpan(const RichToken& t) {
  if (t.kind == QLatin1String("codeblock")) return QStringLiteral("```") + t.text + QStringLiteral("```");
  if (t.kind == QLatin1String("code")) return u'`' + t.text + u'`';
  if (t.kind == QLatin1String("spoiler")) return QStringLiteral("||") + t.text + QStringLiteral("||");
  if (t.kind == QLatin1String("bold")) return QStringLiteral("**") + t.text + QStringLiteral("**");
  if (t.kind == QLatin1String("italic")) return u'_' + t.text + u'_';
  return t.text;
}

void ensureApplication() {
  static int argc = 1;
  static char name[] = "markdown_fuzz";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ensureApplication();
  if (size < 1) return 0;
  const bool reveal = data[0] & 1;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

  QString joined;
  for (const RichToken& t : parseRichText(text)) joined += rawSpan(t);
  KIVORA_FUZZ_FAIL_IF(joined != text);

  MarkdownSources sources;
  sources.names.memberName = [](const QString&) { return std::optional<QString>(kHostileName); };
  sources.names.channelName = [](const QString&) { return std::optional<QString>(kHostileName); };
  sources.names.emojiUrl = [](const QString& id) {
    return std::optional<QString>(QStringLiteral("https://cdn.invalid/emojis/") + id + QStringLiteral(".png"));
  };
  sources.names.spoilerLabel = QStringLiteral("Spoiler");
  sources.imageAllowed = [](const QString& address) { return address.startsWith(QLatin1String("asset:")); };
  sources.picture = [](const QString&) { return QImage(); };
  // The caches key on the text, so each input is parsed anew or found as it
  // was parsed before, as when a message is shown again.
  const MessageBody body(QStringLiteral("1"), QString(), text, reveal, sources, MarkdownStyle());

  const QString shown = body.plainText();
  const bool placeholderLeft = std::any_of(shown.begin(), shown.end(), [](QChar c) { return isPlaceholderCharacter(c); });
  if (placeholderLeft) {
    std::fprintf(stderr, "markdown: %s\nshown: %s\n",
                 qPrintable(messageMarkdown(QStringLiteral("1"), QString(), text, sources.names).markdown),
                 qPrintable(shown));
  }
  KIVORA_FUZZ_FAIL_IF(placeholderLeft);
  const bool textNamesHost = text.contains(QLatin1String("name.invalid"), Qt::CaseInsensitive);
  for (QTextBlock b = body.document().begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (textNamesHost) continue;
      KIVORA_FUZZ_FAIL_IF(format.anchorHref().contains(QLatin1String("name.invalid"), Qt::CaseInsensitive));
      KIVORA_FUZZ_FAIL_IF(format.isImageFormat() &&
          format.toImageFormat().name().contains(QLatin1String("name.invalid"), Qt::CaseInsensitive));
    }
  }
  for (const QString& picture : body.pictures()) {
    KIVORA_FUZZ_FAIL_IF(!picture.startsWith(QLatin1String("asset:")));
  }
  return 0;
}
