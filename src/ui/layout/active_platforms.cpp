/*
 * Turns a person's presence into a row of icons, one for each kind of platform they are active on.
 * A free function reduces the reported platform names to categories, and the widget rebuilds its
 * icons from that list whenever the presence signal fires. The signal is found through the
 * application context above the widget, so it is looked up again when the parent changes. An empty
 * list hides the row and gives it a zero size.
 */
#include "ui/layout/active_platforms.h"

#include <QEvent>
#include <QHBoxLayout>
#include "model/async/value_signal.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

namespace {

QString categoryOf(const QString& platform) {
  if (platform == QLatin1String("android") || platform == QLatin1String("ios") || platform == QLatin1String("mobile"))
    return QStringLiteral("mobile");
  if (platform == QLatin1String("web")) return QStringLiteral("web");
  if (platform == QLatin1String("windows") || platform == QLatin1String("macos") ||
      platform == QLatin1String("linux") || platform == QLatin1String("desktop"))
    return QStringLiteral("desktop");
  // An unknown name yields an empty category, which the caller skips.
  return {};
}

}  // namespace

QStringList activePlatformCategories(const AppContext& state, const QString& userId) {
  const Json presence = state.presence(userId);
  QStringList out;
  if (!presence.is_object()) return out;
  const auto platforms = presence.find("platforms");
  if (platforms == presence.end() || !platforms->is_array()) return out;
  const QString status = stringAt(presence, "status");
  if (status == QLatin1String("invisible") || status == QLatin1String("offline")) return out;
  for (const Json& p : *platforms) {
    // Asking a Json value that is not a string for one would throw, so such entries are passed
    // over.
    if (!p.is_string()) continue;
    const QString category = categoryOf(QString::fromStdString(p.get<std::string>()));
    // Keeps the first of each category: "ios", "web", "android" gives "mobile", "web".
    if (!category.isEmpty() && !out.contains(category)) out << category;
  }
  return out;
}

KLineGlyph ActivePlatforms::glyphFor(const QString& category) {
  if (category == QLatin1String("mobile")) return KLineGlyph::phone;
  if (category == QLatin1String("web")) return KLineGlyph::globe;
  // Any category other than the two above gets the desktop glyph.
  return KLineGlyph::desktop;
}

ActivePlatforms::ActivePlatforms(const QString& userId, QWidget* parent)
    : QWidget(parent), userId_(userId), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(kActivePlatformsMetrics.spacing);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  listen();
  rebuild();
}

void ActivePlatforms::listen() {
  AppContext* app = KivoraContext::find(this);
  QObject* source = app ? app->presenceNotifier() : nullptr;
  // Connecting to the same source again would make every change rebuild the row twice.
  if (source == listening_) return;
  if (listening_) disconnect(listening_, nullptr, this, nullptr);
  listening_ = source;
  if (auto* signal = qobject_cast<ValueSignalBase*>(source))
    connect(signal, &ValueSignalBase::changed, this, &ActivePlatforms::rebuild);
}

void ActivePlatforms::changeEvent(QEvent* e) {
  // Placed under its state's view after construction: find the state now.
  if (e->type() == QEvent::ParentChange) {
    const QObject* before = listening_;
    listen();
    // A move within the same state keeps the source, and the icons with it.
    if (listening_ != before) rebuild();
  }
  QWidget::changeEvent(e);
}

void ActivePlatforms::rebuild() {
  AppContext* app = KivoraContext::find(this);
  categories_ = app ? activePlatformCategories(*app, userId_) : QStringList();
  while (QLayoutItem* item = row_->takeAt(0)) {
    // Deleting a layout item leaves its widget alive, so the icon has to be disposed of
    // separately.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  KivoraContext ctx(this);
  for (const QString& category : categories_) {
    const QString key = QStringLiteral("activeOn") + category;
    // Without an application context the raw key, such as "activeOnweb", stands in as the text.
    const QString text = ctx.hasApp() ? ctx.t(key) : key;
    auto* icon =
        new KAdaptiveIcon(lineIcon(glyphFor(category)), kActivePlatformsMetrics.iconSize, std::nullopt, text, this);
    icon->setColorRole([](const KivoraTheme& t) { return t.colors.secondary; });
    icon->setToolTip(text);
    row_->addWidget(icon);
  }
  setVisible(!categories_.isEmpty());
  updateGeometry();
}

QSize ActivePlatforms::sizeHint() const {
  // Without this exit the width below would be negative, since no icons would count as minus one
  // gap.
  if (categories_.isEmpty()) return QSize(0, 0);
  const KActivePlatformsMetrics& m = kActivePlatformsMetrics;
  const int icon = qCeil(m.iconSize);
  const int n = static_cast<int>(categories_.size());
  // There is one gap fewer than there are icons: three icons of 16 with a spacing of 4 need 56.
  return QSize(icon * n + m.spacing * (n - 1), icon);
}

}  // namespace kivora
