#include "model/records/guild.h"

namespace kivora {

QString Guild::id() const { return stringAt(json(), "id"); }
QString Guild::name() const { return stringAt(json(), "name"); }

QList<Channel> Guild::channels() const {
  QList<Channel> out;
  const auto maps = json_.members("channels");
  out.reserve(static_cast<qsizetype>(maps.size()));
  for (const SharedJson& m : maps) out.push_back(Channel(m));
  return out;
}

bool Guild::fanCommunity() const {
  if (isTrue(json(), "fan_community")) return true;
  const Json& features = field(json(), "features");
  if (!features.is_array()) return false;
  for (const auto& f : features) {
    if (isText(f, "fan-community")) return true;
  }
  return false;
}

bool Guild::verifiedOfficial() const {
  const Json& verified = field(json(), "verified_official");
  if (verified.is_boolean()) return verified.get<bool>();
  return isTrue(json(), "official");
}

bool Guild::mandatoryMembership() const { return isTrue(json(), "mandatory_membership"); }

}  // namespace kivora
