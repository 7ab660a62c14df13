#pragma once
// What the voice tests and benches hear in 48 kHz mono PCM16: the power of
// one frequency (Goertzel) relative to the chunk's energy, and the level.
#include <QByteArray>
#include <QtEndian>
#include <cmath>
#include <numbers>

namespace kivora::test {

inline double tonePower(const QByteArray& pcm, double hz) {
  const qsizetype n = pcm.size() / 2;
  if (n == 0) return 0;
  const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 48000.0);
  double s1 = 0, s2 = 0, energy = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const double x = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0;
    energy += x * x;
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  if (energy == 0) return 0;
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (energy * static_cast<double>(n));
}

inline double rms(const QByteArray& pcm) {
  const qsizetype n = pcm.size() / 2;
  double sum = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const double x = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0;
    sum += x * x;
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

}  // namespace kivora::test
