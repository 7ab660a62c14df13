#pragma once
// What a scanned QR code asks for. Only a short, blank-free link of a known
// shape counts; anything else is no action.
#include <QString>
#include <optional>

#include "model/links/site_hosts.h"

namespace kivora {

enum class QrActionKind { profile, invite, webLogin, login, friend_ };

struct KivoraQrAction {
  QrActionKind kind = QrActionKind::profile;
  // The username, invite code, browser sign-in code, sign-in request id or
  // user id, by kind.
  QString id;
  // The key of a login action.
  std::optional<QString> key;

  bool operator==(const KivoraQrAction&) const = default;

  static std::optional<KivoraQrAction> parse(const QString& text, const SiteHosts& hosts = SiteHosts::production());
};

}  // namespace kivora
