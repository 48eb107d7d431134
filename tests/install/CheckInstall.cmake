# Installs the build into a staging folder and checks what a user's system gets from it: exactly
# the two programs (which must run), the desktop entry, icon, AppStream metainfo, manual pages
# and licence terms, with the desktop entry and metainfo passing their validators and naming
# each other, the icon and the programs consistently.
#
#   cmake -DBUILD_DIR=... -DSTAGE_DIR=... -DAPP_ID=... -DVERSION=... -DBINDIR=... -DDATADIR=...
#         -DMANDIR=... -DDOCDIR=... -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR STAGE_DIR APP_ID VERSION BINDIR DATADIR MANDIR DOCDIR)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "CheckInstall.cmake needs -D${var}=...")
    endif()
endforeach()
foreach(var BINDIR DATADIR MANDIR DOCDIR)
    # An absolute install directory ignores --prefix, so it cannot be staged.
    if(IS_ABSOLUTE "${${var}}")
        message(FATAL_ERROR "CMAKE_INSTALL_${var} is absolute (${${var}}); the installation "
                            "cannot be staged under a prefix")
    endif()
endforeach()

set(failures "")
macro(fail text)
    string(APPEND failures "  - ${text}\n")
endmacro()

# The validators come from Debian packages; say which when one is missing rather than skip.
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(NOT DESKTOP_FILE_VALIDATE OR NOT APPSTREAMCLI)
    message(FATAL_ERROR "desktop-file-validate (Debian package desktop-file-utils) and appstreamcli "
                        "(Debian package appstream) are both needed; they are in "
                        "debian-packages.txt: apt-get install -y desktop-file-utils appstream")
endif()

file(REMOVE_RECURSE "${STAGE_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} --prefix ${STAGE_DIR} failed (${rc}):\n${out}")
endif()

set(desktop ${DATADIR}/applications/${APP_ID}.desktop)
set(icon ${DATADIR}/icons/hicolor/scalable/apps/${APP_ID}.svg)
set(metainfo ${DATADIR}/metainfo/${APP_ID}.metainfo.xml)
set(expected
    ${BINDIR}/tq6config
    ${BINDIR}/tq6-sim
    ${desktop}
    ${icon}
    ${metainfo}
    ${MANDIR}/man1/tq6config.1.gz
    ${MANDIR}/man1/tq6-sim.1.gz
    ${DOCDIR}/copyright)

