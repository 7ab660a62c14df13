#include "ui/chat/link_preview_cards.h"

#include <QPointer>

#include "model/async/detach.h"

namespace kivora {

namespace {

QCoro::Task<void> lookUp(QPointer<LinkPreviewCards> cards, LinkPreviewCards::Fetch fetch, QString url,
                         std::function<void(std::optional<Json>)> done) {
  std::optional<Json> result;
  try {
    QCoro::Task<std::optional<Json>> asking = fetch(url);
    result = co_await std::move(asking);
  } catch (...) {
    // The state's lookup never fails; a failure here shows no card.
  }
  if (cards) done(std::move(result));
}

}  // namespace

LinkPreviewCards::LinkPreviewCards(QString userId, Fetch fetch, QObject* parent)
    : QObject(parent), userId_(std::move(userId)), fetch_(std::move(fetch)) {}

bool LinkPreviewCards::settled(const QString& url) const {
  const auto it = entries_.constFind(url);
  return it != entries_.cend() && it->done;
}

const Json* LinkPreviewCards::preview(const QString& url) const {
  const auto it = entries_.constFind(url);
  if (it == entries_.cend() || !it->done || !it->preview) return nullptr;
  return &*it->preview;
}

void LinkPreviewCards::request(const QString& url) {
  if (entries_.contains(url) || !fetch_) return;
  // The state bounds its own cache; this one only forgets what it saw, and
  // a forgotten address is asked again (the state answers from its cache).
  if (entries_.size() >= kMaxEntries) entries_.clear();
  entries_.insert(url, Entry{});
  QPointer<LinkPreviewCards> self(this);
  detach(lookUp(self, fetch_, url,
                [self, url](std::optional<Json> result) {
                  if (!self) return;
                  const auto it = self->entries_.find(url);
                  if (it == self->entries_.end()) return;
                  it->done = true;
                  it->preview = std::move(result);
                  // After the layout that asked: a lookup answered from the
                  // cache may settle while it is being made.
                  QMetaObject::invokeMethod(
                      self,
                      [self, url] {
                        if (self) emit self->arrived(url);
                      },
                      Qt::QueuedConnection);
                }),
         "link preview card");
}

}  // namespace kivora
