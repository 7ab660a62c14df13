#pragma once
// The usage section (minutes active and the daily reminder) and the editor
// of monthly spending caps per currency, which the privacy panel embeds for
// the user's own caps and the family controls for a linked teen's.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "ui/settings/settings_panel.h"

class QLabel;

namespace kivora {

class AsyncContentBase;
class KButton;
class KField;
class KTextController;

class SpendingLimits : public QWidget {
  Q_OBJECT
 public:
  using OnSave = std::function<QCoro::Task<void>(Json map)>;
  // `limits`: the caps as the embedding screen knows them; `locked`: shown,
  // not editable, no save button; `decreaseOnly`: a cap may only go down.
  SpendingLimits(Json limits, OnSave onSave, bool locked, bool decreaseOnly, QWidget* parent = nullptr);

  const QStringList& currencies() const { return currencies_; }
  KField* field(const QString& currency) const { return fields_.value(currency); }
  KTextController* controller(const QString& currency) const { return controllers_.value(currency); }
  KButton* saveButton() const { return save_; }
  // The embedding screen's newer caps; the typed texts stay.
  void setLimits(Json limits) { limits_ = std::move(limits); }
  // Saves as the button does.
  QCoro::Task<void> saveCaps();

 private:
  Json limits_;
  OnSave onSave_;
  bool locked_;
  bool decreaseOnly_;
  QStringList currencies_;
  QHash<QString, KTextController*> controllers_;
  QHash<QString, KField*> fields_;
  KButton* save_ = nullptr;
};

class UsageSettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit UsageSettings(SettingsPanelDeps deps, QWidget* parent = nullptr);
  int reloads() const { return reload_; }
  AsyncContentBase* content() const { return async_; }
  KButton* editButton() const { return edit_; }
  // Asks for the reminder and saves it, as "edit" does.
  QCoro::Task<void> editReminder();

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;

 private:
  QWidget* figures(QWidget* context, const Json& usage);
  int reload_ = 0;
  Json usage_;
  AsyncContentBase* async_ = nullptr;
  QPointer<KButton> edit_;
};

}  // namespace kivora
