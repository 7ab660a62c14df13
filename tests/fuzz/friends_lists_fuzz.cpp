// Fuzz target for the friends screens' reading of the service's records: the
// bytes are read as JSON holding "relationships" (as the gateway delivers
// them), "presences" (kept by user id, as the contacts keep them), a
// search text and a friend-request answer's "message"; every tab's rows, the
// playing friends, each row's second line, glyph and actions, and the group
// chooser's ticks are worked out from them. Any throw, crash, a row that is
// not an index of the list or is listed twice, or a choice past the group
// limit is a finding.
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include "fuzz_check.h"
#include "model/json.h"
#include "ui/friends/friends_rules.h"

using namespace kivora;

namespace {

volatile size_t sink;

QString texts(const QString& key) { return key; }

void checkRows(const std::vector<int>& rows, size_t count) {
  std::set<int> seen;
  for (int row : rows) {
    KIVORA_FUZZ_FAIL_IF(row < 0 || size_t(row) >= count);
    KIVORA_FUZZ_FAIL_IF(!seen.insert(row).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const Json value = parseJson(bytes);
  if (value.is_discarded()) {
    const QString text = QString::fromUtf8(bytes);
    sink = emailIdentifier(text) + friendRequestToast(text).size() + friendRequestKeepsField(text);
    return 0;
  }
  const std::vector<Json> relationships = objects(field(value, "relationships"));
  QHash<QString, Json> presences;
  for (const Json& presence : objects(field(value, "presences")))
    presences.insert(stringAt(presence, "user_id"), presence);
  const QString search = stringAt(value, "search");

  for (const char* tab : {"online", "all", "pending", "blocked", "addFriend"}) {
    const std::vector<int> rows = friendRows(relationships, presences, QString::fromLatin1(tab), search);
    checkRows(rows, relationships.size());
    for (int row : rows) {
      const Json& relationship = relationships[size_t(row)];
      const Json& user = field(relationship, "user");
      const QString type = stringAt(relationship, "type");
      const Json presence = presences.value(stringAt(user, "id"), Json::object());
      sink = friendSubtitle(type, presence, user, texts).size() + friendRowActions(type).size();
      const QString glyph = friendLineGlyph(presence);
      KIVORA_FUZZ_FAIL_IF(!glyph.isEmpty() && glyph != QLatin1String("activity") && glyph != QLatin1String("mobile") &&
                          glyph != QLatin1String("desktop"));
    }
  }
  for (bool phone : {true, false}) checkRows(playingFriends(relationships, presences, phone), relationships.size());
  const int incoming = incomingRequests(relationships);
  KIVORA_FUZZ_FAIL_IF(incoming < 0 || size_t(incoming) > relationships.size());
  sink = anyFriendOnline(relationships, presences);

  // The group chooser, ticking everyone in the list.
  QStringList selected;
  for (const Json& relationship : relationships) {
    const Json& user = field(relationship, "user");
    tickGroupMember(selected, stringAt(user, "id"), true);
    KIVORA_FUZZ_FAIL_IF(selected.size() > kGroupDmLimit);
    sink = groupCandidateLabel(user).size();
  }
  const QString message = stringAt(value, "message");
  sink = friendRequestToast(message).size() + friendRequestKeepsField(message) + emailIdentifier(search);
  return 0;
}
