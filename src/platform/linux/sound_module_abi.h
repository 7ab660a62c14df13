#pragma once
// What the program and its sound module share. The module links Qt
// Multimedia and the sound server's client so that the program does not: a
// start that plays no sound maps none of it. Only plain C crosses the
// boundary, so the two sides never depend on each other's C++ types.

extern "C" {

// Bumped whenever a field of KivoraSoundModule changes; a module of another
// version is not used.
constexpr int kKivoraSoundModuleVersion = 2;

// One sound effect of the module; only the module sees inside it.
struct KivoraSoundEffect;

// Called on the thread that created the effect, from inside the module.
struct KivoraSoundEffectEvents {
  void* context;
  void (*statusChanged)(void* context);
  void (*playingChanged)(void* context);
};

enum KivoraSoundStatus : int {
  kKivoraSoundNull = 0,
  kKivoraSoundLoading = 1,
  kKivoraSoundReady = 2,
  kKivoraSoundError = 3,
};

constexpr int kKivoraSoundLoopForever = -2;

struct KivoraSoundModule {
  int version;
  KivoraSoundEffect* (*create)(KivoraSoundEffectEvents events);
  // Stops the sound; no event follows.
  void (*destroy)(KivoraSoundEffect* effect);
  // A "qrc:" or "file:" address in UTF-8.
  void (*setSource)(KivoraSoundEffect* effect, const char* address);
  int (*status)(const KivoraSoundEffect* effect);
  bool (*isPlaying)(const KivoraSoundEffect* effect);
  void (*setVolume)(KivoraSoundEffect* effect, float volume);
  void (*setLoopCount)(KivoraSoundEffect* effect, int loops);
  void (*play)(KivoraSoundEffect* effect);
  void (*stop)(KivoraSoundEffect* effect);
  // Calls `each` once per audio device of the sound server, inputs first:
  // `input` true for a microphone, the id the sound server opens it by and
  // its description, both UTF-8; `isDefault` marks the server's default.
  void (*listAudioDevices)(void* context,
                           void (*each)(void* context, bool input, const char* id, const char* label, bool isDefault));
};

// The one symbol the module exports.
using KivoraSoundModuleEntry = const KivoraSoundModule* (*)();
#define KIVORA_SOUND_MODULE_ENTRY "kivora_sound_module"

}  // extern "C"
