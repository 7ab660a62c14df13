# Writes the licence notice of the KivoraLine and KivoraFill icon fonts.
set(text "Kivora Line and Kivora Fill icon fonts

The glyph outlines of these fonts are taken from Material Icons,
Copyright Google LLC, licensed under the Apache License, Version 2.0
(reproduced below). The selection of glyphs and their code points are
Kivora's own.

")
if(EXISTS ${APACHE})
  file(READ ${APACHE} apache)
  string(APPEND text "${apache}")
else()
  string(APPEND text "Apache License, Version 2.0: https://www.apache.org/licenses/LICENSE-2.0\n")
endif()
file(WRITE ${OUT} "${text}")
