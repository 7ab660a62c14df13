/*
 * Decides, without touching a widget, which settings sections are listed and what their controls
 * offer, accept and show. The functions work only from their arguments and fixed tables, so the
 * caller passes in the state and gets back values, mostly with translation keys for texts. Section
 * lists go through settingsVisible, which the phone index widens with its own row titles. Privacy
 * choices share one fallback rule, and the spending functions share spendingCap, so the amount
 * displayed and the limit enforced agree.
 */
#include "ui/settings/settings_rules.h"

#include <QHash>
#include <QRegularExpression>

#include "model/minor_amount.h"
#include "model/sensitive_filter.h"

namespace kivora {

namespace {

QString L(const char* s) { return QString::fromLatin1(s); }

// The sections that stay listed under the guardian lock; settingsVisible hides the others even
// when a search would match them.
const QStringList& guardianSections() {
  static const QStringList ids = {L("myAccount"), L("privacy"), L("usage"),  L("family"), L("language"),
                                  L("help"),      L("safety"),  L("about"), L("logout")};
  return ids;
}

bool containsQuery(const QString& text, const QString& query) { return text.toLower().contains(query.toLower()); }

// A choice shows its stored value when that is offered, else the first
// option; nothing is written for it.
PrivacyChoice choice(OrderedMap<QString, QString> options, const Json& stored, const QString& missing,
                     bool enabled) {
  // Null takes the caller's default, while a stored value that is not offered takes the first
  // option. A teen's stored "everyone" for direct messages thus shows as "friends".
  PrivacyChoice out;
  const Json& value = stored;
  const QString text = value.is_null() ? missing : string(value);
  // The selection must be worked out before the options are moved away on the next line.
  out.selected = options.contains(text) ? text : (options.isEmpty() ? QString() : options.at(0).first);
  out.options = std::move(options);
  out.enabled = enabled;
  return out;
}

}  // namespace

// Translation keys that a search matches besides the section's title. The tables are static, so
// the returned reference stays valid; a section without an entry gets the shared empty list.
const QStringList& settingsKeywords(const QString& id) {
  static const QHash<QString, QStringList> table = {
      {L("appearance"), {L("theme"), L("light"), L("dark"), L("system"), L("fontSize"), L("compact"), L("linkPreviews")}},
      {L("accessibility"), {L("reduceMotion"), L("highContrast")}},
      {L("myAccount"), {L("password"), L("email"), L("twoFactor")}},
      {L("privacy"), {L("privacy"), L("sensitive"), L("directMessages")}},
      {L("notifications"), {L("sound"), L("inbox"), L("mentions"), L("notify_all"), L("quietHours")}},
      {L("appBehavior"), {L("closeToTray"), L("startWithWindows"), L("startWithMac")}},
      {L("activity"), {L("registeredGames"), L("gamesScan"), L("scanGames"), L("addGame"), L("activityToggle")}},
      {L("voice"),
       {L("camera"), L("mic"), L("joinCall"), L("voiceEntryExitSounds"), L("appVolume"), L("microphoneSounds"),
        L("callOverlay")}},
  };
  static const QStringList none;
  const auto it = table.constFind(id);
  return it == table.constEnd() ? none : *it;
}

bool settingsVisible(const QString& id, const SettingsVisibility& v) {
  const bool advancedSection = id == QLatin1String("keybinds") || id == QLatin1String("streamer") ||
                               id == QLatin1String("activity");
  // In the simple view the three advanced sections are left out, except the one the active guide
  // points at. A query skips this rule, so that a search can still find them.
  if (advancedSection && v.learning.simple && !v.learning.advanced && v.query.isEmpty())
    return v.learning.active && v.learning.target == id;
  if (v.guardianLocked && !guardianSections().contains(id)) return false;
  if (v.query.isEmpty()) return true;
  const QString query = v.query.toLower();
  const auto matches = [&](const QStringList& texts) {
    for (const QString& text : texts)
      if (text.contains(query)) return true;
    return false;
  };
  if (v.candidates) {
    // Stored texts must already be lower case, as settingsCandidates returns them, because only
    // the query is lowered here. A section found in the store is decided by it alone; the texts
    // are computed afresh only for one that is absent.
    const auto it = v.candidates->constFind(id);
    if (it != v.candidates->constEnd()) return matches(*it);
  }
  return matches(settingsCandidates(id, v.t));
}

// Returns the title followed by the keywords, all in lower case: "accessibility" gives three
// texts. Without a translator the keys themselves are searched.
QStringList settingsCandidates(const QString& id, const std::function<QString(const QString&)>& t) {
  QStringList out;
  out << (t ? t(id) : id).toLower();
  for (const QString& key : settingsKeywords(id)) out << (t ? t(key) : key).toLower();
  return out;
}

// Each row pairs the section it opens with the title key it shows, and the two may differ:
// "profile" is titled with "contentSocial". The order here is the order of the groups and their
// rows.
const QList<SettingsPhoneGroup>& settingsPhoneGroups() {
  static const QList<SettingsPhoneGroup> groups = {
      {L("accountSettingsGroup"),
       {{L("myAccount"), L("mobileAccount")},
        {L("profile"), L("contentSocial")},
        {L("privacy"), L("dataPrivacy")},
        {L("family"), L("family")},
        {L("authorizedApps"), L("authorizedApps")},
        {L("sessions"), L("mobileDevices")},
        {L("connections"), L("connections")},
        {L("clips"), L("clips")},
        {L("scanQr"), L("scanQr")}}},
      {L("mobileBillingGroup"), {{L("store"), L("store")}}},
      {L("mobileAppGroup"),
       {{L("voice"), L("voice")},
        {L("learn"), L("learn")},
        {L("appearance"), L("appearance")},
        {L("accessibility"), L("accessibility")},
        {L("language"), L("language")},
        {L("notifications"), L("notifications")},
        {L("appBehavior"), L("appBehavior")},
        {L("usage"), L("usage")},
        {L("streamer"), L("streamer")},
        {L("activity"), L("activity")}}},
      {L("supportSettingsGroup"),
       {{L("appInfo"), L("mobileApplication")},
        {L("news"), L("news")},
        {L("safety"), L("safety")},
        {L("about"), L("about")},
        {L("sendFeedback"), L("sendFeedback")}}},
  };
  return groups;
}

bool settingsPhoneMatches(const SettingsPhoneRow& row, const SettingsVisibility& v) {
  if (settingsVisible(row.id, v)) return true;
  // The row's own title gives a second chance to match, but not under the guardian lock, where it
  // could bring a hidden section back. An empty query must stop here too: each title contains it,
  // so the hidden advanced rows would return.
  if (v.guardianLocked || v.query.isEmpty()) return false;
  return containsQuery(v.t ? v.t(row.titleKey) : row.titleKey, v.query);
}

// Maps a language code to its label, with the automatic choice first. An available ("pt", own
// name) keeps third place and swaps the label key for that name; a new code goes to the end.
OrderedMap<QString, QString> settingsLanguageOptions(const QList<QPair<QString, QString>>& available) {
  OrderedMap<QString, QString> options;
  options.insert(L("auto"), L("automatic"));
  options.insert(L("en"), L("english"));
  options.insert(L("pt"), L("portuguese"));
  options.insert(L("ja"), L("japanese"));
  // insert() keeps the place of a code already there and replaces its label.
  for (const auto& [code, name] : available)
    if (!code.isEmpty()) options.insert(code, name);
  return options;
}

QString accountEmailText(const Json& user, bool shown, bool streamer) {
  // Streamer mode wins over the wish to show the address. The fixed eight dots do not give away
  // its length or whether there is one.
  if (!shown || streamer) return QString(8, QChar(0x2022));
  const QString email = stringAt(user, "email");
  return email.isEmpty() ? QStringLiteral("\u2014") : email;
}

// Has no show switch: the address is readable unless streamer mode is on.
QString accountPhoneEmailText(const Json& user, bool streamer) {
  if (streamer) return QString(6, QChar(0x2022));
  const QString email = stringAt(user, "email");
  return email.isEmpty() ? QStringLiteral("\u2014") : email;
}

PrivacyChoice privacyDmPolicy(bool teen, const Json& settings) {
  OrderedMap<QString, QString> options;
  if (!teen) options.insert(L("everyone"), L("everyone"));
  options.insert(L("friends"), L("friendsOnly"));
  options.insert(L("server_members"), L("serverMembers"));
  return choice(std::move(options), field(settings, "dm_policy"), teen ? L("friends") : L("everyone"), true);
}

PrivacyChoice privacyFriendRequests(bool teen, const Json& settings) {
  OrderedMap<QString, QString> options;
  if (!teen) options.insert(L("everyone"), L("everyone"));
  options.insert(L("friends_of_friends"), L("friendsOfFriends"));
  options.insert(L("server_members"), L("serverMembers"));
  options.insert(L("none"), L("none"));
  // For a teen the two fallbacks differ: nothing stored selects "server_members", but a stored
  // "everyone" is not offered and selects the first option, "friends_of_friends".
  return choice(std::move(options), field(settings, "friend_requests"), teen ? L("server_members") : L("everyone"),
                true);
}

PrivacyChoice privacySensitiveFilter(bool teen, const Json& settings) {
  OrderedMap<QString, QString> options;
  options.insert(L("blur_all"), L("blurAll"));
  options.insert(L("blur_strangers"), L("blurStrangers"));
  if (!teen) options.insert(L("off"), L("filterOff"));
  // The filter in effect is the one the conversation view applies.
  return choice(std::move(options), Json(sensitiveFilter(teen, settings).toStdString()), L("blur_strangers"), !teen);
}

bool privacyEmailDiscovery(bool teen, const Json& settings) {
  return !teen && !isFalse(settings, "discoverable_by_email");
}

// Blank input gives neither minutes nor a refusal, which stands for no reminder. Otherwise whole
// minutes from 0 to 1440 pass, so "1440" is taken while "1441", "-5" and "1.5" are refused.
ReminderInput parseReminder(const QString& typed, bool teen, const Json& currentLimit) {
  ReminderInput out;
  const QString text = typed.trimmed();
  if (!text.isEmpty()) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // The pattern's five-digit cap keeps the conversion from overflowing.
    if (!digits.match(text).hasMatch() || text.toLongLong() > 1440) {
      out.refusal = L("validMinutes");
      return out;
    }
    out.minutes = text.toLongLong();
  }
  // A teen may lower the reminder, never raise or remove it.
  if (teen && currentLimit.is_number()) {
    const double current = currentLimit.get<double>();
    // With a current limit of 60, a teen's 45 or 60 passes, while 90 or a blank field is refused.
    // Without a numeric limit there is nothing to compare, and the typed value stands.
    if (!out.minutes || static_cast<double>(*out.minutes) > current) {
      out.minutes.reset();
      out.refusal = L("limit_can_only_decrease");
    }
  }
  return out;
}

