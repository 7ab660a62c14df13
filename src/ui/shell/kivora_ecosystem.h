#pragma once
// The application's ecosystem footer: the brand list of the maker's host
// ("/marcas.json" on KIVORA_BRANDS_BASE), kept in the device's store, shown
// in the settings' about section for the product "kivora".
#include <QUrl>

#include "modules/ecossistema/ecossistema_rodape.h"

class QWidget;

namespace kivora {

class Clock;
class KivoraState;

QUrl kivoraBrandsUrl();
// The brands' logos, one client per fetch without credentials; a status
// other than 200 or a body over 4 MiB fails.
ecossistema::BaixarLogo kivoraBrandLogos(Clock& clock);
ecossistema::EcossistemaFonte kivoraBrandsSource(KivoraState& state);
QWidget* ecosystemFooter(KivoraState& state, QWidget* parent);

}  // namespace kivora
