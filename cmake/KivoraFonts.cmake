# The design system's fonts, gathered at build time into <build>/assets/fonts:
# the two icon fonts generated from Debian's Material icon font, Source Sans 3
# from the cache that scripts/install-deps fills, and the licence texts of
# every font the client uses. Nothing here is committed.

set(KIVORA_FONT_DIR ${CMAKE_BINARY_DIR}/assets/fonts)
set(KIVORA_FONT_CACHE "$ENV{HOME}/.cache/kivora/fonts" CACHE PATH
    "Where scripts/install-deps keeps the fonts fetched from the npm registry")
set(KIVORA_MATERIAL_FONT
    /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
set(KIVORA_MATERIAL_CODEPOINTS
    /usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss)

# Debian's fontTools lives in the system interpreter, which may not be the
# first python3 on PATH.
find_program(KIVORA_FONT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(KIVORA_FONT_PYTHON)
  execute_process(COMMAND ${KIVORA_FONT_PYTHON} -c "import fontTools"
    RESULT_VARIABLE _kivora_fonttools OUTPUT_QUIET ERROR_QUIET)
endif()

set(_kivora_font_outputs)
if(KIVORA_FONT_PYTHON AND _kivora_fonttools EQUAL 0 AND EXISTS ${KIVORA_MATERIAL_FONT})
  set(_icon_tool ${PROJECT_SOURCE_DIR}/tools/fonts/make_icon_fonts.py)
  add_custom_command(
    OUTPUT ${KIVORA_FONT_DIR}/KivoraLine.ttf ${KIVORA_FONT_DIR}/KivoraFill.ttf
           ${KIVORA_FONT_DIR}/icon-manifest.json
    COMMAND ${KIVORA_FONT_PYTHON} ${_icon_tool} ${KIVORA_MATERIAL_FONT}
            ${KIVORA_MATERIAL_CODEPOINTS} ${KIVORA_FONT_DIR}
    DEPENDS ${_icon_tool} ${PROJECT_SOURCE_DIR}/tools/fonts/kivora_icons.py ${KIVORA_MATERIAL_FONT}
    COMMENT "Generating the KivoraLine and KivoraFill icon fonts"
    VERBATIM)
  list(APPEND _kivora_font_outputs ${KIVORA_FONT_DIR}/KivoraLine.ttf)
else()
  message(WARNING "Icon fonts not generated: run scripts/install-deps "
                  "(python3-fonttools, fonts-material-design-icons-iconfont)")
endif()

# Copies `from` to `to` inside the font folder when the source exists.
function(_kivora_font_copy from to)
  if(EXISTS ${from})
    add_custom_command(OUTPUT ${KIVORA_FONT_DIR}/${to}
      COMMAND ${CMAKE_COMMAND} -E copy ${from} ${KIVORA_FONT_DIR}/${to}
      DEPENDS ${from} VERBATIM)
    set(_kivora_font_outputs ${_kivora_font_outputs} ${KIVORA_FONT_DIR}/${to} PARENT_SCOPE)
  else()
    message(WARNING "Font asset missing: ${from} (run scripts/install-deps)")
  endif()
endfunction()

set(_source_sans ${KIVORA_FONT_CACHE}/source-sans-3.52.0)
foreach(w Regular It Semibold SemiboldIt Bold BoldIt)
  _kivora_font_copy(${_source_sans}/SourceSans3-${w}.otf SourceSans3-${w}.otf)
endforeach()

# Licence texts under the names the program entry registers.
_kivora_font_copy(${_source_sans}/LICENSE.md sourcesans3-OFL.txt)
_kivora_font_copy(/usr/share/doc/fonts-sora/copyright sora-OFL.txt)
_kivora_font_copy(/usr/share/doc/fonts-noto-cjk/copyright notosansjp-OFL.txt)
_kivora_font_copy(/usr/share/doc/fonts-noto-cjk/copyright NotoSansSC-OFL.txt)
_kivora_font_copy(/usr/share/doc/fonts-noto-cjk/copyright NotoSansKR-OFL.txt)
_kivora_font_copy(/usr/share/doc/fonts-noto-color-emoji/copyright NotoColorEmoji-LICENSE.txt)

# The icon fonts carry the notice of the icon set their outlines come from.
set(_icon_notice ${KIVORA_FONT_DIR}/KivoraLine-MIT.txt)
add_custom_command(OUTPUT ${_icon_notice}
  COMMAND ${CMAKE_COMMAND} -DOUT=${_icon_notice}
          -DAPACHE=/usr/share/common-licenses/Apache-2.0
          -P ${PROJECT_SOURCE_DIR}/cmake/KivoraIconNotice.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/KivoraIconNotice.cmake VERBATIM)
list(APPEND _kivora_font_outputs ${_icon_notice})

add_custom_target(kivora_fonts ALL DEPENDS ${_kivora_font_outputs})
add_dependencies(kivora_ui kivora_fonts)
# Only the font loader sees the build folder's path (see kivora_file_define).
kivora_file_define(kivora_ui "/kivora_fonts\\.cpp$" KIVORA_BUILD_FONT_DIR="${KIVORA_FONT_DIR}")