// The four fixed currencies come first, then further codes found in the stored limits, without
// repeats.
QStringList spendingCurrencies(const Json& limits) {
  QStringList out = {L("BRL"), L("USD"), L("EUR"), L("JPY")};
  if (limits.is_object())
    for (const auto& [code, _] : limits.items()) {
      const QString c = QString::fromStdString(code);
      if (!out.contains(c)) out << c;
    }
  return out;
}

// The cap in force, in minor units: a stored number with its fraction cut off, else the currency's
// default, and 0 for a currency that has none.
qint64 spendingCap(const Json& limits, const QString& currency) {
  const Json& value = field(limits, currency.toStdString());
  if (value.is_number()) return static_cast<qint64>(value.get<double>());
  if (currency == QLatin1String("BRL")) return 50000;
  if (currency == QLatin1String("JPY")) return 1500000;
  if (currency == QLatin1String("USD") || currency == QLatin1String("EUR")) return 10000;
  return 0;
}

QString spendingCapText(const Json& limits, const QString& currency) {
  const Json& value = field(limits, currency.toStdString());
  // A stored value that is no number leaves the field blank.
  if (!value.is_null() && !value.is_number()) return QString();
  // A missing value is shown as its default cap, not as a blank.
  return formatMinorAmount(spendingCap(limits, currency), currency);
}

