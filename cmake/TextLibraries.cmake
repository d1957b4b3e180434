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
