#pragma once
// The page "guildPreview": a server the user followed a link to and has not
// joined, as the state loaded it. It shows the server's name, banner,
// description and counts with a button to join it (or enter it), or the
// failure of the load with a way to try again.
#include <QWidget>

#include "model/json.h"
#include "ui/discovery/discovery_deps.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class KButton;

class GuildAccessPreviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit GuildAccessPreviewPage(DiscoveryDeps deps, QWidget* parent = nullptr);

  KButton* joinButton() const { return join_; }
  KButton* retryButton() const { return retry_; }
  bool joining() const { return joining_; }
  // The texts of the page's lines as shown, top to bottom.
  QStringList lines() const;

 private:
  void rebuild();
  void join();

  DiscoveryDeps deps_;
  QString builtFrom_;
  bool joining_ = false;
  QWidget* body_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  KButton* join_ = nullptr;
  KButton* retry_ = nullptr;
};

}  // namespace kivora
