#pragma once
// What the program and its message-player module share. The module links Qt
// Multimedia (and through it GStreamer and the sound server's client) so
// that the program does not: a start that plays no voice note or video maps
// none of it. Only plain C crosses the boundary.

extern "C" {

// Bumped whenever a field of KivoraMessagePlayerModule changes; a module of
// another version is not used.
constexpr int kKivoraMessagePlayerVersion = 2;

// One player of the module; only the module sees inside it.
struct KivoraMessagePlayer;

// Called on the thread that created the player, from inside the module.
struct KivoraMessagePlayerEvents {
  void* context;
  // The status, playing state, position or duration changed.
  void (*changed)(void* context);
  // A video frame: `width` by `height` pixels of RGBA, `stride` bytes a row,
  // valid only during the call.
  void (*frame)(void* context, const unsigned char* rgba, int width, int height, int stride);
};

enum KivoraMessagePlayerStatus : int {
  kKivoraPlayerEmpty = 0,
  kKivoraPlayerLoading = 1,
  kKivoraPlayerReady = 2,
  kKivoraPlayerEnded = 3,
  kKivoraPlayerFailed = 4,
};

struct KivoraMessagePlayerModule {
  int version;
  // `video`: frames are delivered through the frame event.
  KivoraMessagePlayer* (*create)(KivoraMessagePlayerEvents events, bool video);
  // Stops the player; no event follows.
  void (*destroy)(KivoraMessagePlayer* player);
  // A "file:" address in UTF-8.
  void (*setSource)(KivoraMessagePlayer* player, const char* address);
  // The `size` bytes at `bytes` (copied into the player), played from
  // memory; `contentType` (UTF-8) is the hint of their format.
  void (*setSourceBytes)(KivoraMessagePlayer* player, const char* bytes, long long size, const char* contentType);
  int (*status)(const KivoraMessagePlayer* player);
  bool (*playing)(const KivoraMessagePlayer* player);
  long long (*position)(const KivoraMessagePlayer* player);
  long long (*duration)(const KivoraMessagePlayer* player);
  void (*play)(KivoraMessagePlayer* player);
  void (*pause)(KivoraMessagePlayer* player);
  void (*stop)(KivoraMessagePlayer* player);
  void (*seek)(KivoraMessagePlayer* player, long long ms);
  void (*setVolume)(KivoraMessagePlayer* player, float volume);
};

// The one symbol the module exports.
using KivoraMessagePlayerEntry = const KivoraMessagePlayerModule* (*)();
#define KIVORA_MESSAGE_PLAYER_ENTRY "kivora_message_player_module"

}  // extern "C"
