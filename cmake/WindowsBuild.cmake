# The core for 64-bit Windows: platform/windows under the same layers as on
# Linux, qenbox-find.exe, qenbox-setip.exe and the core's unit tests. No ICU,
# libcurl or GLib: the platform layer uses the system's own services.
# scripts/windows hands over jsoncpp's and googletest's source folders.
set(QENBOX_JSONCPP_SOURCE_DIR "" CACHE PATH "jsoncpp's sources (Debian's source package, unpacked)")
set(QENBOX_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "googletest's sources (libgtest-dev)")
if(NOT EXISTS "${QENBOX_JSONCPP_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "QENBOX_JSONCPP_SOURCE_DIR must name jsoncpp's sources; scripts/windows fetches them")
endif()

# Unicode entry points (the W functions) and no min/max macros from windows.h.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# jsoncpp as a static library, without its own tests and install rules.
set(JSONCPP_WITH_TESTS OFF CACHE BOOL "" FORCE)
set(JSONCPP_WITH_POST_BUILD_UNITTEST OFF CACHE BOOL "" FORCE)
set(JSONCPP_WITH_PKGCONFIG_SUPPORT OFF CACHE BOOL "" FORCE)
set(JSONCPP_WITH_CMAKE_PACKAGE OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(BUILD_STATIC_LIBS ON CACHE BOOL "" FORCE)
set(BUILD_OBJECT_LIBS OFF CACHE BOOL "" FORCE)
add_subdirectory(${QENBOX_JSONCPP_SOURCE_DIR} jsoncpp EXCLUDE_FROM_ALL SYSTEM)
add_library(qen_jsoncpp INTERFACE)
target_link_libraries(qen_jsoncpp INTERFACE jsoncpp_static)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QENBOX_GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)

qen_library(qen_platform platform/windows ws2_32 iphlpapi wininet ole32 oleaut32 uuid shell32)
file(GLOB _common CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/common/*.cpp)
target_sources(qen_platform PRIVATE ${_common})
qen_library(qen_queue queue qen_platform)
qen_library(qen_res res)
qen_library(qen_global global qen_queue qen_platform qen_res)
qen_library(qen_discovery discovery qen_global qen_queue qen_platform qen_jsoncpp)
qen_library(qen_http http qen_global qen_queue qen_platform qen_jsoncpp)
set(_coreDirs platform queue global discovery http)

foreach(_tool qenbox-find qenbox-setip)
  add_executable(${_tool} tools/${_tool}/main.cpp)
  target_include_directories(${_tool} PRIVATE ${PROJECT_SOURCE_DIR})
  # jsoncpp's build points every program at bin/; the tools go to the top.
  set_target_properties(${_tool} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endforeach()
target_link_libraries(qenbox-find PRIVATE qen_discovery)
target_link_libraries(qenbox-setip PRIVATE qen_http)

# One test program per *_test.cpp of the core's folders, as on Linux; they run
# under Wine from tests/windows/run-unit-tests.sh, not through CTest. The
# programs about Linux only (tests/windows/linux-only.txt, "*") are not built.
set(_skipList ${PROJECT_SOURCE_DIR}/tests/windows/linux-only.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_skipList})
file(STRINGS ${_skipList} _skips REGEX "^[A-Za-z_]+ +\\* +#")
set(_linuxOnly "")
foreach(_line ${_skips})
  string(REGEX REPLACE " .*" "" _program "${_line}")
  list(APPEND _linuxOnly ${_program})
endforeach()
foreach(_dir ${_coreDirs})
  file(GLOB _tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${_dir}/*_test.cpp)
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    set(_target ${_dir}_${_name})
    if(_target IN_LIST _linuxOnly)
      continue()
    endif()
    add_executable(${_target} ${_src})
    target_link_libraries(${_target} PRIVATE qen_${_dir} gmock gtest_main)
    target_compile_definitions(${_target} PRIVATE QENBOX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  endforeach()
endforeach()

# The zip for Windows users: both tools, how to run them, the copyright.
set(_zipName qenbox-client-tools-${PROJECT_VERSION}-win64)
get_directory_property(_jsoncppVersion DIRECTORY ${QENBOX_JSONCPP_SOURCE_DIR} DEFINITION jsoncpp_VERSION)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${_zipName}.zip
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAGE_DIR=${PROJECT_BINARY_DIR}/zip
          -DZIP_NAME=${_zipName} -DZIP_FILE=${PROJECT_BINARY_DIR}/${_zipName}.zip -DVERSION=${PROJECT_VERSION} -DJSONCPP_VERSION=${_jsoncppVersion}
          -DJSONCPP_DIR=${QENBOX_JSONCPP_SOURCE_DIR} -DSTRIP=${CMAKE_STRIP}
          -DFIND_EXE=$<TARGET_FILE:qenbox-find> -DSETIP_EXE=$<TARGET_FILE:qenbox-setip>
          -P ${PROJECT_SOURCE_DIR}/cmake/WindowsZip.cmake
  DEPENDS qenbox-find qenbox-setip ${PROJECT_SOURCE_DIR}/cmake/WindowsZip.cmake
          ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_SOURCE_DIR}/packaging/windows/COPYRIGHT.txt
          ${PROJECT_SOURCE_DIR}/debian/changelog
  COMMENT "Packing ${_zipName}.zip")
add_custom_target(tools_zip ALL DEPENDS ${PROJECT_BINARY_DIR}/${_zipName}.zip)
