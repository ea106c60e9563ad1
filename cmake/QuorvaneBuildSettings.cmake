# Values the application cannot know by itself; each has a safe default and can be set at configure
# time (cmake -DQUORVANE_USB_VENDOR_ID=0x1234 ...). All land in one generated header.
set(QUORVANE_VERSION_TEXT "${PROJECT_VERSION}" CACHE STRING "Version shown to users")
set(QUORVANE_REVISION_ID "unknown" CACHE STRING "Source revision the build was made from")
set(QUORVANE_SUPPORT_ADDRESS "support@quorvane.invalid" CACHE STRING "Support e-mail address")
set(QUORVANE_HOMEPAGE "https://quorvane.invalid" CACHE STRING "Homepage address")
set(QUORVANE_USB_VENDOR_ID "0x3A5C" CACHE STRING "USB vendor id of the units")
set(QUORVANE_USB_PRODUCT_ID_OSTREL "0x0D81" CACHE STRING "USB product id of the eight-output unit")
set(QUORVANE_USB_PRODUCT_ID_PELLOW "0x0D41" CACHE STRING "USB product id of the four-output unit")
set(QUORVANE_UPDATE_API_HOST "api.quorvane.invalid" CACHE STRING "Host of the version API")
set(QUORVANE_UPDATE_DOWNLOAD_HOST "download.quorvane.invalid" CACHE STRING "Host of update downloads")
set(QUORVANE_UPDATE_PLATFORM_KEY "linux-x86_64" CACHE STRING "This build's entry in the update manifest")
set(QUORVANE_RELEASE_PUBLIC_KEY "" CACHE STRING "Base64 Ed25519 key that signs release manifests")
set(QUORVANE_LEGACY_PROFILE_KEY "" CACHE STRING "Key of the legacy profile file's integrity tag")
set(QUORVANE_SIGGEN_ARM_GUARD "0x00000000" CACHE STRING "Guard word of the signal-generator arm request (unit firmware's value)")
set(QUORVANE_CALMODE_ENTER_GUARD "0x00000000" CACHE STRING "Guard word of the calibration-mode enter request (unit firmware's value)")
set(QUORVANE_FACTORY_CRC_V1_5 "0x00000000" CACHE STRING "CRC of the v1.5 factory image")
set(QUORVANE_FACTORY_CRC_V1_6 "0x00000000" CACHE STRING "CRC of the v1.6 factory image")
set(QUORVANE_FIRMWARE_DIR "" CACHE PATH "Folder of firmware images carried by the application")
set(QUORVANE_RECOVERY_IMAGE_DIR "" CACHE PATH "Folder of recovery images carried by the application")

configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/quorvane/build_settings.hpp @ONLY)
add_library(quorvane_build_settings INTERFACE)
target_include_directories(quorvane_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_library(Quorvane::build_settings ALIAS quorvane_build_settings)

# The udev rule, generated from the same USB ids (udev compares four lower-case hex digits).
function(quorvane_udev_hex out_var id)
    math(EXPR value "${id}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${value}" 2 -1 digits)
    string(TOLOWER "${digits}" digits)
    string(LENGTH "${digits}" length)
    while(length LESS 4)
        string(PREPEND digits "0")
        string(LENGTH "${digits}" length)
    endwhile()
    set(${out_var} "${digits}" PARENT_SCOPE)
endfunction()
quorvane_udev_hex(QUORVANE_UDEV_VENDOR "${QUORVANE_USB_VENDOR_ID}")
quorvane_udev_hex(QUORVANE_UDEV_PRODUCT_OSTREL "${QUORVANE_USB_PRODUCT_ID_OSTREL}")
quorvane_udev_hex(QUORVANE_UDEV_PRODUCT_PELLOW "${QUORVANE_USB_PRODUCT_ID_PELLOW}")
set(QUORVANE_UDEV_RULE_FILE ${CMAKE_BINARY_DIR}/packaging/linux/70-quorvane.rules)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/70-quorvane.rules.in ${QUORVANE_UDEV_RULE_FILE}
               @ONLY)
# The package's postinst applies the rule to units already attached, and only to them: it is
# generated from the same ids.
set(QUORVANE_POSTINST_FILE ${CMAKE_BINARY_DIR}/packaging/linux/debian/postinst)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/debian/postinst.in ${QUORVANE_POSTINST_FILE}
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
