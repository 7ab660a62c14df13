// Link parsers, QR actions, product addresses and link previews: rows in
// tests/model/cases/links, read with the production site hosts
// ("kivora.app", alternate "www.kivora.app"; house domains "kivora.app" and
// "kivora.com" without "usercontent.kivora.app").
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "model/links/invite_code.h"
#include "model/links/kivora_qr_action.h"
#include "model/links/link_preview_urls.h"
#include "model/links/live_links.h"
#include "model/links/message_links.h"
#include "model/links/profile_links.h"

namespace kivora {
using test::CaseRow;
using test::optionalText;
using test::text;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a kind is added. The "?" is reached only by a value outside the listed ones.
const char* kindName(QrActionKind k) {
  switch (k) {
    case QrActionKind::profile:
      return "profile";
    case QrActionKind::invite:
      return "invite";
    case QrActionKind::webLogin:
      return "webLogin";
    case QrActionKind::login:
      return "login";
    case QrActionKind::friend_:
      return "friend";
  }
  return "?";
}

// Turns a table row into one call, chosen by "fn", and the result into JSON so that one comparison
// serves them all. A parser that returns an empty optional gives null; functions that return text
// give it unchanged, even when empty.
Json runLinkRow(const Json& row) {
  const QString fn = stringAt(row, "fn");
  const QString input = stringAt(row, "input");
  if (fn == QLatin1String("parseMessageLink")) {
    const auto t = parseMessageLink(input);
    // Two texts in braces make a JSON array, not an object, so a row expects ["channel",
    // "message"].
    return t ? Json{text(t->channelId), text(t->messageId)} : Json();
  }
  if (fn == QLatin1String("messageLinkTarget")) {
    const auto t = messageLinkTarget(optionalText(field(row, "channel")), optionalText(field(row, "message")));
    return t ? Json{text(t->channelId), text(t->messageId)} : Json();
  }
  if (fn == QLatin1String("messageLink")) return text(messageLink(stringAt(row, "channel"), stringAt(row, "message")));
  if (fn == QLatin1String("parseLiveLink")) {
    const auto t = parseLiveLink(input);
    return t ? Json{text(t->kind), text(t->target)} : Json();
  }
  if (fn == QLatin1String("livePublicUrl")) return text(livePublicUrl(input));
  if (fn == QLatin1String("clipPublicUrl")) return text(clipPublicUrl(input));
  if (fn == QLatin1String("liveThumbnailUrl")) return text(liveThumbnailUrl(input, whole(field(row, "revision"))));
  if (fn == QLatin1String("parseInviteCode")) return text(parseInviteCode(input));
  if (fn == QLatin1String("profileUsernameFromLink")) {
    const auto name = profileUsernameFromLink(input);
    return name ? text(*name) : Json();
  }
  if (fn == QLatin1String("profileUrl")) return text(profileUrl(input));
  if (fn == QLatin1String("qr")) {
    const auto a = KivoraQrAction::parse(input);
    if (!a) return Json();
    // An array of kind and id, with the key as a third element only when the action has one. Rows
    // for actions without a key must therefore list two elements, not a trailing null.
    Json out = {kindName(a->kind), text(a->id)};
    if (a->key) out.push_back(text(*a->key));
    return out;
  }
  if (fn == QLatin1String("messagePreviewUrls")) {
    // Started as an empty array so that a message without previews gives [] and not null.
    Json out = Json::array();
    for (const QString& u : messagePreviewUrls(input)) out.push_back(text(u));
    return out;
  }
  // Here input is the last argument, after the preview, the filter and the two flags, unlike the
  // calls above that take it alone.
  if (fn == QLatin1String("linkPreviewBlurred")) {
    return linkPreviewBlurred(field(row, "preview"), stringAt(row, "filter"), isTrue(row, "teen"),
                              isTrue(row, "friend"), input);
  }
  if (fn == QLatin1String("houseLinkHost")) return houseLinkHost(input);
  // The helper returns a value, so FAIL can't be used. The recorded failure keeps a misspelt fn
  // from passing in a row that expects null.
  ADD_FAILURE() << "unknown fn " << fn.toStdString();
  return Json();
}

class LinkCase : public testing::TestWithParam<CaseRow> {};

TEST_P(LinkCase, ParsesAsTabled) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "case file is not a JSON list";
  // Needed before row["expect"] below: on a const JSON object, operator[] with a missing key is
  // undefined behaviour.
  ASSERT_TRUE(row.contains("expect"));
  const Json got = runLinkRow(row);
  EXPECT_EQ(got, row["expect"]) << "got " << dumpJson(got);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkCase, testing::ValuesIn(kivora::test::loadCases("model", "links")),
                         kivora::test::rowName);

// Lengths at and around each pattern's bounds, built rather than typed.
struct LengthCase {
  const char* fn;
  const char* prefix;
  // Counts only the characters after the prefix, not the whole link.
  int length;
  bool accepted;
};

// Pairs at a limit and one step beyond it catch an off-by-one in a pattern. Invite codes are taken
// at 100 and refused at 101, and user names at 3 and 32 but not at 2 or 33. A clip id must be
// exactly 32 long and a web-login key exactly 43.
TEST(LinkPatternBounds, AcceptExactlyTheirLengths) {
  const LengthCase cases[] = {
      {"parseInviteCode", "", 100, true},
      {"parseInviteCode", "", 101, false},
      {"parseInviteCode", "https://kivora.app/i/", 100, true},
      {"parseInviteCode", "https://kivora.app/i/", 101, false},
      {"parseLiveLink", "kivora://live/", 32, true},
      {"parseLiveLink", "kivora://live/", 33, false},
      {"parseLiveLink", "https://kivora.app/clip/", 32, true},
      {"parseLiveLink", "https://kivora.app/clip/", 31, false},
      {"parseLiveLink", "https://kivora.app/clip/", 33, false},
      {"profileUsernameFromLink", "kivora://user/", 3, true},
      {"profileUsernameFromLink", "kivora://user/", 2, false},
      {"profileUsernameFromLink", "kivora://user/", 32, true},
      {"profileUsernameFromLink", "kivora://user/", 33, false},
      {"qr", "kivora://web-login/", 43, true},
      {"qr", "kivora://web-login/", 42, false},
      {"qr", "kivora://web-login/", 44, false},
      {"qr", "kivora://invite/", 100, true},
  };
  for (const auto& c : cases) {
    const QString link = QLatin1String(c.prefix) + QString(c.length, u'a');
    const Json got = runLinkRow({{"fn", c.fn}, {"input", link.toStdString()}});
    // A refusal has two shapes: null from the functions that return an optional, and empty text
    // from parseInviteCode. Checking for only one of them would count the other as accepted.
    const bool accepted = !got.is_null() && got != Json("");
    EXPECT_EQ(accepted, c.accepted) << c.fn << " " << c.prefix << " x" << c.length << " -> " << dumpJson(got);
  }
}

}  // namespace

}  // namespace kivora
