/*
 * Shows the stage of one voice channel: speaker and audience counts, a hint on the user's own
 * role, the user's own buttons and, for moderators, a row per participant. The header and hint are
 * built once, while rebuild() replaces the body below them whenever the voice area, engine or
 * community signals a change. Buttons call act(), which holds busy_ while the request runs and
 * rebuilds before and after it. New roles are not written here; they are read back from the voice
 * states on a later rebuild.
 */
#include "ui/voice/voice_stage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/permissions.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/community/community_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/icon_theme.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/perform.h"
#include "ui/voice/voice_metrics.h"
#include "ui/voice/voice_stage_rules.h"
#include "model/async/clock.h"

namespace kivora {

namespace {

QCoro::Task<void> runStageAction(QPointer<VoiceArea> voice, QString action, std::optional<QString> invitedAt,
                                 std::optional<QString> userId) {
  // The voice area may be gone by the time the action runs; the step then ends without an error.
  if (!voice) co_return;
  QCoro::Task<void> acting = voice->stageAction(action, invitedAt, userId);
  co_await std::move(acting);
}

}  // namespace

VoiceStageControls::VoiceStageControls(Channel channel, VoiceDeps deps, QWidget* parent)
    : QWidget(parent), channel_(std::move(channel)), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("voice-stage-controls"));
  setAttribute(Qt::WA_StyledBackground, true);
  column_ = new QVBoxLayout(this);
  const KStageMetrics& m = kStageMetrics;
  column_->setContentsMargins(m.inset, m.inset, m.inset, m.inset);
  column_->setSpacing(m.gap);
  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(QString(QChar(char16_t(static_cast<uint>(KLineGlyph::microphone)))), this);
  QFont glyph(kLineFont);
  glyph.setPixelSize(int(m.icon));
  icon->setFont(glyph);
  setThemedTextColor(icon, [](const KivoraTheme& theme) { return theme.colors.primary; });
  header->addWidget(icon);
  auto* title = new QLabel(deps_.t(QStringLiteral("stage")), this);
  QFont bold = title->font();
  bold.setPixelSize(int(m.titleSize));
  bold.setBold(true);
  title->setFont(bold);
  header->addWidget(title);
  auto* counts = new QLabel(this);
  counts->setObjectName(QStringLiteral("voice-stage-counts"));
  header->addWidget(counts, 1);
  column_->addLayout(header);
  // Lives outside body_, so it survives the rebuilds and can be compared with the next text.
  hint_ = new KLiveText(QString(), this);
  hint_->setObjectName(QStringLiteral("voice-stage-role"));
  hint_->setWordWrap(true);
  column_->addWidget(hint_);
  const auto changed = [this] { rebuild(); };
  if (deps_.voice) {
    connect(&deps_.voice->revision(), &ValueSignalBase::changed, this, changed);
    connect(&deps_.voice->engine(), &AdaptiveVoice::notified, this, changed);
  }
  if (deps_.community) connect(&deps_.community->revision(), &ValueSignalBase::changed, this, changed);
  if (deps_.notified) deps_.notified(this, changed);
  // The first fill must come after column_, hint_ and the counts label exist, since rebuild() uses
  // them.
  rebuild();
}

QCoro::Task<void> VoiceStageControls::act(QString action, std::optional<QString> invitedAt,
                                          std::optional<QString> userId) {
  // One action at a time: a second call returns at once, without queuing or an error.
  if (busy_) co_return;
  busy_ = true;
  // Disables the buttons before the request starts. This replaces the body that holds the clicked
  // button, which is why rebuild() defers the deletion.
  rebuild();
  QPointer<VoiceStageControls> self(this);
  QPointer<VoiceArea> voice = deps_.voice;
  QCoro::Task<void> acting =
      perform(this, [voice, action, invitedAt, userId] { return runStageAction(voice, action, invitedAt, userId); });
  try {
    co_await std::move(acting);
  } catch (...) {
    // The lock must be released on failure too, or the buttons would stay disabled. The panel may
    // already be gone, so self is tested first; the error then goes on to the caller either way.
    if (self) {
      self->busy_ = false;
      self->rebuild();
    }
    throw;
  }
  if (!self) co_return;
  busy_ = false;
  rebuild();
}

