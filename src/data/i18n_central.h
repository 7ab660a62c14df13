#pragma once
// The language of the interface and the text lookups by key. Three languages
// are built in; others come as packs named by a language list that the
// service signs with Ed25519 and that is checked against the build's public
// key before it is trusted. Each pack is checked by the SHA-256 the verified
// list names. List, signature, packs and the user's choice are cached in the
// preference store, so start-up needs no network.
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include "model/async/clock.h"
#include "model/json.h"

namespace kivora {

class Preferences;
class PlainHttp;

// One entry of the language list.
struct IdiomaInfo {
  QString codigo;
  QString nome;
  QString locale;
  QString status = QStringLiteral("indisponivel");
  bool embutido = false;
  qint64 versao = 0;
  QString hash;
  QString url;
  QString dir = QStringLiteral("ltr");

  bool completo() const { return status == QLatin1String("completo"); }
  // None when a member is missing or of the wrong type (the whole list is
  // then unreadable).
  static std::optional<IdiomaInfo> deJson(const Json& value);
};

class I18nCentral : public QObject {
  Q_OBJECT
 public:
  using Table = QHash<QString, QString>;
  using Tables = QHash<QString, Table>;

  struct Disponivel {
    QString codigo;
    QString nome;
  };

  static constexpr qint64 kListLimitMs = 8000;
  static constexpr qint64 kPackLimitMs = 15000;

  // base ends in "/i18n/v1"; publicKey is the 32-byte Ed25519 key of the list.
  I18nCentral(Tables builtIn, Preferences& preferences, QString base, QByteArray publicKey,
              Clock& clock = Clock::system(), QObject* parent = nullptr);
  // The build's base and key.
  I18nCentral(Tables builtIn, Preferences& preferences, QObject* parent = nullptr);
  ~I18nCentral() override;

  // The system's preferred locales, best first (QLocale::uiLanguages() by
  // default; tests set their own).
  void setSystemLocales(QStringList locales) { systemLocales_ = std::move(locales); }

  // The start-up choice, from the cache only.
  QCoro::Task<void> iniciar();
  // Refreshes the list and, when needed, the chosen pack.
  QCoro::Task<void> atualizar();
  // Switches to a language the user chose; false when its pack cannot be had.
  QCoro::Task<bool> mudar(QString code);

  QString t(const QString& key, const std::optional<QString>& fallback = std::nullopt) const;
  QList<Disponivel> disponiveis() const;
  const QString& atual() const { return atual_; }
  QLocale locale() const;
  const QList<IdiomaInfo>& lista() const { return lista_; }

  static QString normalizar(const QString& tag);

  void dispose();

 signals:
  void notified();

 private:
  QString key(const QString& suffix) const;
  bool assinaturaOk(const QByteArray& bytes, const QString& signature) const;
  bool lerLista(const QByteArray& text);
  bool offers(const QString& code) const;
  QCoro::Task<bool> baixar(QString code);
  void notifyListeners();

  QString atual_ = QStringLiteral("en");
  Tables embutidos_;
  Tables pacotes_;
  QList<IdiomaInfo> lista_;
  QString produto_ = QStringLiteral("kivora");
  QString base_;
  QByteArray publicKey_;
  Preferences& preferences_;
  Clock& clock_;
  PlainHttp* http_;
  QStringList systemLocales_;
  bool disposed_ = false;
};

}  // namespace kivora
