/*
 * Shows why a direct message cannot be sent and offers what can be done about it. The constructor
 * builds every label and button once, and refresh then sets texts and visibility from the open
 * channel, the relationships and the session. The buttons start detached requests and do not
 * update the notice themselves, so its owner has to call refresh when the state or the draft
 * changes.
 */
#include "ui/chat/dm_privacy_notice.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/chat/chat_metrics.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// The guarded pointer is a copy in the coroutine frame, so a messages area that is already gone
// ends the step quietly.
QCoro::Task<void> checkAgainIn(QPointer<MessagesArea> messages) {
  if (!messages) co_return;
  QCoro::Task<void> checking = messages->refreshDmSendState();
  co_await std::move(checking);
}

// The relationship button's request: a friend request to the recipient,
// named by its handle.
QCoro::Task<void> requestFriend(QPointer<HttpApi> api, QString username) {
  if (!api) co_return;
  // For the username abc the body is {"identifier": "@abc"}.
  QCoro::Task<Json> sending = api->request(QStringLiteral("POST"), apiPath({QStringLiteral("relationships")}),
                                           Json{{"identifier", (QLatin1Char('@') + username).toStdString()}});
  co_await std::move(sending);
}

}  // namespace

// The result points into the given vector, so it is valid only until that vector changes. The
// first match wins.
const Json* relationshipWith(const std::vector<Json>& relationships, const QString& userId) {
  for (const Json& r : relationships)
    if (CommunityArea::relationshipUser(r) == userId) return &r;
  return nullptr;
}

// The dependencies are kept by reference and must outlive the notice. The draft function may be
// empty, which counts as an empty draft.
DmPrivacyNotice::DmPrivacyNotice(ChatDeps& deps, std::function<QString()> draft, QWidget* parent)
    : QWidget(parent), deps_(deps), draft_(std::move(draft)) {
  setObjectName(QStringLiteral("dm-privacy-notice"));
  const ChatNoticeMetrics& m = kChatNoticeMetrics;
  auto* column = new QVBoxLayout(this);
  // Margin outside the painted box plus padding inside it. paintEvent insets the box by the margin
  // alone, so the two must stay in step.
  const int inset = int(m.privacyMargin + m.privacyPadding);
  column->setContentsMargins(inset, inset, inset, inset);
  column->setSpacing(m.privacyGap);
  reason_ = new QLabel(this);
  reason_->setWordWrap(true);
  // Shows the reason literally, even if it contains something that looks like markup.
  reason_->setTextFormat(Qt::PlainText);
  setThemedTextColor(reason_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  column->addWidget(reason_);
  draftSaved_ = new QLabel(this);
  draftSaved_->setWordWrap(true);
  setThemedTextColor(draftSaved_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(draftSaved_);
  KIcon::Options small;
  small.size = kChatPanelMetrics.closeIcon;
  copy_ = new KIcon(
      lineIcon(KLineGlyph::copy), QStringLiteral("copy"),
      [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(draft_ ? draft_() : QString());
      },
      small, this);
  column->addWidget(copy_, 0, Qt::AlignLeft);
  friendRequest_ = new KButton(
      QStringLiteral("friendRequest"),
      [this] {
        // The recipient is looked up at the click, so the request goes to whoever the open channel
        // belongs to at that moment. The username is copied, and the step no longer needs the
        // channel.
        const std::optional<Channel> channel = deps_.navigation.channel();
        const std::optional<SharedJson> recipient = channel ? channel->recipient() : std::nullopt;
        if (!recipient) return;
        QPointer<HttpApi> api(&deps_.api);
        const QString username = stringAt(**recipient, "username");
        KAction step = [api, username] { return requestFriend(api, username); };
        detach(perform(this, std::move(step)), "friend request");
      },
      KButton::Options{}, this);
  column->addWidget(friendRequest_, 0, Qt::AlignLeft);
  requestSent_ = new QLabel(this);
  setThemedTextColor(requestSent_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(requestSent_);
  checkAgain_ = new KButton(
      QStringLiteral("dmCheckAgain"),
      [this] {
        QPointer<MessagesArea> messages(&deps_.messages);
        KAction step = [messages] { return checkAgainIn(messages); };
        detach(perform(this, std::move(step)), "send state");
      },
      KButton::Options{std::nullopt, true}, this);
  column->addWidget(checkAgain_, 0, Qt::AlignLeft);
  // Must come last, since refresh touches every widget created above.
  refresh();
}

void DmPrivacyNotice::refresh() {
  const std::optional<Channel> channel = deps_.navigation.channel();
  const std::optional<QString> code = channel ? channel->dmSendCode() : std::nullopt;
  // Without a send code there is nothing to explain and the whole notice hides, leaving its labels
  // as they were.
  setVisible(code.has_value());
  if (!code) return;
  const QString text = deps_.texts.t(*code);
  // Refreshing with the same reason must not make a screen reader repeat it.
  if (reason_->text() != text) {
    reason_->setText(text);
    // Announced to screen readers as it appears or changes.
    QAccessibleEvent event(reason_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  const QString draft = draft_ ? draft_() : QString();
  draftSaved_->setText(deps_.texts.t(QStringLiteral("dmDraftSaved")));
  draftSaved_->setVisible(!draft.isEmpty());
  copy_->setVisible(!draft.isEmpty());
  const std::optional<SharedJson> recipient = channel->recipient();
  const QString recipientId = recipient ? stringAt(**recipient, "id") : QString();
  // Used within this call only, because it points into the community area's list.
  const Json* relationship = recipient ? relationshipWith(deps_.community.relationships(), recipientId) : nullptr;
  const SessionArea& s = deps_.session;
  // Offered only when the session has no lock, restriction or sanction, the channel allows a
  // request, and no relationship of any type exists. Once an outgoing request is listed, the
  // button disappears and the line below can take its place.
  friendRequest_->setVisible(recipient && !s.guardianLocked() && !s.restricted() && !s.sanction() &&
                             isTrue(channel->json(), "dm_can_request_friend") && !relationship);
  const bool outgoing = relationship && stringAt(*relationship, "type") == QLatin1String("outgoing");
  requestSent_->setText(deps_.texts.t(QStringLiteral("friendRequestSent")));
  // The sent line appears only for the two reasons that concern friendship.
  requestSent_->setVisible(
      outgoing && (*code == QLatin1String("dm_friends_only") || *code == QLatin1String("dm_teen_friends_only")));
}

void DmPrivacyNotice::paintEvent(QPaintEvent*) {
  const ChatNoticeMetrics& m = kChatNoticeMetrics;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The layout's inset is larger than this by the padding, which keeps the contents clear of the
  // outline.
  const QRectF box = QRectF(rect()).adjusted(m.privacyMargin, m.privacyMargin, -m.privacyMargin, -m.privacyMargin);
  QPainterPath path;
  path.addRoundedRect(box, m.privacyRadius, m.privacyRadius);
  const KivoraSurfaces s = KivoraSurfaces::of(this);
  p.fillPath(path, s.container);
  p.setPen(QPen(s.line, 1));
  p.drawPath(path);
}

}  // namespace kivora
