// Fuzz target for the records, readers and link parsers: the same bytes are
// read as a JSON object by every record (and its "learning" member as the
// settings' learning progress) and as text by every parser. Any throw out of
// a reader, any crash, and any broken invariant (the rich-text runs must
// give back their input, a learning progress must write and read back to
// itself) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "fuzz_check.h"
#include "model/attachments.h"
#include "model/base64url.h"
#include "model/event_text.h"
#include "model/format_error.h"
#include "model/guild_entry.h"
#include "model/iso_time.h"
#include "model/learning_guidance.h"
#include "model/learning_progress.h"
#include "model/links/invite_code.h"
#include "model/links/kivora_qr_action.h"
#include "model/links/link_preview_urls.h"
#include "model/links/live_links.h"
#include "model/links/message_links.h"
#include "model/links/profile_links.h"
#include "model/permissions.h"
#include "model/records/attachment_sharing_policy.h"
#include "model/records/chat_attention.h"
#include "model/records/dm_text.h"
#include "model/records/guild.h"
#include "model/records/guild_onboarding.h"
#include "model/records/message.h"
#include "model/records/message_ids.h"
#include "model/records/social_invitation.h"
#include "model/rich_text.h"
#include "model/search_query.h"

using namespace kivora;

namespace {

// Results are folded into a sum and stored here. A volatile write must be carried out, so an
// optimiser cannot drop the reader calls as unused.
volatile size_t sink;

// The value may be of any JSON type, since the entry point also passes in the bare members of an
// object, so the readers must cope with numbers, strings, arrays and null. The sum in s has no
// meaning; only a crash, an escaping exception or a failed check counts.
void readRecords(const Json& value) {
  // A fixed instant, 2024-05-01 12:00 UTC, instead of the clock, so that the expiry and poll
  // checks take the same branch each time an input is replayed.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1714564800000, Qt::UTC);
  size_t s = 0;
  const User u(value);
  s += u.name().size() + u.bot() + u.officialBot() + u.admin() + u.teen() + u.needsGuardian() + u.verifiedAdult();
  const Guild g(value);
  s += g.id().size() + g.fanCommunity() + g.verifiedOfficial() + g.mandatoryMembership();
  for (const Channel& c : g.channels()) s += c.name().size() + c.voice() + c.topic().size();
  const Channel c(value, QStringLiteral("1"));
  s += c.name().size() + c.dmSubtitle(field(value, "presence")).size() + c.dmSendCode().has_value() +
       c.recipient().has_value() + c.type().size();
  const Message m(value);
  s += m.id().size() + m.content().size() + m.author().name().size() + m.mentions().size() +
       m.threadRootId().has_value() + m.time().isValid();
  if (const auto t = m.thread()) s += t->lastAuthors.size();
  if (const auto p = m.poll()) s += p->options.size() + p->ended(now) + p->myVotes.size();
  // The earlier message comes out of the same input, so one input can shape both sides of the
  // grouping and of the id comparison below.
  s += m.groupsWith(Message(object(field(value, "previous"))));
  s += compareMessageIds(m, Message(object(field(value, "previous")))) + 1;
  if (const auto a = ChatAttention::fromJson(value)) s += a->announcements.size() + a->next.has_value();
  const SocialInvitation inv(value);
  s += inv.expired(now) + SocialInvitation::validId(inv.id);
  if (const auto o = GuildOnboarding::from(value)) {
    for (const auto& q : o->questions()) s += q.options().size() + q.required();
    s += o->answers().size();
  }
  s += AttachmentSharingPolicy::read(value).has_value() + attachmentIsExpired(value, now);
  // Only this strict reader may refuse with FormatError. The try holds nothing else, so the same
  // exception from another reader still escapes and ends the run.
  try {
    s += AttachmentSharingPolicy::fromJson(value).byteLimit > 0;
  } catch (const FormatError&) {
  }
  const Json& roles = field(value, "roles");
  const QStringList member = ids(field(value, "member"));
  s += Permissions::combine(roles, member) + Permissions::forChannel(roles, member, field(value, "overwrites"));
  s += Permissions::onboardingRoleAllowed(value) + Permissions::accessible(u, value);
  s += static_cast<int>(guildEntry(value, &u)) + guildEntryChannel(g, &u, stringAt(value, "remembered")).has_value();
  s += eventText(stringAt(value, "language"), value).name.size();
  s += whole(value) + ids(value).size() + indices(value).size() + objects(value).size() + string(value).size();
  s += dmPublicText(value).size() + dmUsername(value).size() + parseIsoTime(value).has_value();
  const LearningProgress learning = LearningProgress::fromJson(field(value, "learning"));
  // Compares the first reading with the second, not with the input: fromJson may drop or clamp
  // what it is given, but what it kept must pass through toJson unchanged.
  KIVORA_FUZZ_FAIL_IF(!(LearningProgress::fromJson(learning.toJson()) == learning));
  KIVORA_FUZZ_FAIL_IF(learning.done.size() > LearningProgress::kStepsKept ||
                      learning.skipped.size() > LearningProgress::kStepsKept);
  // The limits must hold whatever numbers the input carries, because steps() and current() are
  // called on this progress just below.
  KIVORA_FUZZ_FAIL_IF(learning.cursor < 0 || learning.cursor > LearningProgress::kLastCursor);
  KIVORA_FUZZ_FAIL_IF(learning.active && learning.profile.isEmpty());
  s += learning.steps().size() + learning.current().id.size() + learningInvitationEligible(field(value, "created_at"));
  sink = s;
}

// Puts back the marks the parser took off, so a bold run with the text "hi" becomes "**hi**"
// again. A kind not named here must carry its whole source in its text; a new kind that strips
// marks needs a case here, or parseText aborts on valid input.
QString rawSpan(const RichToken& t) {
  if (t.kind == QLatin1String("codeblock")) return QStringLiteral("```") + t.text + QStringLiteral("```");
  if (t.kind == QLatin1String("code")) return u'`' + t.text + u'`';
  if (t.kind == QLatin1String("spoiler")) return QStringLiteral("||") + t.text + QStringLiteral("||");
  if (t.kind == QLatin1String("bold")) return QStringLiteral("**") + t.text + QStringLiteral("**");
  if (t.kind == QLatin1String("italic")) return u'_' + t.text + u'_';
  return t.text;
}

void parseText(const QString& text) {
  size_t s = 0;
  s += parseMessageLink(text).has_value() + parseLiveLink(text).has_value() + parseInviteCode(text).size();
  s += profileUsernameFromLink(text).has_value() + KivoraQrAction::parse(text).has_value();
  s += messagePreviewUrls(text).size() + houseLinkHost(text) + executableAttachment(text);
  s += liveThumbnailUrl(text, 7).size() + base64UrlDecode(text).has_value() + parseIsoTime(text).has_value();
  // The fixed id has 20 digits and is above the signed 64-bit maximum of 9223372036854775807, so
  // the comparison is tried beyond that range. No result counts as 0.
  s += compareDecimalIds(text, QStringLiteral("12345678901234567890")).value_or(0) + 1;
  s += linkPreviewBlurred(Json::object(), QStringLiteral("blur_strangers"), true, false, text);
  try {
    s += searchQuery(text, std::nullopt, std::nullopt, QStringLiteral("1")).size();
  } catch (const FormatError&) {
  }
  QString joined;
  for (const RichToken& t : parseRichText(text)) joined += rawSpan(t);
  // For "a **b**", a plain run "a " and a bold run "b" join to the same text. The comparison is
  // with the decoded string, so bytes that were not valid UTF-8 were already replaced and cannot
  // cause a mismatch.
  if (joined != text) std::abort();  // the runs must cover the input exactly
  sink = s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const Json value = parseJson(bytes);
  // Bytes that are not JSON skip the records but still reach parseText below.
  if (!value.is_discarded()) {
    readRecords(value);
    if (value.is_object()) {
      // Each member is also read as a record of its own, so one input can hold several differently
      // shaped records. This goes one level deep, and arrays are only read whole.
      for (auto it = value.begin(); it != value.end(); ++it) readRecords(it.value());
    }
  }
  parseText(QString::fromUtf8(bytes));
  return 0;
}
