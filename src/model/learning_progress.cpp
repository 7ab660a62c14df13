#include "model/learning_progress.h"

#include <algorithm>

namespace kivora {

namespace {

const QStringList& profiles() {
  static const QStringList names = {QStringLiteral("iniciante"), QStringLiteral("amigos"), QStringLiteral("comunidade"),
                                    QStringLiteral("criador")};
  return names;
}

// The text members among the first kStepsKept of them, sorted, once each.
QStringList steps(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  int counted = 0;
  for (const Json& item : value) {
    if (!item.is_string()) continue;
    if (counted++ == LearningProgress::kStepsKept) break;
    const QString id = QString::fromStdString(item.get<std::string>());
    if (!out.contains(id)) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Json list(const QStringList& ids) {
  Json out = Json::array();
  for (const QString& id : ids) out.push_back(id.toStdString());
  return out;
}

}  // namespace

LearningProgress LearningProgress::fromJson(const Json& value) {
  LearningProgress p;
  if (!value.is_object()) return p;
  const Json& profile = field(value, "profile");
  if (profile.is_string() && profiles().contains(QString::fromStdString(profile.get<std::string>())))
    p.profile = QString::fromStdString(profile.get<std::string>());
  p.invited = isTrue(value, "invited");
  p.simple = isTrue(value, "simple");
  p.active = !p.profile.isEmpty() && isTrue(value, "active");
  const Json& cursor = field(value, "cursor");
  if (cursor.is_number_integer()) {
    const qint64 at = cursor.is_number_unsigned()
                          ? static_cast<qint64>(std::min<quint64>(cursor.get<quint64>(), kLastCursor))
                          : cursor.get<qint64>();
    p.cursor = static_cast<int>(std::clamp<qint64>(at, 0, kLastCursor));
  }
  p.done = steps(field(value, "done"));
  p.skipped = steps(field(value, "skipped"));
  return p;
}

Json LearningProgress::toJson() const {
  QStringList doneSorted = done;
  QStringList skippedSorted = skipped;
  doneSorted.removeDuplicates();
  skippedSorted.removeDuplicates();
  std::sort(doneSorted.begin(), doneSorted.end());
  std::sort(skippedSorted.begin(), skippedSorted.end());
  return Json{{"profile", profile.toStdString()},
              {"invited", invited},
              {"simple", simple},
              {"active", active},
              {"cursor", cursor},
              {"done", list(doneSorted)},
              {"skipped", list(skippedSorted)}};
}

}  // namespace kivora
