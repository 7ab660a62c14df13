/*
 * Converts typed money to whole minor units and back in integer arithmetic, so nothing is rounded.
 * Both directions take the digit count from the same ICU lookup and therefore scale by the same
 * power of ten. A separate helper shortens a mail address for display.
 */
#include "model/minor_amount.h"

#include <QRegularExpression>
#include <QStringList>
#include <limits>
#include <unicode/ucurr.h>

namespace kivora {

int currencyMinorDigits(const QString& currency) {
  if (currency.size() != 3) return 2;
  const std::u16string code = currency.toUpper().toStdU16String();
  UErrorCode status = U_ZERO_ERROR;
  const int32_t digits = ucurr_getDefaultFractionDigits(code.c_str(), &status);
  // The limit of six digits keeps the scale at one million or less.
  if (U_FAILURE(status) || digits < 0 || digits > 6) return 2;
  return digits;
}

std::optional<qint64> parseMinorAmount(const QString& text, const QString& currency) {
  QString typed = text.trimmed();
  typed.replace(QLatin1Char(','), QLatin1Char('.'));
  const int digits = currencyMinorDigits(currency);
  const QString pattern = digits == 0 ? QStringLiteral("^[0-9]+$")
                                      : QStringLiteral("^[0-9]+(\\.[0-9]{1,%1})?$").arg(digits);
  if (!QRegularExpression(pattern).match(typed).hasMatch()) return std::nullopt;
  const QStringList parts = typed.split(QLatin1Char('.'));
  bool ok = false;
  const qint64 whole = parts[0].toLongLong(&ok);
  // The pattern does not limit the length of the whole part, so a number too long for 64 bits is
  // caught here.
  if (!ok) return std::nullopt;
  qint64 scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  // Padding on the right gives the fraction its place value: "12.5" in BRL has "5" become "50",
  // and the result is 12 * 100 + 50 = 1250.
  const qint64 fraction = parts.size() > 1 ? parts[1].leftJustified(digits, QLatin1Char('0')).toLongLong() : 0;
  // An amount past the 64-bit range once in minor units is no amount.
  if (whole > (std::numeric_limits<qint64>::max() - fraction) / scale) return std::nullopt;
  return whole * scale + fraction;
}

QString formatMinorAmount(qint64 amount, const QString& currency) {
  const int digits = currencyMinorDigits(currency);
  if (digits == 0) return QString::number(amount);
  qint64 scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  const bool negative = amount < 0;
  // Negating as unsigned also works for the smallest qint64, which has no positive counterpart.
  const quint64 magnitude = negative ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
  const quint64 uscale = static_cast<quint64>(scale);
  // The remainder is padded with zeros on the left: 1205 in BRL gives "12.05".
  return QStringLiteral("%1%2.%3")
      .arg(negative ? QStringLiteral("-") : QString())
      .arg(magnitude / uscale)
      .arg(magnitude % uscale, digits, 10, QLatin1Char('0'));
}

QString maskGuardianEmail(const QString& email) {
  const QStringList parts = email.split(QLatin1Char('@'));
  if (parts.size() != 2 || parts[0].isEmpty()) return QString();
  const QString kept = parts[0].left(parts[0].size() == 1 ? 1 : 2);
  return kept + QStringLiteral("\u2022\u2022\u2022@") + parts[1];
}

}  // namespace kivora
