// Writes the alerts' ten sounds as 16-bit mono WAV files at 48 kHz into the
// folder named on the command line. They are synthesised rather than shipped,
// so the tree holds no recordings and every build has the same sounds. The
// ringtone loops: it starts and ends in silence, so the seam never clicks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

struct Note {
  double startS;
  double lengthS;
  std::vector<double> hertz;
  double level;
};

// Each note rises in 4 ms and fades out exponentially, reaching silence at
// its end, so no note starts or stops on a jump.
std::vector<int16_t> render(const std::vector<Note>& notes, double totalS) {
  const size_t frames = size_t(std::lround(totalS * kRate));
  std::vector<double> mix(frames, 0.0);
  for (const Note& note : notes) {
    const size_t first = size_t(std::lround(note.startS * kRate));
    const size_t count = size_t(std::lround(note.lengthS * kRate));
    for (size_t i = 0; i < count && first + i < frames; ++i) {
      const double t = double(i) / kRate;
      const double attack = std::min(1.0, t / 0.004);
      const double rest = 1.0 - double(i) / double(count);
      const double decay = std::exp(-3.0 * (1.0 - rest)) * rest;
      double sample = 0;
      for (double hz : note.hertz) sample += std::sin(2 * kPi * hz * t);
      mix[first + i] += note.level * attack * decay * sample / double(note.hertz.size());
    }
  }
  std::vector<int16_t> pcm(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double clipped = std::max(-1.0, std::min(1.0, mix[i]));
    pcm[i] = int16_t(std::lround(clipped * 32767.0));
  }
  return pcm;
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

bool writeWav(const std::string& path, const std::vector<int16_t>& pcm) {
  std::string out = "RIFF";
  const uint32_t data = uint32_t(pcm.size() * 2);
  put32(out, 36 + data);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, kRate);
  put32(out, kRate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, data);
  for (int16_t s : pcm) put16(out, uint16_t(s));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  struct Sound {
    const char* name;
    std::vector<Note> notes;
    double totalS;
  };
  const double e5 = 659.25, a5 = 880.0, c6 = 1046.5, e6 = 1318.5, g4 = 392.0, c5 = 523.25;
  const std::vector<Sound> sounds = {
      {"join", {{0.0, 0.14, {e5}, 0.5}, {0.09, 0.22, {a5}, 0.5}}, 0.34},
      {"leave", {{0.0, 0.14, {a5}, 0.5}, {0.09, 0.22, {e5}, 0.5}}, 0.34},
      {"message", {{0.0, 0.09, {c6}, 0.45}, {0.06, 0.16, {e6}, 0.4}}, 0.24},
      {"mention", {{0.0, 0.08, {e6}, 0.45}, {0.07, 0.08, {e6}, 0.45}, {0.14, 0.2, {c6 * 2}, 0.35}}, 0.36},
      // Two rings of a two-tone bell, then a pause; the file is one period.
      {"call", {{0.0, 0.42, {e5, a5}, 0.55}, {0.5, 0.42, {e5, a5}, 0.55}}, 2.0},
      {"disconnect", {{0.0, 0.12, {a5}, 0.45}, {0.1, 0.12, {e5}, 0.45}, {0.2, 0.24, {c5}, 0.45}}, 0.46},
      {"mute", {{0.0, 0.07, {e5}, 0.4}, {0.05, 0.1, {c5}, 0.4}}, 0.16},
      {"unmute", {{0.0, 0.07, {c5}, 0.4}, {0.05, 0.1, {e5}, 0.4}}, 0.16},
      {"deafen", {{0.0, 0.09, {c5}, 0.4}, {0.07, 0.14, {g4}, 0.4}}, 0.22},
      {"undeafen", {{0.0, 0.09, {g4}, 0.4}, {0.07, 0.14, {c5}, 0.4}}, 0.22},
  };
  for (const Sound& sound : sounds) {
    const std::string path = folder + "/" + sound.name + ".wav";
    if (!writeWav(path, render(sound.notes, sound.totalS))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
