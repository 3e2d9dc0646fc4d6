# Dependencies of the Windows cross build. Debian has no mingw builds of the native libraries
# (SQLite, libcurl, libsodium, libidn2, RE2, libpsl), so this build carries only the layers that
# need none of them. fmt is used header-only from Debian's Linux package, whose headers are
# plain C++; GoogleTest is compiled from Debian's source package.
set(VELKO_BUILD_QT OFF CACHE BOOL "" FORCE)
set(VELKO_BUILD_BENCH OFF CACHE BOOL "" FORCE)
set(VELKO_WINDOWS_LAYERS base url settings update protocol platform)

find_package(Threads REQUIRED)

# Only fmt's own folder is exposed: the rest of /usr/include holds Linux headers.
set(_velko_third_party ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${_velko_third_party})
if(NOT EXISTS ${_velko_third_party}/fmt)
  file(CREATE_LINK /usr/include/fmt ${_velko_third_party}/fmt SYMBOLIC)
endif()
add_library(velko_fmt_header_only INTERFACE)
target_include_directories(velko_fmt_header_only SYSTEM INTERFACE ${_velko_third_party})
target_compile_definitions(velko_fmt_header_only INTERFACE FMT_HEADER_ONLY=1)
add_library(fmt::fmt ALIAS velko_fmt_header_only)

if(VELKO_BUILD_TESTS)
  set(VELKO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
  if(NOT EXISTS ${VELKO_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${VELKO_GTEST_SOURCE} (install the googletest package)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${VELKO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest's own build defines the GTest:: names the tests link.
endif()

# The same helpers as the Linux build (cmake/Dependencies.cmake).
function(velko_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velko_${name} STATIC ${ARG_SOURCES})
  target_include_directories(velko_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(velko_${name} PUBLIC ${ARG_DEPS})
  # Unicode Win32 calls throughout; no min/max macros from windows.h.
  target_compile_definitions(velko_${name} PUBLIC UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
                                                  _WIN32_WINNT=0x0A00)
endfunction()

# One CTest test per program: every start of a program under wine costs about a second, so the
# cases are not discovered one by one. CTest runs the program through the toolchain's emulator.
function(velko_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00
    VELKO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELKO_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VELKO_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "unit;windows" TIMEOUT 600)
endfunction()
