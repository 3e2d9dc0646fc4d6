# Every third-party dependency is found here, once. All come from Debian 12's packages
# (scripts/packages.txt).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
# The URL parser's IDNA mapping: libidn2 (IDNA2008 with UTS 46 mapping) or ICU (UTS 46,
# as the web engine itself maps host names).
set(VELKO_IDNA "libidn2" CACHE STRING "IDNA implementation of the URL parser: libidn2 or icu")
if(VELKO_IDNA STREQUAL "icu")
  pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
endif()
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# The per-user archive an update arrives in (tar + xz).
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

if(VELKO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
  # TLS for loopback HTTPS servers in tests (libssl-dev comes with libcurl4-openssl-dev).
  find_package(OpenSSL)
endif()
if(VELKO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
if(VELKO_BUILD_QT)
  find_package(Qt6 COMPONENTS Core Gui Widgets Network WebEngineCore WebEngineWidgets WebChannel DBus)
  if(NOT Qt6_FOUND)
    message(WARNING "Qt 6 WebEngine not found: the browser executable is not built")
    set(VELKO_BUILD_QT OFF)
  endif()
endif()

# velko_library(name SOURCES ... DEPS ...): one library per layer, included as "name/x.h".
function(velko_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velko_${name} STATIC ${ARG_SOURCES})
  target_include_directories(velko_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(velko_${name} PUBLIC ${ARG_DEPS})
endfunction()

# velko_test(name SOURCES ... DEPS ...): a GoogleTest program in build/bin, its cases
# registered with CTest.
function(velko_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELKO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELKO_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VELKO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit)
endfunction()
