#pragma once
// The panel community features open from a control (threads, announcements,
// polls, voters): from the desktop width an anchored panel above the
// control, at most 380 wide and 78 % of the window high, with its title and
// its content scrolling under it; below that width a dialog with the title.
// And the texts with named placeholders those features show.
#include <QHash>
#include <QRectF>
#include <QString>
#include <any>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kivora {

struct KCommunityPanelMetrics {
  int maxWidth = 380;
  double maxHeightShare = 0.78;
  int padding = 16;
  int titleGap = 12;
};
inline constexpr KCommunityPanelMetrics kCommunityPanelMetrics{};

// The translated text of `key` with every "{name}" replaced by its value.
QString communityText(const QWidget* context, const QString& key, const QHash<QString, QString>& values);
// The same over a translated text already at hand.
QString fillPlaceholders(QString text, const QHash<QString, QString>& values);

// Builds the panel's content; the content closes the panel with
// closeEnclosingPopup or closeCommunityPanel.
using CommunityPanelBuilder = std::function<QWidget*()>;

// Completes with the value the panel was closed with, or nothing when it
// was dismissed. `anchor` in the window's coordinates; none: the context's
// own rectangle.
QCoro::Task<std::optional<std::any>> showCommunityPanel(QWidget* context, CommunityPanelBuilder builder,
                                                        QString titleKey, std::optional<QRectF> anchor = std::nullopt);

// Closes the community panel `view` sits in with a value.
void closeCommunityPanel(QWidget* view, std::optional<std::any> value);

}  // namespace kivora
