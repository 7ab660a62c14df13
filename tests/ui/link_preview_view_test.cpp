// Link cards and attachments in the conversation, over a state whose REST
// client talks to a loopback server: previews come for at most three
// addresses in the order of the text, each row grows once its previews
// arrive, an image from anywhere but the service's proxy is dropped, a
// blocked author's message shows its service embeds but no previews,
// streamer mode asks for none, a teen sees a foreign site's card blurred,
// and a blurred card image reveals on the first tap and opens the link on
// the second.
#include <gtest/gtest.h>

#include <QTest>
#include <QUrlQuery>

#include "data/loopback_server.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/history_items.h"
#include "ui/chat/link_embed.h"
#include "ui/chat/link_preview_cards.h"
#include "ui/chat/sensitive_picture.h"
#include "ui/design/k_motion.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Each test builds its own ChatScreen on the loopback server, posts a message and waits. The
// screen is local to the test, so it is gone before the server and the recorded data are
// destroyed.
class LinkPreviewHistory : public testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    server.onRequest([this](const LoopbackRequest& r, std::shared_ptr<LoopbackExchange> ex) {
      // The comparison is exact, so a request for a card's picture under /link-preview/image is no
      // lookup: it gets the 404 below and does not appear in asked. The tests look at whether an
      // image widget exists, not at its pixels.
      if (r.path() != "/api/v1/link-preview") {
        // The channel's history is what the test delivered: a load of the
        // newest page keeps it.
        if (r.path().endsWith("/messages"))
          ex->respond(200, QByteArray::fromStdString(history.dump()));
        else
          ex->respond(404, R"({"code":"not_found","message":"no"})");
        return;
      }
      // Decoded fully, so that asked holds plain addresses that can be compared with those in the
      // message text.
      const QString url =
          QUrlQuery(QString::fromUtf8(r.query())).queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
      asked << url;
      Json preview = {{"url", url.toStdString()},
                      {"title", ("Title of " + url).toStdString()},
                      {"description", "A page"},
                      {"domain", QUrl(url).host().toStdString()}};
      // The requested address picks the answer. One with "proxied" in it gets an image below the
      // service's own API address, one with "foreign-image" gets an image on another host, and
      // others get a card without an image.
      if (url.contains(QLatin1String("proxied")))
        preview["image_url"] = (server.apiBase() + QStringLiteral("/link-preview/image?u=1")).toStdString();
      if (url.contains(QLatin1String("foreign-image"))) preview["image_url"] = "https://images.example/p.png";
      ex->respond(200, QByteArray::fromStdString(preview.dump()));
    });
  }
  void TearDown() override { KMotion::setUserReduceMotion(false); }

  // Lets the loopback answers and the rebuilds run.
  void wait(ChatScreen& s, int rounds = 40) {
    // The default is 40 rounds of 5 ms, so at least 200 ms. The time is fixed and not tied to a
    // condition because some tests expect that no request comes at all.
    for (int i = 0; i < rounds; ++i) {
      QTest::qWait(5);
      s.pump(1);
    }
  }
  // Looks the row up by message id on each call. Rows are built again when previews arrive, so a
  // pointer taken before the wait must not be used after it.
  MessageRow* row(ChatScreen& s, const QString& id) {
    ChatConversation* c = s.conversation();
    return c->messageRow(c->rowOfMessage(id));
  }
  // Returns the first part of the wanted type, or null when the row is missing or has none. A part
  // that has been deleted reads as null through its QPointer, and the cast passes over it.
  template <typename T>
  T* part(MessageRow* r) {
    if (!r) return nullptr;
    for (const QPointer<QWidget>& w : r->parts())
      if (auto* t = qobject_cast<T*>(w.data())) return t;
    return nullptr;
  }

  // Delivers one message as the service would, and keeps it as the
  // channel's history the service answers with.
  void post(ChatScreen& s, Json message) {
    // The copy for the history must be made first, because the next line moves the message away.
    history.push_back(message);
    s.deliver({Message(std::move(message))});
  }

  LoopbackServer server;
  QStringList asked;
  // Starts as an array, so that it is sent as [] and not as null while nothing has been posted.
  Json history = Json::array();
};

TEST_F(LinkPreviewHistory, AtMostThreeAddressesInTheOrderOfTheText) {
  ChatScreen s(QSize(1280, 800), server.apiBase());
  // Four addresses, one more than the limit: d.example/4 must be neither asked for nor drawn.
  post(s, chatMessage(QStringLiteral("500"), s.channelId(), QStringLiteral("2"), s.at(1),
                      QStringLiteral("see https://a.example/1 and https://b.example/2 then "
                                     "https://c.example/3 https://d.example/4")));
  s.conversation();
  wait(s);
  // The lookups run side by side; the cards keep the order of the text.
  QStringList sorted = asked;
  sorted.sort();
  EXPECT_EQ(sorted, (QStringList{QStringLiteral("https://a.example/1"), QStringLiteral("https://b.example/2"),
                                 QStringLiteral("https://c.example/3")}));
  auto* cards = part<LinkEmbedList>(row(s, QStringLiteral("500")));
  ASSERT_TRUE(cards) << "the row was built again with its cards";
  // Asserted and not just expected, because the lines below index into the list up to 2.
  ASSERT_EQ(cards->cards().size(), 3u);
  EXPECT_EQ(stringAt(cards->cards()[0]->embed(), "url"), QStringLiteral("https://a.example/1"));
  EXPECT_EQ(stringAt(cards->cards()[2]->embed(), "url"), QStringLiteral("https://c.example/3"));
  EXPECT_GT(cards->height(), 0);
}

