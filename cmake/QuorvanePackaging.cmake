# Installing the application the Linux way, and its Debian package (`make package`).
include(GNUInstallDirs)

install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/quorvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 32 256)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/quorvane-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quorvane.png)
endforeach()
# udev reads rules from lib/ under the prefix only for /usr; other prefixes are for staging.
install(FILES ${QUORVANE_UDEV_RULE_FILE} DESTINATION lib/udev/rules.d)
if(DEFINED QUORVANE_NOTICES_TEXT_FILE)
    install(FILES ${QUORVANE_NOTICES_TEXT_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvane
            RENAME copyright)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_CONTACT "Quorvane developers <quorvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor for Ostrel and Pellow USB audio DSP units")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Finds Ostrel and Pellow units as they are plugged in, reads and edits their four stored\n"
    "profiles (gains, delays, crossovers, EQ and FIR filters with live response charts) and\n"
    "saves them; telemetry, signal generator, calibration, firmware upgrade and recovery.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# File dialogs go through the desktop portal; the udev rule needs udev to be read.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-desktop-portal, udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${QUORVANE_POSTINST_FILE}
    ${PROJECT_SOURCE_DIR}/packaging/linux/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