void VoiceStageControls::rebuild() {
  const KStageMetrics& m = kStageMetrics;
  std::vector<Json> states;
  if (deps_.voice) {
    const auto found = deps_.voice->voiceStates().constFind(channel_.id());
    if (found != deps_.voice->voiceStates().constEnd()) states = found->records();
  }
  // Read once per rebuild, so the hint, the own buttons and the rows judge invitations against the
  // same moment.
  const qint64 now = deps_.clock ? deps_.clock->nowMs() : Clock::system().nowMs();
  const QString self = deps_.selfId();
  // Stays an empty object when the user has no state in this channel or the self id is empty. The
  // first matching record wins.
  Json own = Json::object();
  for (const Json& s : states)
    if (!self.isEmpty() && string(field(s, "user_id")) == self) {
      own = s;
      break;
    }
  int speakers = 0;
  for (const Json& s : states) speakers += stageSpeaker(s) ? 1 : 0;
  if (auto* counts = findChild<QLabel*>(QStringLiteral("voice-stage-counts")))
    counts->setText(deps_.t(QStringLiteral("stageSpeakers")) + QStringLiteral(": ") + QString::number(speakers) +
                    QStringLiteral(" · ") + deps_.t(QStringLiteral("stageAudience")) + QStringLiteral(": ") +
                    QString::number(int(states.size()) - speakers));
  // Speaking is tested first, so a speaker gets the speaker hint even if the record also carries
  // an invitation.
  const QString hint = stageSpeaker(own)        ? QStringLiteral("stageSpeakerHint")
                       : stageInvited(own, now) ? QStringLiteral("stageInvitationHint")
                                                : QStringLiteral("stageAudienceHint");
  // Changes can arrive often; the live text is set only when the wording differs from what is
  // shown.
  if (hint_->text() != deps_.t(hint)) hint_->setLiveText(deps_.t(hint));

  const bool moderator = deps_.community && deps_.community->can(Permissions::kVoiceModeration);
  // Being connected is not enough: the joined channel must be the one these controls were made
  // for. Elsewhere the counts and hint still show, but no buttons do.
  const bool here = deps_.voice && deps_.voice->engine().connected() && deps_.voice->voiceChannel() &&
                    deps_.voice->voiceChannel()->id() == channel_.id();
  if (body_) body_->deleteLater();
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(m.gap);
  // Shared by the own buttons and the moderator rows. The values are captured by copy, because the
  // records they come from are local to this rebuild.
  const auto button = [this](const StageButton& b, std::optional<QString> invitedAt, std::optional<QString> userId,
                             QWidget* parent) {
    KButton::Options options;
    options.secondary = !b.primary;
    const QString action = b.action;
    auto* w = new KButton(
        b.label, [this, action, invitedAt, userId] { detach(act(action, invitedAt, userId), "stage action"); }, options,
        parent);
    w->setObjectName(QStringLiteral("voice-stage-") + b.label);
    w->setEnabled(!busy_);
    return w;
  };
  if (here) {
    auto* own_row = new QHBoxLayout;
    for (const StageButton& b : stageOwnButtons(own, moderator, now)) {
      std::optional<QString> invitedAt;
      // Accepting sends the invitation time from the record this button was built from, which ties
      // the answer to that invitation. The other own actions send none.
      if (b.action == QLatin1String("accept")) invitedAt = stringAt(own, "stage_invited_at");
      // No user id is passed for the user's own actions; the moderator rows below pass the id of
      // the participant they act on.
      own_row->addWidget(button(b, invitedAt, std::nullopt, body_));
    }
    own_row->addStretch(1);
    column->addLayout(own_row);
  }
  if (moderator && here && !states.empty()) {
    auto* manage = new QLabel(deps_.t(QStringLiteral("stageManage")), body_);
    manage->setObjectName(QStringLiteral("voice-stage-manage"));
    QFont bold = manage->font();
    bold.setBold(true);
    manage->setFont(bold);
    column->addWidget(manage);
    auto* scroll = new QScrollArea(body_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // A long list scrolls within this height instead of stretching the controls.
    scroll->setMaximumHeight(m.listMaxHeight);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    for (const Json& s : stageOrder(states)) {
      const StageRow r = stageRow(s, now);
      const QString userId = string(field(s, "user_id"));
      auto* line = new QWidget(list);
      line->setObjectName(QStringLiteral("voice-stage-row-") + userId);
      auto* h = new QHBoxLayout(line);
      h->setContentsMargins(0, 0, 0, 0);
      h->addWidget(new QLabel(r.name, line), 1);
      h->addWidget(new QLabel(deps_.t(r.role), line));
      // A row without a button shows the invited text in its place, so the last column is filled
      // either way.
      if (r.button)
        h->addWidget(button(*r.button, std::nullopt, userId, line));
      else
        h->addWidget(new QLabel(deps_.t(QStringLiteral("stageInvited")), line));
      rows->addWidget(line);
    }
    scroll->setWidget(list);
    column->addWidget(scroll);
  }
  column_->addWidget(body_);
}

}  // namespace kivora
