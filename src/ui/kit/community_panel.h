#pragma once
// The panel the community views open from a control: above the control in a
// desktop window (at most 380 wide and 78 % of the window high, the title
// over the scrolling content), the phone layout's bottom sheet otherwise.
// And the texts with named placeholders those views show.
#include <QList>
#include <QRectF>
#include <QString>
#include <any>
#include <functional>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kivora {

struct KCommunityPanelMetrics {
  int maxWidth = 380;
  double heightShare = 0.78;
  // Around the content, on every side.
  int padding = 16;
  // Around the title: the sides, above and below.
  int titleSide = 16;
  int titleTop = 12;
  int titleBottom = 4;
  int radius = 16;
  int elevation = 8;
};
inline constexpr KCommunityPanelMetrics kCommunityPanelMetrics{};

// Closes the panel with a value.
using CommunityPanelClose = std::function<void(std::any value)>;
// Builds the panel's content; `close` stays valid while the panel is open.
using CommunityPanelBuilder = std::function<QWidget*(CommunityPanelClose close)>;

// Completes with the value the panel was closed with; nothing when it was
// dismissed. Without an anchor the panel stands at the context itself.
QCoro::Task<std::optional<std::any>> showCommunityPanel(QWidget* context, CommunityPanelBuilder content,
                                                        QString titleKey, std::optional<QRectF> anchor = std::nullopt);

// The translated text of `key` with every "{name}" replaced by its value.
QString communityText(const std::function<QString(const QString&)>& t, const QString& key,
                      const QList<std::pair<QString, QString>>& values);

}  // namespace kivora
