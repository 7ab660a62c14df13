#pragma once
// Family-link codes: twelve characters of an alphabet without the look-alikes
// (I, O, 0, 1), written as three groups of four joined by "-". Whatever a
// person types or a link carries is brought to that form before it is shown
// or kept.
#include <QString>

namespace kivora {

// The text upper-cased, every character outside the alphabet dropped, the
// first twelve kept and grouped by four ("ab cd-ef1gh" reads "ABCD-EFGH").
QString familyCode(const QString& text);
// Whether the text is a whole code as familyCode writes it: "ABCD-EFGH-JKMN".
bool completeFamilyCode(const QString& text);

}  // namespace kivora
