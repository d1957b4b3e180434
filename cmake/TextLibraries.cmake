# FreeType and fontconfig: panelpush draws text with them (-t) and bdf2glyphrow reads its
# fonts through FreeType. PANEL_DRAWS_TEXT tells the other folders whether both were found.
option(PANEL_WITH_FREETYPE "Draw text with FreeType and fontconfig (panelpush -t, bdf2glyphrow)" ON)
set(PANEL_DRAWS_TEXT OFF)
if(PANEL_WITH_FREETYPE)
  find_package(Freetype)
  find_package(Fontconfig)
  if(FREETYPE_FOUND AND Fontconfig_FOUND)
    set(PANEL_DRAWS_TEXT ON)
  else()
    message(STATUS "FreeType or fontconfig not found: panelpush draws no text (-t) and bdf2glyphrow is not "
                   "built; apt-get install libfreetype-dev libfontconfig-dev")
  endif()
else()
  message(STATUS "PANEL_WITH_FREETYPE is OFF: panelpush draws no text (-t) and bdf2glyphrow is not built")
endif()

# HarfBuzz and FriBidi: where text is drawn, they shape it (Arabic joining, ligatures, marks,
# the font's kerning tables) and put it in reading order (right-to-left scripts, numbers and
# Latin words inside them). PANEL_SHAPES_TEXT tells whether both were found; without them
# text is drawn left to right, a glyph for each character.
option(PANEL_WITH_SHAPING "Shape text with HarfBuzz and order it with FriBidi (panelpush -t)" ON)
set(PANEL_SHAPES_TEXT OFF)
if(PANEL_DRAWS_TEXT)
  if(PANEL_WITH_SHAPING)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
      pkg_check_modules(HARFBUZZ QUIET IMPORTED_TARGET harfbuzz)
      pkg_check_modules(FRIBIDI QUIET IMPORTED_TARGET fribidi)
    endif()
    if(HARFBUZZ_FOUND AND FRIBIDI_FOUND)
      set(PANEL_SHAPES_TEXT ON)
    else()
      message(STATUS "HarfBuzz or FriBidi not found: panelpush draws text left to right, unshaped; "
                     "apt-get install libharfbuzz-dev libfribidi-dev")
    endif()
  else()
    message(STATUS "PANEL_WITH_SHAPING is OFF: panelpush draws text left to right, unshaped")
  endif()
endif()