TEST_F(LinkPreviewHistory, AnImageOnlyFromTheServicesProxy) {
  ChatScreen s(QSize(1280, 800), server.apiBase());
  post(s, chatMessage(QStringLiteral("501"), s.channelId(), QStringLiteral("2"), s.at(1),
                      QStringLiteral("https://proxied.example/ and https://foreign-image.example/")));
  s.conversation();
  wait(s);
  auto* cards = part<LinkEmbedList>(row(s, QStringLiteral("501")));
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->cards().size(), 2u);
  ASSERT_TRUE(cards->cards()[0]->image()) << "the proxy's image shows";
  // The same address comes out blurred for the teen further down; the account here has no such age
  // group.
  EXPECT_FALSE(cards->cards()[0]->blurred());
  EXPECT_FALSE(cards->cards()[1]->image()) << "any other host's image is dropped, the card stays";
}

TEST_F(LinkPreviewHistory, ABlockedAuthorKeepsItsEmbedsButGetsNoPreviews) {
  ChatScreen s(QSize(1280, 800), server.apiBase());
  // The blocked user 2 is the author of the message posted below. The relationship is set first,
  // so that it already holds when the message arrives.
  s.root.state->community().setRelationships({Json{{"type", "blocked"}, {"user", {{"id", "2"}}}}});
  const Json embeds = Json::array({Json{{"url", "https://embed.example/x"}, {"title", "Embedded"}},
                                   Json{{"url", "javascript:alert(1)"}, {"title", "Never"}}});
  post(s, chatMessage(QStringLiteral("502"), s.channelId(), QStringLiteral("2"), s.at(1),
                      QStringLiteral("https://a.example/1"), {{"embeds", embeds}}));
  s.conversation();
  wait(s);
  // The text does hold a web address, so an empty list shows that the lookup itself was left out
  // and not merely its card.
  EXPECT_TRUE(asked.isEmpty());
  auto* r = row(s, QStringLiteral("502"));
  ASSERT_TRUE(r);
  // Previews would stand in a second LinkEmbedList beside the one for the embeds. part() stops at
  // the first, so the lists are counted by hand.
  int lists = 0;
  for (const QPointer<QWidget>& w : r->parts())
    if (auto* l = qobject_cast<LinkEmbedList*>(w.data())) {
      ++lists;
      ASSERT_EQ(l->cards().size(), 1u) << "a card that is no web address draws nothing";
      EXPECT_EQ(stringAt(l->cards()[0]->embed(), "title"), QStringLiteral("Embedded"));
    }
  EXPECT_EQ(lists, 1) << "the service's embeds only";
}

TEST_F(LinkPreviewHistory, StreamerModeAsksForNoPreviews) {
  ChatScreen s(QSize(1280, 800), server.apiBase());
  // The settings are read, changed in one key and written back whole, so the others keep their
  // values.
  Json settings = s.root.state->desktop().settings();
  settings["streamer_mode"] = true;
  s.root.state->desktop().setSettings(settings);
  post(s, chatMessage(QStringLiteral("503"), s.channelId(), QStringLiteral("2"), s.at(1),
                      QStringLiteral("https://a.example/1")));
  s.conversation();
  wait(s);
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(part<LinkEmbedList>(row(s, QStringLiteral("503"))));
}

TEST_F(LinkPreviewHistory, ATeenSeesAForeignSitesCardBlurredUntilTapped) {
  ChatScreen s(QSize(1280, 800), server.apiBase());
  s.root.signInLocally(QStringLiteral("1"), Json{{"username", "me"}, {"age_group", "teen"}});
  // The channel is opened under the teen's account before the message is made, since the message
  // takes its channel from s.channelId().
  s.root.openGuildChannel(0, 0);
  // The proxied address is needed here because the cover lies on the card's image, and a card
  // without one would have nothing to cover.
  post(s, chatMessage(QStringLiteral("504"), s.channelId(), QStringLiteral("2"), s.at(1),
                      QStringLiteral("https://proxied.example/")));
  s.conversation();
  wait(s);
  auto* cards = part<LinkEmbedList>(row(s, QStringLiteral("504")));
  ASSERT_TRUE(cards);
  ASSERT_EQ(cards->cards().size(), 1u);
  LinkEmbed* card = cards->cards()[0];
  EXPECT_TRUE(card->blurred()) << "a teen, a stranger and a site that is not the product's";
  ASSERT_TRUE(card->image());
  EXPECT_TRUE(card->image()->covered());
}

