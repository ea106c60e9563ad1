# Installing the application the Linux way, and its Debian package (`make package`).
include(GNUInstallDirs)

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/quorvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/quorvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quorvane.png)
endforeach()
# udev reads rules from lib/ under the prefix only for /usr; other prefixes are for staging.
install(FILES ${QUORVANE_UDEV_RULE_FILE} DESTINATION lib/udev/rules.d)
# The manual page and, as a native package has, the changelog: generated from the version and
# compressed as Debian wants them (the greatest compression, no name or time in the header).
find_program(QUORVANE_GZIP gzip REQUIRED)
function(quorvane_gzip source target)
    execute_process(COMMAND ${QUORVANE_GZIP} -9 -n -c INPUT_FILE ${source} OUTPUT_FILE ${target}
                    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
# The dates the package carries (the manual page's, the changelog's and every member's time) are
# the source's, not the build's: SOURCE_DATE_EPOCH when set, else the last commit's time; so two
# builds of one commit, in any folders, give the same bytes. Outside git: the configure time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(QUORVANE_SOURCE_DATE "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT QUORVANE_SOURCE_DATE MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH must be whole seconds since 1970, not "
                            "\"${QUORVANE_SOURCE_DATE}\"")
    endif()
else()
    execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                    RESULT_VARIABLE git_status OUTPUT_VARIABLE QUORVANE_SOURCE_DATE ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT git_status EQUAL 0 OR NOT QUORVANE_SOURCE_DATE MATCHES "^[0-9]+$")
        string(TIMESTAMP QUORVANE_SOURCE_DATE "%s" UTC)
    endif()
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set: set for the two dates only.
set(outer_source_date "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${QUORVANE_SOURCE_DATE}")
string(TIMESTAMP QUORVANE_MANUAL_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(outer_source_date STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
else()
    set(ENV{SOURCE_DATE_EPOCH} "${outer_source_date}")
endif()

set(packaging_dir ${CMAKE_BINARY_DIR}/packaging/linux)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/quorvane.1.in ${packaging_dir}/quorvane.1
               @ONLY)
quorvane_gzip(${packaging_dir}/quorvane.1 ${packaging_dir}/quorvane.1.gz)
install(FILES ${packaging_dir}/quorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(WRITE ${packaging_dir}/debian/changelog
     "quorvane (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Quorvane ${PROJECT_VERSION}.\n\n"
     " -- ${QUORVANE_PACKAGE_MAINTAINER}  ${changelog_date}\n")
quorvane_gzip(${packaging_dir}/debian/changelog ${packaging_dir}/debian/changelog.gz)
install(FILES ${packaging_dir}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane)
if(DEFINED QUORVANE_NOTICES_TEXT_FILE)
    install(FILES ${QUORVANE_NOTICES_TEXT_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane
            RENAME copyright)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "${QUORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor for Ostrel and Pellow USB audio DSP units")
# Each line at most 80 characters with the leading space the control file adds.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Finds Ostrel and Pellow units as they are plugged in, reads and edits their\n"
    "four stored profiles (gains, delays, crossovers, EQ and FIR filters with live\n"
    "response charts) and saves them; telemetry, signal generator, calibration,\n"
    "firmware upgrade and recovery.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# File dialogs go through the desktop portal; the udev rule needs udev to be read; on Wayland
# SDL draws the windows' title bars and borders with libdecor's plugin, else none at all.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal, udev, libdecor-0-plugin-1-cairo")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${QUORVANE_POSTINST_FILE}
    ${PROJECT_SOURCE_DIR}/packaging/linux/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# CPack stamps the archives and their members with SOURCE_DATE_EPOCH: the source's date, unless
# the packager's environment sets its own.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_source_date.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
     "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
     "    set(ENV{SOURCE_DATE_EPOCH} ${QUORVANE_SOURCE_DATE})\n"
     "endif()\n")
include(CPack)
