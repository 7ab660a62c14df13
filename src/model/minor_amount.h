#pragma once
// Money typed by a person and kept in a currency's minor units: the caps of
// the monthly spending limits. The number of minor-unit digits is the
// currency's own (two for BRL, USD and EUR, none for JPY and KRW, three for
// KWD), so a cap reads and saves the amount that was meant.
#include <QString>
#include <optional>

namespace kivora {

// The digits after the point of a currency's usual amounts; 2 for a code
// that names no currency.
int currencyMinorDigits(const QString& currency);

// The amount in minor units of `currency`, or none when the text is no plain
// amount: ASCII digits with at most the currency's digits after one point
// (a comma counts as the point), blanks at the ends ignored; no sign, no
// grouping, no bare point at either end.
std::optional<qint64> parseMinorAmount(const QString& text, const QString& currency);

// The text an amount in minor units is edited as: 50000 BRL -> "500.00",
// 1500000 JPY -> "1500000".
QString formatMinorAmount(qint64 amount, const QString& currency);

// A guardian's address as the family screens show it: one or two leading
// characters of the local part, "•••@" and the domain; "" for anything that
// is not one non-empty local part and one "@".
QString maskGuardianEmail(const QString& email);

}  // namespace kivora