// Saves all or nothing: the first bad or too high amount returns an empty map with the refusal
// key, dropping those already read. Texts belong to currencies by position, and a missing text is
// parsed as an empty one.
CapsSave saveSpendingCaps(const QStringList& currencies, const QStringList& texts, const Json& limits,
                          bool decreaseOnly) {
  CapsSave out;
  for (qsizetype i = 0; i < currencies.size(); ++i) {
    const QString& code = currencies[i];
    const std::optional<qint64> amount = parseMinorAmount(i < texts.size() ? texts[i] : QString(), code);
    if (!amount) return CapsSave{Json::object(), L("validAmount")};
    // Compares with the cap in force, defaults included: with nothing stored for EUR, 10000 passes
    // and 10001 is refused. An equal amount is allowed, so unchanged fields do not block the save.
    if (decreaseOnly && *amount > spendingCap(limits, code))
      return CapsSave{Json::object(), L("limit_can_only_decrease")};
    out.map[code.toStdString()] = *amount;
  }
  return out;
}

// Only the browser's name is a translation key, hence its true; the others are shown as written.
// The match is exact, and an unknown platform falls back to the app's name with the desktop icon.
SessionPlatform sessionPlatform(const QString& platform) {
  if (platform == QLatin1String("windows")) return {L("Windows"), false, SessionIcon::desktop};
  if (platform == QLatin1String("macos")) return {L("macOS"), false, SessionIcon::desktop};
  if (platform == QLatin1String("linux")) return {L("Linux"), false, SessionIcon::desktop};
  if (platform == QLatin1String("android")) return {L("Android"), false, SessionIcon::phone};
  if (platform == QLatin1String("ios")) return {L("iPhone / iPad"), false, SessionIcon::phone};
  if (platform == QLatin1String("web")) return {L("webBrowser"), true, SessionIcon::globe};
  if (platform == QLatin1String("mobile")) return {L("Kivora"), false, SessionIcon::phone};
  return {L("Kivora"), false, SessionIcon::desktop};
}

ProviderRow providerRow(const Json& provider, const Json& user) {
  ProviderRow row;
  row.key = stringAt(provider, "id");
  for (const Json& account : objects(field(user, "connections")))
    if (stringAt(account, "provider") == row.key) {
      // The first account of this provider wins; further ones are ignored.
      row.linked = account;
      break;
    }
  const QString status = stringAt(provider, "status");
  // A linked account is shown whatever the provider's status, so it stays listed after the
  // provider stops being available. It can be opened only when it has an address.
  if (!row.linked.is_null()) {
    row.line = stringAt(row.linked, "account_name");
    row.open = !stringAt(row.linked, "url").isEmpty();
  } else if (status == QLatin1String("available")) {
    row.connect = true;
  } else {
    const Json& flags = field(user, "flags");
    const bool trusted = isTrue(flags, "owner") || isTrue(flags, "staff");
    // Owner and staff learn that the provider still needs setup; everyone else reads "soon" for
    // the same status.
    row.line = status == QLatin1String("needs_setup") && trusted ? L("connectionNeedsSetup") : L("soon");
    // Tells the caller to translate this line, unlike an account name, which is shown as it is.
    row.lineIsKey = true;
  }
  return row;
}

}  // namespace kivora
