#pragma once
// The application's ecosystem footer: the brand list of the maker's host
// ("/marcas.json" on KIVORA_BRANDS_BASE), kept in the device's store, shown
// in the settings' about section for the product "kivora".
#include <QUrl>

#include "modules/ecossistema/ecossistema_fonte.h"

class QWidget;

namespace kivora {

class KivoraState;

QUrl kivoraBrandsUrl();
ecossistema::EcossistemaFonte kivoraBrandsSource(KivoraState& state);
QWidget* ecosystemFooter(KivoraState& state, QWidget* parent);

}  // namespace kivora
