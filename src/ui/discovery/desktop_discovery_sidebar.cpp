/*
 * Builds the fixed-width column beside the discovery page: a title, a dividing line and two tiles
 * that lead to the servers and the missions. The whole column is made once in the constructor, and
 * its texts are looked up there. The servers tile navigates directly, while the missions tile runs
 * a coroutine that first leaves the selected server. Colours set through the themed sheet helpers
 * follow a change of theme, and the background is read from the surfaces at each paint.
 */
#include "ui/discovery/desktop_discovery_sidebar.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/discovery/discovery_metrics.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

constexpr int kSidebarBar = 48;
constexpr double kSidebarGlyph = 20;

// Missions belong to no server: the selection leaves the server first.
QCoro::Task<void> openMissions(DiscoveryDeps deps) {
  // The empty id clears the selection. Waiting for it keeps the order fixed: the missions page
  // opens only after the server has been left, and not at all if leaving throws.
  QCoro::Task<void> leaving = deps.navigation.selectGuild(QString());
  co_await std::move(leaving);
  deps.navigation.open(QStringLiteral("missions"));
}

QLabel* sidebarText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text);
  // Keeps Qt from guessing the format, so a text that looks like markup is shown as written.
  label->setTextFormat(Qt::PlainText);
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurface; });
  Q_UNUSED(parent);
  return label;
}

}  // namespace

DesktopDiscoverySidebar::DesktopDiscoverySidebar(DiscoveryDeps deps, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("desktopDiscoverySidebar"));
  setFixedWidth(int(kDiscoveryMetrics.sidebarWidth));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new QLabel(deps.texts.t(QStringLiteral("explore")), this);
  title->setTextFormat(Qt::PlainText);
  QFont font = KivoraTheme::of(this).text.titleLarge.font();
  // The theme's large title supplies the family, while the size and weight are fixed here to fit
  // the 48 px bar.
  font.setPixelSize(20);
  font.setWeight(QFont::ExtraBold);
  title->setFont(font);
  title->setFixedHeight(kSidebarBar);
  title->setContentsMargins(16, 0, 16, 0);
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
  column->addWidget(title);
  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  setThemedStyleSheet(divider, [](const KivoraTheme& t) {
    // HexArgb keeps the alpha that a plain name() would drop: white at alpha 0x1f becomes
    // #1fffffff, which Qt style sheets read as a translucent colour.
    return QStringLiteral("background: %1;").arg(t.surfaces->line.name(QColor::HexArgb));
  });
  column->addWidget(divider);
  NavigationArea& navigation = deps.navigation;
  auto* serversIcon = new KAdaptiveIcon(lineIcon(KLineGlyph::globe), kSidebarGlyph, std::nullopt, QString());
  servers_ = new KivoraTile(sidebarText(deps.texts.t(QStringLiteral("servers")), this),
                            KivoraTile::Options{serversIcon, nullptr, nullptr,
                                                [&navigation] { navigation.open(QStringLiteral("explore")); }, true,
                                                true},
                            this);
  servers_->setObjectName(QStringLiteral("discoverySidebarServers"));
  column->addWidget(servers_);
  auto* missionsIcon = new KAdaptiveIcon(fillIcon(KFillGlyph::missions), kSidebarGlyph, std::nullopt, QString());
  QWidget* self = this;
  missions_ = new KivoraTile(sidebarText(deps.texts.t(QStringLiteral("missions")), this),
                             KivoraTile::Options{missionsIcon, nullptr, nullptr,
                                                 [self, deps] {
                                                   // The inner lambda carries its own copy of deps and
                                                   // the coroutine takes another by value, so neither
                                                   // depends on the constructor's argument, which is
                                                   // gone by the time of a click.
                                                   detach(perform(self, [deps] { return openMissions(deps); }),
                                                          "missions");
                                                 },
                                                 true, false},
                             this);
  missions_->setObjectName(QStringLiteral("discoverySidebarMissions"));
  column->addWidget(missions_);
  // Takes up the spare height, so the tiles stay at the top instead of spreading out.
  column->addStretch(1);
}

void DesktopDiscoverySidebar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).low);
}

}  // namespace kivora
