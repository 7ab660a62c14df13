#pragma once
// What the program and its microphone module share. The module links Qt
// Multimedia (and through it the sound server's client) so that the program
// does not: a start that records no voice note maps none of it. Only plain
// C crosses the boundary.

extern "C" {

// Bumped whenever a field of KivoraMicrophoneModule changes; a module of
// another version is not used.
constexpr int kKivoraMicrophoneVersion = 1;

// One running capture; only the module sees inside it.
struct KivoraMicrophoneCapture;

// Called on the thread that started the capture, from inside the module.
struct KivoraMicrophoneEvents {
  void* context;
  // Signed 16-bit little-endian samples, interleaved; valid only during the
  // call.
  void (*samples)(void* context, const char* pcm, int bytes);
  // The device went away or the sound server refused the stream.
  void (*failed)(void* context);
};

struct KivoraMicrophoneModule {
  int version;
  // Whether the system has an input device to record from.
  bool (*hasInput)();
  // Starts recording from the default input; null when it cannot.
  KivoraMicrophoneCapture* (*start)(KivoraMicrophoneEvents events, int sampleRate, int channels);
  // Hands over what is still buffered, stops and frees the capture; no
  // event follows.
  void (*stop)(KivoraMicrophoneCapture* capture);
};

// The one symbol the module exports.
using KivoraMicrophoneEntry = const KivoraMicrophoneModule* (*)();
#define KIVORA_MICROPHONE_ENTRY "kivora_microphone_module"

}  // extern "C"