# Exactly these: test programs, benchmarks, static libraries or headers must not come along.
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${STAGE_DIR}" "${STAGE_DIR}/*")
set(missing ${expected})
if(installed)
    list(REMOVE_ITEM missing ${installed})
endif()
set(extra ${installed})
list(REMOVE_ITEM extra ${expected})
foreach(path IN LISTS missing)
    fail("not installed: ${path}")
endforeach()
foreach(path IN LISTS extra)
    fail("installed but not expected: ${path}")
endforeach()

# The programs run from where they were installed, without the build tree.
foreach(check "tq6config;--version;tq6config ${VERSION}" "tq6-sim;--help;Usage: tq6-sim")
    list(GET check 0 program)
    list(GET check 1 option)
    list(GET check 2 wanted)
    set(path "${STAGE_DIR}/${BINDIR}/${program}")
    if(NOT EXISTS "${path}")
        continue()
    endif()
    execute_process(COMMAND "${path}" ${option} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err)
    string(FIND "${out}" "${wanted}" at)
    if(NOT rc EQUAL 0 OR at EQUAL -1)
        fail("${BINDIR}/${program} ${option} exited with ${rc} and did not print '${wanted}':\n${out}${err}")
    endif()
endforeach()

# Installed programs find Qt on the system's library path, not through a search path of their
# own.
find_program(READELF readelf)
if(READELF)
    foreach(program tq6config tq6-sim)
        set(path "${STAGE_DIR}/${BINDIR}/${program}")
        if(EXISTS "${path}")
            execute_process(COMMAND "${READELF}" -d "${path}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
            if(NOT rc EQUAL 0)
                fail("readelf -d ${BINDIR}/${program} failed (${rc})")
            elseif(out MATCHES "\\((RPATH|RUNPATH)\\)[^\n]*")
                fail("${BINDIR}/${program} carries a library search path: ${CMAKE_MATCH_0}")
            endif()
        endif()
    endforeach()
endif()

if(EXISTS "${STAGE_DIR}/${desktop}")
    # Hints count too: the entry is kept free of all of them.
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${STAGE_DIR}/${desktop}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    message(STATUS "desktop-file-validate: exit ${rc}\n${out}")
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
        fail("desktop-file-validate ${desktop} (exit ${rc}):\n${out}")
    endif()
    file(STRINGS "${STAGE_DIR}/${desktop}" exec_line REGEX "^Exec=")
    string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec_line}")
    if(NOT exec STREQUAL "" AND NOT EXISTS "${STAGE_DIR}/${BINDIR}/${exec}")
        fail("the desktop entry runs '${exec}', which is not installed in ${BINDIR}")
    endif()
    file(STRINGS "${STAGE_DIR}/${desktop}" icon_line REGEX "^Icon=")
    if(NOT icon_line STREQUAL "Icon=${APP_ID}")
        fail("the desktop entry's icon is '${icon_line}', not Icon=${APP_ID}")
    endif()
endif()

if(EXISTS "${STAGE_DIR}/${metainfo}")
    # Pedantic findings count too. validate-tree also checks that the desktop entry the
    # metainfo launches is installed beside it.
    foreach(command validate validate-tree)
        if(command STREQUAL "validate")
            set(target "${STAGE_DIR}/${metainfo}")
        else()
            set(target "${STAGE_DIR}")
        endif()
        execute_process(COMMAND "${APPSTREAMCLI}" ${command} --no-net --pedantic "${target}"
                        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
        message(STATUS "appstreamcli ${command} --no-net --pedantic: exit ${rc}\n${out}")
        if(NOT rc EQUAL 0 OR out MATCHES "(^|\n) *[EWIP]: ")
            fail("appstreamcli ${command} --no-net --pedantic ${target} (exit ${rc}):\n${out}")
        endif()
    endforeach()
    file(READ "${STAGE_DIR}/${metainfo}" xml)
    string(REGEX MATCHALL "<binary>[^<]*</binary>" binaries "${xml}")
    foreach(tag IN LISTS binaries)
        string(REGEX REPLACE "</?binary>" "" binary "${tag}")
        if(NOT EXISTS "${STAGE_DIR}/${BINDIR}/${binary}")
            fail("the metainfo provides binary '${binary}', which is not installed in ${BINDIR}")
        endif()
    endforeach()
    if(NOT xml MATCHES "<id>${APP_ID}</id>")
        fail("the metainfo's id is not ${APP_ID}")
    endif()
endif()

if(EXISTS "${STAGE_DIR}/${icon}")
    file(READ "${STAGE_DIR}/${icon}" svg)
    if(NOT svg MATCHES "<svg[^>]*xmlns=\"http://www.w3.org/2000/svg\"")
        fail("${icon} is not an SVG document")
    elseif(NOT svg MATCHES "viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\"" OR
           NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
        fail("${icon} has no square viewBox")
    endif()
endif()

foreach(page tq6config tq6-sim)
    set(path "${STAGE_DIR}/${MANDIR}/man1/${page}.1.gz")
    if(EXISTS "${path}")
        execute_process(COMMAND gzip -dc "${path}" OUTPUT_VARIABLE text RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            fail("${MANDIR}/man1/${page}.1.gz is not gzip data")
        elseif(NOT text MATCHES "(^|\n)\\.TH [^ ]+ 1 ")
            fail("${MANDIR}/man1/${page}.1.gz has no section-1 .TH header")
        endif()
    endif()
endforeach()

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "The installed tree in ${STAGE_DIR} is not right:\n${failures}")
endif()
message(STATUS "Installed tree in ${STAGE_DIR} is complete and valid")
