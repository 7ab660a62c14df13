// Link previews through the service, so the client never contacts the
// linked sites: one lookup per address and account, shared while it runs
// and kept when it ends (a failure keeps none), at most kLinkPreviews in
// insertion order. Only plain web addresses are asked about.
#include <QUrl>

#include "data/http_api.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

bool CommunityArea::previewableUrl(const QString& url) {
  if (url.size() > kLinkPreviewUrlLength) return false;
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QCoro::Task<std::optional<Json>> CommunityArea::linkPreview(QString url) {
  KivoraState& state = root();
  const QString userId = accountId();
  if (userId.isEmpty() || state.desktop().streamer() || isFalse(state.desktop().settings(), "linkPreviews") ||
      !previewableUrl(url))
    co_return std::nullopt;
  const QString key = userId + QLatin1Char(':') + url;
  std::shared_ptr<LinkPreviewEntry> entry;
  const auto found = _linkPreviewIndex_.constFind(key);
  if (found != _linkPreviewIndex_.cend()) {
    entry = (*found)->second;
  } else {
    if (static_cast<int>(_linkPreviewOrder_.size()) >= kLinkPreviews) {
      _linkPreviewIndex_.remove(_linkPreviewOrder_.front().first);
      _linkPreviewOrder_.pop_front();
    }
    entry = std::make_shared<LinkPreviewEntry>();
    _linkPreviewOrder_.emplace_back(key, entry);
    _linkPreviewIndex_.insert(key, std::prev(_linkPreviewOrder_.end()));
    auto lookup = [](QPointer<CommunityArea> self, QString url, QString userId,
                     std::shared_ptr<LinkPreviewEntry> entry) -> QCoro::Task<void> {
      std::optional<Json> result;
      try {
        if (self) {
          QCoro::Task<Json> fetch = self->root().api().request(QStringLiteral("GET"), QStringLiteral("/link-preview"),
                                                               std::nullopt, QueryMap{{QStringLiteral("url"), url}});
          const Json answer = co_await std::move(fetch);
          if (self && self->accountId() == userId && answer.is_object()) result = answer;
        }
      } catch (...) {
        // None: the link shows without a card, and is not asked again.
      }
      entry->result = std::move(result);
      entry->done = true;
      auto waiters = std::move(entry->waiters);
      for (auto h : waiters) h.resume();
    };
    detach(lookup(QPointer<CommunityArea>(this), url, userId, entry), "link preview");
  }
  if (!entry->done) co_await LinkPreviewAwaiter{entry.get()};
  std::optional<Json> result = entry->result;
  co_return result;
}

}  // namespace kivora
