#pragma once
// The message search page: a query with its operators, the person and
// channel filters, paged results and the count line. The search belongs to
// one scope (the signed-in user, the sign-in's session family and the open
// server); a change of scope makes a new search, so a late page of the old
// one is dropped.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/chat/message_search.h"
#include "ui/chat/chat_deps.h"
#include "ui/search/search_filter_option.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class KButton;
class KField;
class KLiveText;
class KTextController;

// The query GET "/search" is sent with: searchQuery over the typed text,
// the filters' ids (which replace typed ones) and the open server. Throws
// FormatError("searchInvalidDate") for a date that does not exist.
Json searchPageQuery(const QString& text, const std::optional<SearchFilterOption>& person,
                     const std::optional<SearchFilterOption>& channel, const QString& guildId);

class SearchPage : public QWidget {
  Q_OBJECT
 public:
  explicit SearchPage(ChatDeps deps, QWidget* parent = nullptr);
  ~SearchPage() override;

  KTextController* query() const { return query_; }
  KField* queryField() const { return field_; }
  MessageSearch* search() const { return search_.get(); }
  bool invalidDate() const { return invalidDate_; }
  const std::optional<SearchFilterOption>& personFilter() const { return person_; }
  const std::optional<SearchFilterOption>& channelFilter() const { return channel_; }
  KLiveText* countLine() const { return count_; }
  // The result cards' message ids, in order.
  QStringList resultIds() const;
  QWidget* resultCard(const QString& messageId) const;

  void setPersonFilter(std::optional<SearchFilterOption> option);
  void setChannelFilter(std::optional<SearchFilterOption> option);
  QCoro::Task<void> runSearch();
  QCoro::Task<void> loadMore();
  QCoro::Task<void> retry();
  // Checks the scope and redraws.
  void rebuild();

 private:
  void checkScope();
  void redraw();
  QCoro::Task<void> update(QCoro::Task<void> operation);

  ChatDeps deps_;
  KTextController* query_;
  KField* field_ = nullptr;
  std::unique_ptr<MessageSearch> search_;
  std::optional<std::tuple<QString, std::optional<QString>, QString>> scope_;
  bool invalidDate_ = false;
  std::optional<SearchFilterOption> person_;
  std::optional<SearchFilterOption> channel_;
  QWidget* filters_ = nullptr;
  QLabel* filterText_ = nullptr;
  QWidget* before_ = nullptr;
  QWidget* empty_ = nullptr;
  KLiveText* count_ = nullptr;
  QVBoxLayout* results_ = nullptr;
  QWidget* resultsBox_ = nullptr;
  QWidget* progress_ = nullptr;
  QLabel* error_ = nullptr;
  KButton* retry_ = nullptr;
  KButton* more_ = nullptr;
  QString shownFrom_;
};

}  // namespace kivora