// Tests a single card and its layout directly in a window, without a conversation or a server
// behind it.
class LinkPreviewCard : public KitTest {};

TEST_F(LinkPreviewCard, TheBlurredCoverRevealsThenTheCardOpens) {
  // Must match the start of the image_url below, so that the picture counts as coming from the
  // service's proxy. Nothing is loaded from it in this test.
  state.sources.apiBase = QUrl(QStringLiteral("http://127.0.0.1:9/api/v1"));
  QStringList opened;
  const Json embed = {{"url", "https://e.example/a"},
                      {"title", "A"},
                      {"image_url", "http://127.0.0.1:9/api/v1/link-preview/image?u=1"}};
  auto* card = new LinkEmbed(
      embed, true, QStringLiteral("sensitive"), [&opened](QString url) { opened << url; }, window.get());
  // The card's height depends on its width, so it is asked for at the same 432 pixels the card is
  // given.
  card->setGeometry(0, 0, 432, card->heightForWidth(432));
  card->show();
  settle();
  ASSERT_TRUE(card->image());
  ASSERT_TRUE(card->image()->covered());
  QTest::mouseClick(card->image(), Qt::LeftButton);
  EXPECT_FALSE(card->image()->covered());
  EXPECT_TRUE(opened.isEmpty()) << "the first tap only reveals";
  // The same click on the same widget now has another effect: with the cover gone, the image no
  // longer keeps the tap to itself.
  QTest::mouseClick(card->image(), Qt::LeftButton);
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://e.example/a")}) << "the second reaches the card";
  // The point lies near the card's top left corner, outside the image, and opens the link
  // directly. Together with the tap on the image that makes 2.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(opened.size(), 2);
}

TEST_F(LinkPreviewCard, ACardWithoutTitleShowsItsHostAndGrowsWithItsParts) {
  const KivoraTheme& theme = KivoraTheme::of(window.get());
  const LinkEmbedLayout bare(Json{{"url", "https://host.example/x"}}, 432, theme);
  EXPECT_EQ(bare.title, QStringLiteral("host.example"));
  // The host stands in for the title only. Without a domain or provider there is no source line,
  // and its rectangle stays null.
  EXPECT_TRUE(bare.sourceRect.isNull());
  const LinkEmbedLayout full(Json{{"url", "https://host.example/x"},
                                  {"domain", "host.example"},
                                  {"site_name", "Host"},
                                  {"description", "Words"},
                                  {"image_url", "x"}},
                             432, theme);
  // The full card gains text lines as well as the image, so it must be taller than the bare one by
  // more than the image height alone.
  EXPECT_GT(full.height, bare.height + kLinkEmbedMetrics.imageHeight);
  EXPECT_EQ(full.imageRect.height(), kLinkEmbedMetrics.imageHeight);
  // Given 900 pixels, the card still stops at its maximum width.
  EXPECT_LE(LinkEmbedLayout(Json{{"url", "https://h.example"}}, 900, theme).width, kLinkEmbedMetrics.maxWidth);
}

TEST_F(LinkPreviewHistory, AttachmentsStandUnderTheirMessage) {
  ChatScreen s(QSize(1280, 800), server.apiBase());
  // The third file is a PNG like the first, so only its moderation value can keep it out. The
  // first brings its size, 200 by 100, which lets the list be laid out before any picture has
  // arrived.
  const Json attachments = Json::array(
      {Json{{"id", "1"}, {"url", "/api/v1/files/1"}, {"content_type", "image/png"}, {"width", 200}, {"height", 100}},
       Json{{"id", "2"}, {"url", "/api/v1/files/2"}, {"content_type", "application/zip"}, {"filename", "a.zip"}},
       Json{{"id", "3"}, {"url", "/api/v1/files/3"}, {"content_type", "image/png"}, {"moderation", "rejected"}}});
  post(s, chatMessage(QStringLiteral("505"), s.channelId(), QStringLiteral("2"), s.at(1), QStringLiteral("files"),
                      {{"attachments", attachments}}));
  s.conversation();
  wait(s, 4);
  auto* list = part<AttachmentList>(row(s, QStringLiteral("505")));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->views().size(), 2u) << "a rejected file is not drawn";
  EXPECT_EQ(list->views()[0]->form(), AttachmentForm::image);
  EXPECT_EQ(list->views()[1]->form(), AttachmentForm::file);
  // The image counts with its own 100 pixels, then come one gap and one file chip. The rejected
  // file adds neither a height nor a second gap.
  EXPECT_EQ(list->height(), 100 + int(kAttachmentMetrics.gap) + int(kAttachmentMetrics.chipHeight));
}

}  // namespace
}  // namespace kivora::test
