#pragma once
// The bar above the routed page: a conversation's icon, title, topic and
// actions, or a page's icon and name; the phone header below the desktop
// width and the friends header on the friends page. The buttons that belong
// to screens not built yet (threads, group settings, pins) come from
// factories whose defaults are icon buttons with their tooltips.
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/shell/channel_header_rules.h"

class QHBoxLayout;

namespace kivora {

class KivoraState;

struct ChannelHeaderHooks {
  // Makes the view of a neighbour's button ("threads", "groupSettings",
  // "pinned"); none (or a null view): an icon button with that tooltip,
  // which does nothing yet (the pins: showPins).
  std::function<QWidget*(const QString& key, QWidget* parent)> button;
  // The pins of the open channel, as a popover at the button.
  std::function<void(QWidget* anchor)> showPins;
};

class ChannelHeader : public QWidget {
  Q_OBJECT
 public:
  // `page`: the page the shell shows (the one under an overlay); empty: the
  // state's page.
  ChannelHeader(KivoraState& state, QString page, ChannelHeaderHooks hooks = {}, QWidget* parent = nullptr);

  const ChannelHeaderLayout& layoutShown() const { return layout_; }
  QString titleText() const;
  QString topicText() const;
  // The tooltip keys of the buttons in their order ("search" for the field).
  QStringList buttonKeys() const;
  QWidget* button(const QString& key) const;
  QWidget* searchField() const { return search_; }

  // What the buttons do.
  void startCall(bool video);
  void toggleProfileOrMembers();
  void openSearch();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  ChannelHeaderInputs inputs() const;
  void refresh();
  void build();

  KivoraState& state_;
  QString page_;
  ChannelHeaderHooks hooks_;
  ChannelHeaderLayout layout_;
  QString builtFrom_;
  QHBoxLayout* row_ = nullptr;
  QPointer<QLabel> title_;
  QPointer<QLabel> topic_;
  QPointer<QWidget> search_;
  QList<QPair<QString, QPointer<QWidget>>> buttons_;
};

}  // namespace kivora
