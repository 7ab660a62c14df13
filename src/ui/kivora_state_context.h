#pragma once
// The design system's view of the one application state, provided by the
// root view for the whole window and by the sign-in page for its own subtree.
#include "model/async/value_signal.h"
#include "ui/app_context_interface.h"

namespace kivora {

class KivoraState;

class KivoraStateContext final : public AppContext {
  Q_OBJECT
 public:
  explicit KivoraStateContext(KivoraState& state, QObject* parent = nullptr);

  QString t(const QString& key) const override;
  QString language() const override;
  QString themeMode() const override;
  Json setting(const QString& key) const override;
  QString textSize() const override;
  QString errorMessage(const ApiError& failure) const override;
  bool signedIn() const override;
  bool teen() const override;
  void verifyAge() override;
  Json presence(const QString& userId) const override;
  QObject* notifier() override;
  QObject* presenceNotifier() override;
  Clock& clock() override;
  QString userId() const override;
  QCoro::Task<QByteArray> downloadImage(QString address) override;
  ImageSources imageSources() const override;
  Json liveRecord(const QString& userId) const override;
  QObject* liveNotifier() override { return &liveSignal_; }
  void openLive(const QString& username) override;

 private:
  // The session and voice areas step on many changes; the account and the
  // live set are told apart here, so that views rebuild only for theirs.
  void sessionChanged();
  void voiceChanged();

  KivoraState& state_;
  QString lastUserId_;
  qint64 lastLiveRevision_ = 0;
  ValueSignalBase liveSignal_;
};

}  // namespace kivora
