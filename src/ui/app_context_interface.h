#pragma once
// What the design system needs of the application state. `KivoraStateContext`
// (ui/kivora_state_context.h) implements it over `KivoraState`; tests and
// the screen renderer use small fakes. The kit reads it through
// `KivoraContext::app`, never by including the state itself, so the controls
// can be built and tested before the state exists in full.
//
// It is a QObject so that views find it through checked pointers: a view
// that outlives the context it was given (a window torn down in any order)
// finds none instead of a freed one.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>
#include "data/api_error.h"
#include "model/json.h"
#include "ui/kit/image_rules.h"

namespace kivora {

class Clock;

class AppContext : public QObject {
  Q_OBJECT
 public:
  explicit AppContext(QObject* parent = nullptr) : QObject(parent) {}

  // The text of a key in the user's language, with the state's fallbacks
  // (the built-in English text, else the key itself).
  virtual QString t(const QString& key) const = 0;
  // The user's language code ("en", "pt", "zh-Hans" ...).
  virtual QString language() const = 0;
  // "dark", "light" or "system".
  virtual QString themeMode() const = 0;
  // A user setting ("reduce_motion", "compact", "high_contrast" ...); null
  // when it is not stored.
  virtual Json setting(const QString& key) const = 0;
  // The stored text size name ("small", "normal", "large", "system"); empty
  // when none is stored.
  virtual QString textSize() const = 0;
  // The translated text of a server failure.
  virtual QString errorMessage(const ApiError& failure) const = 0;
  // Whether a user is signed in, and whether that user is a teen account.
  virtual bool signedIn() const = 0;
  virtual bool teen() const = 0;
  // Opens the age-verification settings.
  virtual void verifyAge() = 0;
  // The presence record of a user ({"status", "platforms", ...}); null when
  // none is known.
  virtual Json presence(const QString& userId) const = 0;

  // The art address of a cosmetic reference from the state's decoration-art
  // table (loaded catalogues, then the built-in art); empty when unknown.
  // States without cosmetics know no art.
  virtual QString decorArt(const QString& reference) const {
    Q_UNUSED(reference);
    return {};
  }

  // The object whose notified() signal reports every change of the state.
  virtual QObject* notifier() = 0;
  // The object whose changed() signal reports presence changes.
  virtual QObject* presenceNotifier() = 0;
  // Time for every timer and animation of the kit.
  virtual Clock& clock() = 0;

  // The signed-in user's id; empty while nobody is signed in. accountChanged
  // is emitted whenever it changes (sign-in, sign-out, another account).
  virtual QString userId() const = 0;
  // The bytes of a picture through the service's client, which authorises
  // only requests to the service itself. Throws ApiError or the client's
  // refusals.
  virtual QCoro::Task<QByteArray> downloadImage(QString address) = 0;
  // Where pictures may be fetched from.
  virtual ImageSources imageSources() const = 0;

  // The live record of a user who is on air now; null when the user is not.
  virtual Json liveRecord(const QString& userId) const = 0;
  // The object whose changed() signal reports that the set of live
  // broadcasts changed, and only that.
  virtual QObject* liveNotifier() = 0;
  // Opens the live viewer on a user's stream.
  virtual void openLive(const QString& username) = 0;

 signals:
  void accountChanged();
};

}  // namespace kivora
