#pragma once
#include <QList>
#include <QString>

#include "model/records/channel.h"
#include "model/shared_json.h"

namespace kivora {

class Guild {
 public:
  Guild() = default;
  explicit Guild(Json json) : json_(std::move(json)) {}
  explicit Guild(SharedJson json) : json_(std::move(json)) {}

  const Json& json() const { return json_.get(); }
  const SharedJson& shared() const { return json_; }
  // The map for a change in place by an owner that knows all its holders
  // (SharedJson::editable); null when anyone else holds it.
  Json* editable(long knownHolders) { return json_.editable(knownHolders); }

  QString id() const;
  QString name() const;
  // One channel (without a viewer) per element of "channels", in order; an
  // element that is not a map gives a channel over an empty map.
  QList<Channel> channels() const;
  bool fanCommunity() const;
  bool verifiedOfficial() const;
  bool mandatoryMembership() const;

 private:
  SharedJson json_;
};

}  // namespace kivora
