#pragma once
// The URL-safe base64 alphabet ("-" and "_" for "+" and "/") as tokens and
// notification routing data use it: written without "=" padding, read with
// or without it.
#include <QByteArray>
#include <QStringView>
#include <optional>

namespace kivora {

QByteArray base64UrlEncode(const QByteArray& bytes);
// None for a character outside the alphabet, padding in the middle, or a
// length that no encoding has.
std::optional<QByteArray> base64UrlDecode(QStringView text);

}  // namespace kivora
