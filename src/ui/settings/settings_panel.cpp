/*
 * Keeps a settings panel in step with the state by replacing its whole content instead of patching
 * single controls. A signal of the desktop or session area, or the texts' follow hook, leads to
 * scheduleRebuild, which queues one rebuild; that hands a fresh widget and column to the
 * subclass's build. Edits go out through save to the desktop area and are not kept in the panel.
 */
#include "ui/settings/settings_panel.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/async/value_signal.h"
#include "model/records/user.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/perform.h"

namespace kivora {

// Builds no content: build is pure virtual here, so rebuild may run only once the subclass is
// constructed.
SettingsPanel::SettingsPanel(SettingsPanelDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

void SettingsPanel::rebuild() {
  // Cleared before build runs, so that a change arriving during the build can queue another pass.
  pending_ = false;
  if (content_) {
    // The old content may hold the control whose signal led here, so it is hidden now and
    // destroyed later by the event loop.
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  build(content_, column);
  column_->addWidget(content_);
}

void SettingsPanel::followState() {
  connect(&deps_.desktop.revision(), &ValueSignalBase::changed, this, &SettingsPanel::scheduleRebuild);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, &SettingsPanel::scheduleRebuild);
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { scheduleRebuild(); });
}

void SettingsPanel::scheduleRebuild() {
  // Never while a control of the old content is still telling its change.
  if (pending_) return;
  pending_ = true;
  // Several changes in one turn end in one rebuild. A direct rebuild in between clears the flag,
  // and the queued call then does nothing.
  QMetaObject::invokeMethod(this, [this] { if (pending_) rebuild(); }, Qt::QueuedConnection);
}

QString SettingsPanel::t(const QString& key) const { return deps_.texts.t ? deps_.texts.t(key) : key; }

void SettingsPanel::save(Json change) {
  DesktopArea* desktop = &deps_.desktop;
  // The operation captures the area's address and a copy of the change, so it reads nothing of the
  // panel.
  detach(perform(this, [desktop, change] { return desktop->updateSettings(change); }),
         "settings save");
}

// False when nobody is signed in; two absent families count as equal.
bool SettingsPanel::sameAccount(const QString& userId, const std::optional<QString>& family) const {
  const std::optional<User>& user = deps_.session.user();
  return user && user->id() == userId && deps_.session.sessionFamily() == family;
}

KButton::Options secondaryButton() {
  KButton::Options options;
  options.secondary = true;
  return options;
}

QString settingsText(const QWidget* context, const QString& textKey) {
  KivoraContext ctx(context);
  return ctx.hasApp() ? ctx.t(textKey) : textKey;
}

QWidget* settingsTitle(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(KivoraTheme::of(parent).text.titleSmall.font());
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurface; });
  return label;
}

QWidget* settingsHint(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(KivoraTheme::of(parent).text.bodySmall.font());
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  return label;
}

QWidget* settingsDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  line->setAttribute(Qt::WA_StyledBackground);
  setThemedStyleSheet(line, [](const KivoraTheme& t) {
    // HexArgb keeps the colour's alpha, which plain name() would drop.
    return QStringLiteral("QFrame { background: %1; border: none; }").arg(t.colors.outlineVariant.name(QColor::HexArgb));
  });
  return line;
}

}  // namespace kivora
