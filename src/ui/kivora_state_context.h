#pragma once
// The design system's view of the one application state, provided by the
// root view for the whole window and by the sign-in page for its own subtree.
#include "ui/app_context_interface.h"

namespace kivora {

class KivoraState;

class KivoraStateContext final : public AppContext {
  Q_OBJECT
 public:
  explicit KivoraStateContext(KivoraState& state, QObject* parent = nullptr) : AppContext(parent), state_(state) {}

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

 private:
  KivoraState& state_;
};

}  // namespace kivora
