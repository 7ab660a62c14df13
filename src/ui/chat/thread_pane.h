#pragma once
// The open thread beside the conversation: its root message and the
// replies loaded so far, with a way to close it.
#include <QPointer>
#include <QWidget>

#include "ui/chat/chat_deps.h"

class QVBoxLayout;

namespace kivora {

class ThreadPane : public QWidget {
  Q_OBJECT
 public:
  ThreadPane(ChatDeps& deps, QString rootId, bool inPage, QWidget* parent = nullptr);
  const QString& rootId() const { return rootId_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void rebuild();

  ChatDeps& deps_;
  QString rootId_;
  QVBoxLayout* rows_;
  qint64 shownRevision_ = -1;
};

}  // namespace kivora
