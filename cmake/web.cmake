# The web build (emcmake, the preset "web"): the program as a WebAssembly
# module for the page and for programs under Node, on a platform of its own
# (platform/*_web.cpp: files in memory, messages collected, no keyboard).
# Included before the floors are made: it sets the flags of every file.
#
# A run that ends through the program's fatal path leaves by a C++ exception,
# so exceptions are on, as WebAssembly's own (every current browser and Node
# run them). The whole module is compiled with WebAssembly SIMD: a module
# either validates with those instructions or not at all, so there is no
# level to choose at run time, and the portable kernels, compiled with it,
# are the module's one level.
option(KESTRANE_WEB_SIMD "Compile the web module with WebAssembly SIMD" ON)
option(KESTRANE_WEB_JS_EXCEPTIONS "Catch exceptions through JavaScript instead of WebAssembly's own" OFF)
if(KESTRANE_WEB_JS_EXCEPTIONS)
  set(KESTRANE_WEB_EXCEPTIONS -sDISABLE_EXCEPTION_CATCHING=0)
else()
  set(KESTRANE_WEB_EXCEPTIONS -fwasm-exceptions)
endif()
add_compile_options(${KESTRANE_WEB_EXCEPTIONS})
add_link_options(${KESTRANE_WEB_EXCEPTIONS})
if(KESTRANE_WEB_SIMD)
  add_compile_options(-msimd128)
endif()
set(KESTRANE_SOURCES_platform platform/console_web.cpp platform/files_web.cpp platform/system_web.cpp)

# The module, after the floors: the glue kestrane-core.js (an ES module that
# makes the instance) beside its kestrane-core.wasm. The functions of
# driver/web_entry.cpp are the module's exports. The glue is built for pages
# and workers; under Node it runs all the same, since the package's entry
# (web/package/kestrane.js) always hands it the compiled module itself.
function(kestrane_web_module)
  add_executable(kestrane_web driver/web_entry.cpp)
  target_link_libraries(kestrane_web PRIVATE kestrane_core)
  target_compile_options(kestrane_web PRIVATE ${KESTRANE_PROGRAM_WARNINGS})
  set(exports _malloc _free _kestrane_describe _kestrane_convert _kestrane_check_factor _kestrane_check_raster
      _kestrane_check_option _kestrane_preview _kestrane_import_rgba _kestrane_result_json _kestrane_result_bytes
      _kestrane_result_size _kestrane_release)
  list(JOIN exports "," exported)
  target_link_options(kestrane_web PRIVATE
    -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createKestraneCore -sENVIRONMENT=web,worker
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sFILESYSTEM=0 -sNODEJS_CATCH_EXIT=0 -sNODEJS_CATCH_REJECTION=0
    "-sEXPORTED_FUNCTIONS=${exported}" "-sEXPORTED_RUNTIME_METHODS=UTF8ToString")
  set_target_properties(kestrane_web PROPERTIES OUTPUT_NAME kestrane-core SUFFIX .js
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  # The console program has no use on this platform: no files but the caller's.
  set_target_properties(kestrane PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()

# The site's module files (build-web/site) and the package's folder
# (build-web/package, which npm pack packs), after every build of the module.
function(kestrane_web_site)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/web/package/package.json package_json)
  string(REGEX MATCH "\"version\": \"([0-9]+\\.[0-9]+)\\.[0-9]+\"" version_line "${package_json}")
  if(NOT CMAKE_MATCH_1 STREQUAL KESTRANE_VERSION)
    message(FATAL_ERROR "web/package/package.json gives version ${CMAKE_MATCH_1}, the program ${KESTRANE_VERSION}")
  endif()
  set(package ${CMAKE_CURRENT_SOURCE_DIR}/web/package)
  foreach(folder site package)
    set(into ${CMAKE_CURRENT_BINARY_DIR}/${folder})
    add_custom_command(TARGET kestrane_web POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${into}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/kestrane-core.js ${into}/kestrane-core.js
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/kestrane-core.wasm ${into}/kestrane.wasm
      COMMAND ${CMAKE_COMMAND} -E copy ${package}/kestrane.js ${package}/kestrane.d.ts ${into}
      VERBATIM)
  endforeach()
  add_custom_command(TARGET kestrane_web POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${package}/package.json ${package}/README.md
            ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/package
    VERBATIM)
  # A change of the hand-written files alone rebuilds the copies too.
  set_property(TARGET kestrane_web APPEND PROPERTY LINK_DEPENDS
               ${package}/kestrane.js ${package}/kestrane.d.ts ${package}/package.json ${package}/README.md)
endfunction()

# The level comparisons (tests/levels: every kernel of the build against the
# plain forms of the rules, byte for byte) as a program for Node, with the
# host's files (the record test reads the source folders). It needs GoogleTest
# built by emscripten (scripts/test-web builds it).
option(KESTRANE_WEB_LEVEL_TESTS "Build the level comparisons of the web build, to run under Node" OFF)
function(kestrane_web_level_tests)
  if(NOT KESTRANE_WEB_LEVEL_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  add_executable(kestrane_level_tests
    tests/levels/dither_reference_test.cpp
    tests/levels/level_records_test.cpp
    tests/levels/streams_reference_test.cpp
    tests/levels/tools_reference_test.cpp
    tests/support/fake_platform.cpp
    tests/support/pictures.cpp)
  target_include_directories(kestrane_level_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(kestrane_level_tests PRIVATE kestrane_core GTest::gtest GTest::gtest_main)
  target_compile_definitions(kestrane_level_tests PRIVATE KESTRANE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures")
  target_link_options(kestrane_level_tests PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
                      -sEXIT_RUNTIME=1)
  set_target_properties(kestrane_level_tests PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
