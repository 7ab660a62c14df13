#pragma once
// The card of an invite preview on the join page: the server's icon, name
// and member counts with "join", or the failure text of its reason. The
// browsing screens bring the full card; this one shows what the join page
// needs.
#include <QWidget>
#include <functional>

#include "model/json.h"

class QLabel;

namespace kivora {

class KButton;

class GuildInvitePreviewCard : public QWidget {
  Q_OBJECT
 public:
  GuildInvitePreviewCard(Json preview, std::function<QString(const QString&)> t, std::function<void(QString)> join,
                         QWidget* parent = nullptr);
  const Json& preview() const { return preview_; }
  bool failure() const;
  // The text shown for a failure, or the server's name.
  QString headline() const;
  KButton* joinButton() const { return join_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Json preview_;
  QLabel* headline_;
  KButton* join_ = nullptr;
};

}  // namespace kivora
