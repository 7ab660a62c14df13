/*
 * Picks the interface language and looks up texts in built-in tables and downloaded packs.
 * iniciar() restores the list and a language from the preference store; atualizar() then fetches a
 * newer list and, where needed, the wanted pack; mudar() switches to a given language and saves
 * it. The last two get packs through baixar(), which takes address, version and hash from lista_,
 * so a list must have been read before a pack can be had. Code that resumes after a request checks
 * a QPointer first, because the object may have been destroyed meanwhile.
 */
#include "data/i18n_central.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include "data/ed25519.h"
#include "data/json_body.h"
#include "data/plain_http.h"
#include "model/build_settings.h"
#include "platform/preferences.h"

namespace kivora {

namespace {

// A present member must be a text; absent (or null) takes the default.
bool readText(const Json& value, const char* name, QString& out) {
  const Json& v = field(value, name);
  // out is left alone, so the caller's preset value serves as the default.
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = string(v);
  return true;
}

// A pack without an integer versao still parses, but its empty versao equals no listed version, so
// baixar() uses a cached one only as a fallback.
struct Pack {
  std::optional<qint64> versao;
  I18nCentral::Table chaves;
};

// {"versao": integer, "chaves": {key: text}}; none when "chaves" is not an
// object of texts.
std::optional<Pack> parsePack(const QByteArray& text) {
  auto doc = parseJsonBody(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json& chaves = field(*doc, "chaves");
  if (!chaves.is_object()) return std::nullopt;
  Pack pack;
  for (auto it = chaves.begin(); it != chaves.end(); ++it) {
    if (!it.value().is_string()) return std::nullopt;
    pack.chaves.insert(QString::fromStdString(it.key()), string(it.value()));
  }
  const Json& versao = field(*doc, "versao");
  if (versao.is_number_integer()) pack.versao = versao.get<qint64>();
  return pack;
}

QString signatureFrom(const QByteArray& header) {
  // Takes everything after the equals sign up to the next semicolon or the end: "ed25519=abc;v=1"
  // gives "abc". Without a match the result is empty, which assinaturaOk() refuses.
  static const QRegularExpression pattern(QStringLiteral("ed25519=([^;]+)"));
  const auto m = pattern.match(QString::fromLatin1(header));
  return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

std::optional<IdiomaInfo> IdiomaInfo::deJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  IdiomaInfo info;
  const Json& codigo = field(value, "codigo");
  const Json& nome = field(value, "nome");
  if (!codigo.is_string() || !nome.is_string()) return std::nullopt;
  info.codigo = string(codigo);
  info.nome = string(nome);
  // Set before readText() runs, so an entry without a locale keeps its code as the locale.
  info.locale = info.codigo;
  // An entry without a status keeps "indisponivel", is therefore not completo(), and is not
  // offered as a download.
  if (!readText(value, "locale", info.locale) || !readText(value, "status", info.status) ||
      !readText(value, "hash", info.hash) || !readText(value, "url", info.url) || !readText(value, "dir", info.dir))
    return std::nullopt;
  // Anything other than true counts as false here and does not reject the entry, unlike a text of
  // the wrong type above.
  info.embutido = field(value, "embutido") == Json(true);
  const Json& versao = field(value, "versao");
  if (!versao.is_null()) {
    if (!versao.is_number_integer()) return std::nullopt;
    info.versao = versao.get<qint64>();
  }
  return info;
}

// Trailing slashes are cut from the base because the request URLs add their own: "v1//" becomes
// "v1".
I18nCentral::I18nCentral(Tables builtIn, Preferences& preferences, QString base, QByteArray publicKey, Clock& clock,
                         QObject* parent)
    : QObject(parent),
      embutidos_(std::move(builtIn)),
      base_(std::move(base)),
      publicKey_(std::move(publicKey)),
      preferences_(preferences),
      clock_(clock),
      http_(new PlainHttp(clock, this)),
      systemLocales_(QLocale::system().uiLanguages()) {
  while (base_.endsWith(QLatin1Char('/'))) base_.chop(1);
}

I18nCentral::I18nCentral(Tables builtIn, Preferences& preferences, QObject* parent)
    : I18nCentral(std::move(builtIn), preferences, BuildSettings::current().i18nBase,
                  BuildSettings::current().i18nPublicKey, Clock::system(), parent) {}

I18nCentral::~I18nCentral() = default;

// Builds the name under which a value is stored: "lista" becomes "i18n:kivora:lista", and the pack
// for "ko" is kept under "i18n:kivora:pac:ko".
QString I18nCentral::key(const QString& suffix) const {
  return QStringLiteral("i18n:") + produto_ + QLatin1Char(':') + suffix;
}

// Reduces a locale tag to the code used for tables and packs: "pt_BR" gives "pt", "zh-CN" gives
// "zh-Hans", "de-AT" gives "de". Its own results pass through unchanged, so a code may be
// normalised twice.
QString I18nCentral::normalizar(const QString& tag) {
  const QString t = tag.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  if (t.startsWith(QLatin1String("pt"))) return QStringLiteral("pt");
  if (t.startsWith(QLatin1String("ja"))) return QStringLiteral("ja");
  if (t.startsWith(QLatin1String("zh"))) {
    // Traditional Chinese gets an empty code rather than the simplified texts, so "zh-TW" normally
    // leaves the choice to the next system locale.
    for (const char* traditional : {"hant", "tw", "hk", "mo"})
      if (t.contains(QLatin1String(traditional))) return QString();
    return QStringLiteral("zh-Hans");
  }
  if (t.startsWith(QLatin1String("fil")) || t.startsWith(QLatin1String("tl"))) return QStringLiteral("tl");
  return t.section(QLatin1Char('-'), 0, 0);
}

QLocale I18nCentral::locale() const {
  if (atual_ == QLatin1String("zh-Hans"))
    return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory);
  // Qt's locale data names Filipino "fil", while the tables and packs here use "tl".
  if (atual_ == QLatin1String("tl")) return QLocale(QStringLiteral("fil"));
  return QLocale(atual_);
}

QString I18nCentral::t(const QString& k, const std::optional<QString>& fallback) const {
  // Tries the current language, then English, then Portuguese. In each, a built-in table hides a
  // pack of the same code.
  for (const QString& lang : {atual_, QStringLiteral("en"), QStringLiteral("pt")}) {
    const Table* table = nullptr;
    if (auto it = embutidos_.constFind(lang); it != embutidos_.constEnd()) {
      table = &*it;
    } else if (auto p = pacotes_.constFind(lang); p != pacotes_.constEnd()) {
      table = &*p;
    }
    if (!table) continue;
    QString text = table->value(k);
    // A missing key and an empty text look the same here, so an untranslated entry moves on to the
    // next language.
    if (!text.isEmpty()) return text;
  }
  if (fallback) return *fallback;
  if (auto pt = embutidos_.constFind(QStringLiteral("pt")); pt != embutidos_.constEnd() && pt->contains(k))
    return pt->value(k);
  return QString();
}

QList<I18nCentral::Disponivel> I18nCentral::disponiveis() const {
  QList<Disponivel> out;
  const QList<QPair<QString, QString>> builtInNames = {{QStringLiteral("pt"), QStringLiteral("Português")},
                                                       {QStringLiteral("en"), QStringLiteral("English")},
                                                       {QStringLiteral("ja"), QStringLiteral("日本語")}};
  for (const auto& [code, name] : builtInNames)
    if (embutidos_.contains(code)) out.append({code, name});
  for (const IdiomaInfo& info : lista_) {
    // Entries for languages already built in are skipped, so that these do not appear twice.
    if (info.embutido || !info.completo() || embutidos_.contains(info.codigo)) continue;
    out.append({info.codigo, info.nome});
  }
  return out;
}

bool I18nCentral::offers(const QString& code) const {
  for (const Disponivel& d : disponiveis())
    if (d.codigo == code) return true;
  return false;
}

bool I18nCentral::assinaturaOk(const QByteArray& bytes, const QString& signature) const {
  if (signature.isEmpty()) return false;
  // Strict decoding: a stray character refuses the signature instead of being skipped.
  const auto decoded =
      QByteArray::fromBase64Encoding(signature.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return false;
  // The signature covers the exact bytes, so the list has to be checked and cached as received,
  // not as re-printed JSON.
  return verifyEd25519(bytes, *decoded, publicKey_);
}

bool I18nCentral::lerLista(const QByteArray& text) {
  auto doc = parseJsonBody(text);
  if (!doc) return false;
  const Json& idiomas = field(field(*doc, "nucleo"), "idiomas");
  if (!field(*doc, "nucleo").is_object() || !idiomas.is_array()) return false;
  // Entries are gathered apart and swapped in at the end, so one bad entry leaves the previous
  // list whole. The signature is not checked here; callers do that first.
  QList<IdiomaInfo> lista;
  for (const Json& entry : idiomas) {
    auto info = IdiomaInfo::deJson(entry);
    if (!info) return false;
    lista.append(std::move(*info));
  }
  lista_ = std::move(lista);
  return true;
}

void I18nCentral::notifyListeners() {
  if (!disposed_) emit notified();
}

QCoro::Task<void> I18nCentral::iniciar() {
  if (auto cached = preferences_.getString(key(QStringLiteral("lista")))) {
    const QByteArray bytes = cached->toUtf8();
    const QString signature = preferences_.getString(key(QStringLiteral("lista:sig"))).value_or(QString());
    // A cached list must pass the same signature check as a fresh one. If it fails, lista_ is not
    // filled from the cache, and packs named only there are not offered.
    if (assinaturaOk(bytes, signature)) lerLista(bytes);
  }
  QStringList candidates;
  // Order of preference: the saved choice, the system locales, then English. With "ko" saved and a
  // "pt-BR" system, "ko", "pt" and "en" are tried in turn.
  if (auto saved = preferences_.getString(key(QStringLiteral("idioma")))) candidates << *saved;
  for (const QString& tag : std::as_const(systemLocales_)) candidates << normalizar(tag);
  candidates << QStringLiteral("en");
  for (const QString& code : std::as_const(candidates)) {
    if (embutidos_.contains(code)) {
      atual_ = code;
      break;
    }
    const auto pack = preferences_.getString(key(QStringLiteral("pac:") + code));
    // A cached pack counts only while the list still offers its language. Its version is not
    // compared here, so an older pack serves until atualizar() runs.
    if (!pack || !offers(code)) continue;
    if (auto parsed = parsePack(pack->toUtf8())) {
      pacotes_.insert(code, parsed->chaves);
      atual_ = code;
      break;
    }
  }
  notifyListeners();
  // Nothing here suspends; the co_return is what makes this function a coroutine.
  co_return;
}

QCoro::Task<void> I18nCentral::atualizar() {
  QPointer<I18nCentral> self(this);
  const QUrl listUrl(base_ + QLatin1Char('/') + produto_ + QStringLiteral("/idiomas"));
  try {
    PlainResponse answer = co_await http_->get(listUrl, kListLimitMs);
    if (!self) co_return;
    const QString signature = signatureFrom(answer.header("x-i18n-assinatura"));
    if (answer.status == 200 && assinaturaOk(answer.body, signature)) {
      lerLista(answer.body);
      // List and signature are stored as a pair, since iniciar() cannot use one without the other.
      preferences_.setString(key(QStringLiteral("lista")), QString::fromUtf8(answer.body));
      preferences_.setString(key(QStringLiteral("lista:sig")), signature);
    }
  } catch (...) {
    // Offline or refused: the previous list stays.
  }
  // Tested again because the catch above may have been entered after the object was destroyed.
  if (!self || disposed_) co_return;

  QString wanted;
  if (auto saved = preferences_.getString(key(QStringLiteral("idioma")))) {
    // A saved choice is kept even if it is not on offer; the system locales are not consulted in
    // its place, and no pack is fetched for it.
    wanted = *saved;
  } else {
    for (const QString& tag : std::as_const(systemLocales_)) {
      const QString code = normalizar(tag);
      if (offers(code)) {
        wanted = code;
        break;
      }
    }
    if (wanted.isEmpty()) wanted = QStringLiteral("en");
  }
  // Built-in languages have no pack to fetch, so atual_ stays as it was for them.
  if (!embutidos_.contains(wanted) && offers(wanted)) {
    const bool ok = co_await baixar(wanted);
    if (!self || disposed_) co_return;
    if (ok) {
      atual_ = wanted;
      notifyListeners();
    }
  }
}

QCoro::Task<bool> I18nCentral::baixar(QString code) {
  QPointer<I18nCentral> self(this);
  const IdiomaInfo* entry = nullptr;
  for (const IdiomaInfo& info : std::as_const(lista_)) {
    if (info.codigo == code && info.completo()) {
      entry = &info;
      break;
    }
  }
  if (!entry || entry->url.isEmpty()) co_return false;
  // Copied because entry points into lista_, which a list refresh may replace while the request is
  // under way.
  const IdiomaInfo wanted = *entry;

  std::optional<Table> fallback;
  if (auto cached = preferences_.getString(key(QStringLiteral("pac:") + code))) {
    if (auto pack = parsePack(cached->toUtf8())) {
      // A cached pack of the listed version saves the request. If the cache holds 3 and the list
      // names 4, the old texts are kept as a fallback and the new pack is fetched.
      if (pack->versao == wanted.versao) {
        pacotes_.insert(code, pack->chaves);
        co_return true;
      }
      fallback = std::move(pack->chaves);
    }
  }

  try {
    const QUrl packUrl(base_ + QLatin1Char('/') + wanted.url);
    PlainResponse answer = co_await http_->get(packUrl, kPackLimitMs);
    if (!self) co_return false;
    const QByteArray digest = QCryptographicHash::hash(answer.body, QCryptographicHash::Sha256).toHex();
    // toHex() gives lower-case digits and the comparison is exact, so the list must write its hash
    // in lower case too.
    if (answer.status == 200 && QString::fromLatin1(digest) == wanted.hash) {
      if (auto pack = parsePack(answer.body)) {
        pacotes_.insert(code, pack->chaves);
        preferences_.setString(key(QStringLiteral("pac:") + code), QString::fromUtf8(answer.body));
        co_return true;
      }
    }
  } catch (...) {
    // Falls back to the cached pack below.
  }
  if (!self) co_return false;
  // Reached after a failed request, a wrong hash or an unreadable pack. Older texts still count as
  // success, so the language can be used.
  if (fallback) {
    pacotes_.insert(code, *fallback);
    co_return true;
  }
  co_return false;
}

QCoro::Task<bool> I18nCentral::mudar(QString code) {
  QPointer<I18nCentral> self(this);
  code = normalizar(code);
  if (!embutidos_.contains(code)) {
    const bool ok = co_await baixar(code);
    // On failure atual_ and the saved choice stay as they were.
    if (!self || !ok) co_return false;
  }
  atual_ = code;
  preferences_.setString(key(QStringLiteral("idioma")), code);
  notifyListeners();
  co_return true;
}

// Afterwards notifyListeners() emits nothing, and an atualizar() still under way ends at its next
// check of disposed_.
void I18nCentral::dispose() {
  http_->close();
  disposed_ = true;
}

}  // namespace kivora
