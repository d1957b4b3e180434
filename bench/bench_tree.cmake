# Shared by the benchmarks that are also projects of their own (bench/link, bench/text): run
# as a project, it builds panelpush and panelsim from the tree beside it; added from the tree's
# own build, it uses the targets that build already has. Either way PANEL_ROOT is the tree and
# bench_alloc_probe the heap probe the benchmarks preload (bench/link/alloc_probe.c).
if(CMAKE_SOURCE_DIR STREQUAL CMAKE_CURRENT_SOURCE_DIR)
  set(CMAKE_CXX_STANDARD 20)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
  endif()
  set(PANEL_TESTS OFF CACHE BOOL "" FORCE)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/.. panel)
endif()
get_filename_component(PANEL_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Counts heap calls and peak bytes of a program it is preloaded into, in a shared file that
# outlives _exit.
if(NOT TARGET bench_alloc_probe)
  add_library(bench_alloc_probe SHARED ${PANEL_ROOT}/bench/link/alloc_probe.c)
  set_target_properties(bench_alloc_probe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endif()
