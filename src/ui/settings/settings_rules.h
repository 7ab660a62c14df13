#pragma once
// Which settings sections a person is offered and what the small rules of
// the panels decide: the search over titles and keywords, the phone index,
// the language choices, the account's e-mail line, the privacy choices, the
// daily reminder, the spending caps, the session and provider rows. Pure,
// so every rule is a table test.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "model/json.h"
#include "model/ordered_map.h"

namespace kivora {

// What the learning guide says about the settings: simple mode, whether the
// advanced sections are asked for, and the section its current step points
// at (empty for none).
struct SettingsLearning {
  bool simple = false;
  bool advanced = false;
  bool active = false;
  QString target;
};

struct SettingsVisibility {
  SettingsLearning learning;
  bool guardianLocked = false;
  QString query;
  std::function<QString(const QString&)> t;
  // The lower-cased title and keyword texts of each section, when the
  // caller keeps them; none: asked of `t` on each call.
  const QHash<QString, QStringList>* candidates = nullptr;
};

// The lower-cased title and keyword texts a query is looked for in.
QStringList settingsCandidates(const QString& id, const std::function<QString(const QString&)>& t);

// The extra text keys whose texts also find a section.
const QStringList& settingsKeywords(const QString& id);

// Whether a section is listed: simple learning mode hides the advanced
// sections (unless searched for, or the guide points at one), the guardian
// lock keeps nine, and a query must occur in the title or a keyword, both
// lower-cased and nothing else.
bool settingsVisible(const QString& id, const SettingsVisibility& v);

// One row of the phone index.
struct SettingsPhoneRow {
  QString id;
  QString titleKey;
};
struct SettingsPhoneGroup {
  // Empty for the untitled group.
  QString titleKey;
  QList<SettingsPhoneRow> rows;
};
// The phone index's groups, without the administrators' and the sign-out.
const QList<SettingsPhoneGroup>& settingsPhoneGroups();
// A phone row is listed when its section is, or, with a query and no
// guardian lock, when its own title holds the query.
bool settingsPhoneMatches(const SettingsPhoneRow& row, const SettingsVisibility& v);

// The language choice: "auto", "en", "pt", "ja", then the languages on
// offer by their own names; a code already there keeps its place and takes
// its own name. The labels are text keys or names shown as written.
OrderedMap<QString, QString> settingsLanguageOptions(const QList<QPair<QString, QString>>& available);

// The desktop e-mail row's value: the address (or "—") only while shown and
// not streaming, else eight bullets.
QString accountEmailText(const Json& user, bool shown, bool streamer);
// The phone card's line: six bullets while streaming, else the address or "—".
QString accountPhoneEmailText(const Json& user, bool streamer);

// One choice of the privacy panel as a person sees it.
struct PrivacyChoice {
  OrderedMap<QString, QString> options;  // value -> text key, in order
  QString selected;                      // always one of the options
  bool enabled = true;
};
PrivacyChoice privacyDmPolicy(bool teen, const Json& settings);
PrivacyChoice privacyFriendRequests(bool teen, const Json& settings);
PrivacyChoice privacySensitiveFilter(bool teen, const Json& settings);
// The e-mail discovery switch: on unless false; a teen's is off.
bool privacyEmailDiscovery(bool teen, const Json& settings);

// The daily reminder a person typed: a number of minutes, or none for off;
// or the text key of the refusal ("validMinutes", "limit_can_only_decrease").
struct ReminderInput {
  std::optional<qint64> minutes;
  QString refusal;
};
ReminderInput parseReminder(const QString& typed, bool teen, const Json& currentLimit);

// The currencies of the caps editor in order: BRL, USD, EUR, JPY, then the
// map's others in its order.
QStringList spendingCurrencies(const Json& limits);
// The cap a currency starts from: the map's number, else the built-in default.
qint64 spendingCap(const Json& limits, const QString& currency);
// The text a cap is edited as.
QString spendingCapText(const Json& limits, const QString& currency);
// Saving the caps: the new map (every currency, changed or not) or the text
// key of the first field in order that fails.
struct CapsSave {
  Json map = Json::object();
  QString refusal;
};
CapsSave saveSpendingCaps(const QStringList& currencies, const QStringList& texts, const Json& limits,
                          bool decreaseOnly);

// A session's platform as shown: the label (a text key for "web", marked by
// `translated`) and its icon kind.
enum class SessionIcon { desktop, phone, globe };
struct SessionPlatform {
  QString label;
  bool translated = false;
  SessionIcon icon = SessionIcon::desktop;
};
SessionPlatform sessionPlatform(const QString& platform);

// What a provider row shows: the linked account (null when none), the line
// under the name (text or text key), whether it offers "connect".
struct ProviderRow {
  QString key;
  Json linked;
  QString line;
  bool lineIsKey = false;
  bool connect = false;
  bool open = false;
};
ProviderRow providerRow(const Json& provider, const Json& user);

}  // namespace kivora
