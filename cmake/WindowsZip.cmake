# Packs qenbox-client-tools-VERSION-win64.zip (cmake -P, run by the Windows
# build): both tools without their debug sections, README.txt and
# COPYRIGHT.txt with CR LF line ends, under one folder of the zip's name. The
# entries carry the date of debian/changelog's last entry (in UTC, since a zip
# stores local times), not the build's.
#   -DSOURCE_DIR= -DSTAGE_DIR= -DZIP_NAME= -DZIP_FILE= -DVERSION= -DJSONCPP_VERSION=
#   -DJSONCPP_DIR= -DSTRIP= -DFIND_EXE= -DSETIP_EXE=
foreach(_var SOURCE_DIR STAGE_DIR ZIP_NAME ZIP_FILE VERSION JSONCPP_VERSION JSONCPP_DIR STRIP FIND_EXE SETIP_EXE)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "WindowsZip.cmake needs -D${_var}=")
  endif()
endforeach()

set(_dir ${STAGE_DIR}/${ZIP_NAME})
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${_dir})

foreach(_exe ${FIND_EXE} ${SETIP_EXE})
  get_filename_component(_name ${_exe} NAME)
  execute_process(COMMAND ${STRIP} --strip-debug -o ${_dir}/${_name} ${_exe} RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${_exe}")
  endif()
endforeach()

# CR LF line ends, whatever the sources have.
function(write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

set(PROJECT_VERSION ${VERSION})
set(QENBOX_JSONCPP_VERSION ${JSONCPP_VERSION})
file(READ ${SOURCE_DIR}/packaging/windows/README.txt _readme)
string(CONFIGURE "${_readme}" _readme @ONLY)
write_crlf(${_dir}/README.txt "${_readme}")

# The project's notice, then those of the libraries linked into the tools.
file(READ ${SOURCE_DIR}/packaging/windows/COPYRIGHT.txt _copyright)
string(CONFIGURE "${_copyright}" _copyright @ONLY)
set(_rule "------------------------------------------------------------------------\n")
file(READ ${JSONCPP_DIR}/LICENSE _jsoncpp)
string(APPEND _copyright "\n${_rule}jsoncpp ${JSONCPP_VERSION}\n${_rule}\n${_jsoncpp}")
set(_mingw /usr/share/doc/mingw-w64-common/copyright)
if(NOT EXISTS ${_mingw})
  message(FATAL_ERROR "${_mingw} is missing (package mingw-w64-common)")
endif()
file(READ ${_mingw} _mingwText)
string(APPEND _copyright "\n${_rule}The mingw-w64 runtime and winpthreads (Debian's copyright file)\n${_rule}\n${_mingwText}")
write_crlf(${_dir}/COPYRIGHT.txt "${_copyright}")

file(STRINGS ${SOURCE_DIR}/debian/changelog _signoff REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- [^>]*>  " "" _date "${_signoff}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${CMAKE_COMMAND} -E tar cf ${ZIP_FILE} --format=zip "--mtime=${_date}"
          ${ZIP_NAME}/COPYRIGHT.txt ${ZIP_NAME}/README.txt ${ZIP_NAME}/qenbox-find.exe ${ZIP_NAME}/qenbox-setip.exe
  WORKING_DIRECTORY ${STAGE_DIR} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the zip could not be written")
endif()
