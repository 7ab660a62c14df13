#pragma once
// One person the typing indicator shows, as the gateway reported them.
#include <QString>

namespace kivora {

struct PessoaDigitando {
  QString userId;
  // The event's "display_name", else the user id.
  QString displayName;
  // The event's "estilo_id" as text; empty when none.
  QString estiloId;
  bool operator==(const PessoaDigitando&) const = default;
};

}  // namespace kivora
