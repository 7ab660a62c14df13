#pragma once
// A chat screen over a signed-in state: a guild with a text channel open
// (or a direct message), messages put into the state as the service would
// deliver them, and the real chat page or conversation shown offscreen.
#include <QTest>

#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/chat_conversation.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {

inline Json chatMessage(const QString& id, const QString& channelId, const QString& authorId, const QDateTime& at,
                        const QString& content, Json extra = Json::object()) {
  Json m = {{"id", id.toStdString()},
            {"channel_id", channelId.toStdString()},
            {"type", "default"},
            {"author", {{"id", authorId.toStdString()}, {"username", ("user" + authorId).toStdString()}}},
            {"content", content.toStdString()},
            {"created_at", at.toUTC().toString(Qt::ISODateWithMs).toStdString()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
  return m;
}

class ChatScreen : public WidgetFixture {
 public:
  // `apiBase`: where the REST client goes, for a test that answers there;
  // `texts`: the built-in text tables loaded, for a test that reads texts.
  explicit ChatScreen(QSize size = QSize(1280, 800), QString apiBase = QString(), bool texts = false)
      : WidgetFixture(options(size, std::move(apiBase), texts)) {
    root.setGuilds({{"Lounge", {{"general", "text"}, {"art", "text"}}}});
    root.openGuildChannel(0, 0);
    deps = std::make_unique<ChatDeps>(chatDeps(*root.state));
  }
  static Options options(QSize size, QString apiBase = QString(), bool texts = false) {
    Options o;
    o.size = size;
    o.state.texts = texts;
    if (!apiBase.isEmpty()) o.state.apiBase = std::move(apiBase);
    return o;
  }
  QString channelId() const { return root.state->navigation().channelId(); }
  // The guild again with an everyone role holding `permissions` (a guild
  // without roles grants nothing), and its first channel open.
  void grantEveryone(const char* permissions) {
    CommunityArea& community = root.state->community();
    Json guild = community.guilds().front().json();
    guild["roles"] = Json::array({Json{{"id", guild["id"]}, {"name", "@everyone"}, {"permissions", permissions}}});
    community.setGuilds({Guild(guild)});
    root.openGuildChannel(0, 0);
    root.state->notifyListeners();
  }
  QDateTime at(int minute) const {
    return QDateTime::fromString(QStringLiteral("2024-05-01T09:00:00Z"), Qt::ISODate).addSecs(qint64(minute) * 60);
  }
  // `n` messages of the open channel, one a minute, authors taking turns.
  QList<Message> many(int n, int from = 0) const {
    QList<Message> out;
    for (int i = from; i < from + n; ++i)
      out << Message(chatMessage(QString::number(100000 + i), channelId(), QString::number(2 + i % 3), at(i * 7),
                                 QStringLiteral("Message number %1 with a few words").arg(i)));
    return out;
  }
  // Hands the messages to the state as its history of the open channel.
  void deliver(QList<Message> messages) {
    MessagesArea& area = root.state->messages();
    area.applyNewestPage(channelId(), std::move(messages));
    area._messageChanged(channelId());
    area.revision().step();
  }
  // A context window of the open channel around `target`.
  void openWindow(const QList<Message>& messages, const QString& target) {
    Json list = Json::array();
    for (const Message& m : messages) list.push_back(m.json());
    MessagesArea& area = root.state->messages();
    area.beginMessageContext(channelId(), target);
    area.showMessageContext(MessageContextWindow(channelId(), Json{{"messages", list}, {"has_before", true}}));
  }
  // Made inside the window, as the page makes it in the program: the view
  // reads the application's context (the image sources among it) when it
  // is made.
  ChatConversation* conversation() {
    if (!conversation_) {
      conversation_ = new ChatConversation(*deps, false, false, window.get());
      show(conversation_);
    }
    return conversation_;
  }
  ChatPage* page() {
    if (!page_) {
      page_ = new ChatPage(*deps, false, window.get());
      show(page_);
    }
    return page_;
  }
  // Lets queued work, frames and the state's clock run.
  void pump(int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
      settle();
      root.clock.flush();
      KivoraContext(window.get()).clock();
    }
  }

  std::unique_ptr<ChatDeps> deps;
  QPointer<ChatConversation> conversation_;
  QPointer<ChatPage> page_;
};

}  // namespace kivora::test
