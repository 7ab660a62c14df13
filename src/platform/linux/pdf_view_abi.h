#pragma once
// What the program and its PDF module share. The module links Qt PDF (and
// through it the PDF engine and its image codecs) so that the program does
// not: a start that shows no document maps none of it. Only plain C and one
// widget pointer cross the boundary; the module is built against the same
// Qt as the program and runs on its thread.

extern "C" {

// Bumped whenever a field of KivoraPdfViewModule changes; a module of
// another version is not used.
constexpr int kKivoraPdfViewVersion = 1;

struct KivoraPdfViewModule {
  int version;
  // A scrolling, zooming view (a QWidget, returned as void*) of the document
  // in the `size` bytes at `bytes` (copied), as a child of `parent` (a
  // QWidget), named `sourceName` (UTF-8). Null when the document cannot be
  // opened; nothing of it is left then. `pageCount` receives its pages.
  void* (*createView)(const char* bytes, long long size, const char* sourceName, void* parent, int* pageCount);
};

// The one symbol the module exports.
using KivoraPdfViewEntry = const KivoraPdfViewModule* (*)();
#define KIVORA_PDF_VIEW_ENTRY "kivora_pdf_view_module"

}  // extern "C"
