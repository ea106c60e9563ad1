# Every configuration compiles with the source folder mapped to `.` (as dpkg-buildflags maps it),
# and a build folder outside it to `./build`: no object, file name or debug record then holds
# where the checkout or the build lies, and the log's file names read `gui/...` from `./gui/...`.
# The compiler applies the last map that matches, so the source folder's comes last.
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${PROJECT_BINARY_DIR}" NORMALIZE build_inside_source)
if(NOT build_inside_source)
    add_compile_options("-ffile-prefix-map=${PROJECT_BINARY_DIR}=./build")
endif()
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")

# Values the application cannot know by itself; each has a safe default and can be set at configure
# time (cmake -DQUORVANE_USB_VENDOR_ID=0x1234 ...). All land in one generated header.
set(QUORVANE_VERSION_TEXT "${PROJECT_VERSION}" CACHE STRING "Version shown to users")
if(QUORVANE_VERSION_TEXT STREQUAL "0.1.0")  # the default of older configurations
    set(QUORVANE_VERSION_TEXT "${PROJECT_VERSION}" CACHE STRING "Version shown to users" FORCE)
endif()
set(QUORVANE_REVISION_ID "" CACHE STRING
    "Short source revision (seven lower-case hex digits); empty: read from git at each build")
set(QUORVANE_SUPPORT_ADDRESS "support@quorvane.invalid" CACHE STRING "Support e-mail address")
set(QUORVANE_HOMEPAGE "https://quorvane.invalid" CACHE STRING "Homepage address")
set(QUORVANE_PACKAGE_MAINTAINER "Quorvane developers <packages@quorvane.invalid>" CACHE STRING
    "Maintainer of the Debian package (name <address>)")
set(QUORVANE_USB_VENDOR_ID "0x3A5C" CACHE STRING "USB vendor id of the units")
set(QUORVANE_USB_PRODUCT_ID_OSTREL "0x0D81" CACHE STRING "USB product id of the eight-output unit")
set(QUORVANE_USB_PRODUCT_ID_PELLOW "0x0D41" CACHE STRING "USB product id of the four-output unit")
set(QUORVANE_UPDATE_API_HOST "api.quorvane.invalid" CACHE STRING "Host of the version API")
set(QUORVANE_UPDATE_DOWNLOAD_HOST "download.quorvane.invalid" CACHE STRING "Host of update downloads")
set(QUORVANE_UPDATE_PLATFORM_KEY "linux-x86_64" CACHE STRING "This build's entry in the update manifest")
set(QUORVANE_RELEASE_PUBLIC_KEY "" CACHE STRING "Base64 Ed25519 key that signs release manifests")
set(QUORVANE_LEGACY_PROFILE_KEY "" CACHE STRING "Key of the legacy profile file's integrity tag")
set(QUORVANE_SIGGEN_ARM_GUARD "" CACHE STRING
    "Guard word of the signal-generator arm request (unit firmware's value); empty: unset")
set(QUORVANE_CALMODE_ENTER_GUARD "0x00000000" CACHE STRING "Guard word of the calibration-mode enter request (unit firmware's value)")
set(QUORVANE_FACTORY_CRC_V1_5 "0x00000000" CACHE STRING "CRC of the v1.5 factory image")
set(QUORVANE_FACTORY_CRC_V1_6 "0x00000000" CACHE STRING "CRC of the v1.6 factory image")
set(QUORVANE_FIRMWARE_DIR "" CACHE PATH "Folder of firmware images carried by the application")
set(QUORVANE_RECOVERY_IMAGE_DIR "" CACHE PATH "Folder of recovery images carried by the application")

# Unset (empty) is not 0: 0 could be a genuine firmware value. Without it the signal generator
# cannot be driven, and the application says so instead of sending a guard the unit refuses.
if(QUORVANE_SIGGEN_ARM_GUARD STREQUAL "")
    set(QUORVANE_SIGGEN_ARM_GUARD_VALUE "std::nullopt")
    message(STATUS "QUORVANE_SIGGEN_ARM_GUARD is unset: this build cannot drive the signal "
                   "generator")
else()
    math(EXPR guard_number "${QUORVANE_SIGGEN_ARM_GUARD}")
    math(EXPR guard "${QUORVANE_SIGGEN_ARM_GUARD}" OUTPUT_FORMAT HEXADECIMAL)
    if(guard_number LESS 0 OR guard_number GREATER 4294967295)
        message(FATAL_ERROR "QUORVANE_SIGGEN_ARM_GUARD must fit in 32 bits")
    endif()
    set(QUORVANE_SIGGEN_ARM_GUARD_VALUE "std::optional<std::uint32_t>{${guard}U}")
    message(STATUS "QUORVANE_SIGGEN_ARM_GUARD: ${guard}")
endif()

# What reaches users as the build's identity; a release build sets each of them. Configure says
# so at a folder's first configure and again when what it says changes, not at every configure
# of a build. Each warning is a variable of its own: their sentences hold semicolons.
set(placeholder_warnings "")
if(QUORVANE_VERSION_TEXT STREQUAL PROJECT_VERSION)
    string(CONCAT version_warning "QUORVANE_VERSION_TEXT is left at the source tree's "
                                  "${PROJECT_VERSION}; a release build sets it")
    list(APPEND placeholder_warnings version_warning)
endif()
if(QUORVANE_SUPPORT_ADDRESS STREQUAL "support@quorvane.invalid")
    string(CONCAT address_warning "QUORVANE_SUPPORT_ADDRESS is left at its placeholder "
                    "${QUORVANE_SUPPORT_ADDRESS}; users see it in the recovery warning, the "
                    "graphics-driver dialog and the copied address. A release build sets it")
    list(APPEND placeholder_warnings address_warning)
endif()
if(QUORVANE_PACKAGE_MAINTAINER STREQUAL "Quorvane developers <packages@quorvane.invalid>")
    string(CONCAT maintainer_warning "QUORVANE_PACKAGE_MAINTAINER is left at its placeholder "
                    "${QUORVANE_PACKAGE_MAINTAINER}; the package's Maintainer and changelog name "
                    "it. A release build sets it")
    list(APPEND placeholder_warnings maintainer_warning)
endif()
if(QUORVANE_REVISION_ID STREQUAL "unknown")
    # The placeholder of older configurations: read the revision instead.
    set(QUORVANE_REVISION_ID "" CACHE STRING
        "Short source revision (seven lower-case hex digits); empty: read from git at each build"
        FORCE)
endif()
if(QUORVANE_REVISION_ID STREQUAL "")
    execute_process(COMMAND git -C "${PROJECT_SOURCE_DIR}" rev-parse HEAD
                    RESULT_VARIABLE git_status OUTPUT_QUIET ERROR_QUIET)
    if(NOT git_status EQUAL 0)
        string(CONCAT revision_warning "QUORVANE_REVISION_ID is unset and the source tree is no "
                        "git checkout: the build's revision reads 0000000. A release build sets it")
        list(APPEND placeholder_warnings revision_warning)
    endif()
elseif(NOT QUORVANE_REVISION_ID MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    message(FATAL_ERROR "QUORVANE_REVISION_ID must be seven lower-case hex digits, not "
                        "\"${QUORVANE_REVISION_ID}\"")
endif()
set(warned "")
foreach(warning IN LISTS placeholder_warnings)
    string(APPEND warned "${${warning}}\n")
endforeach()
string(SHA256 warned "${warned}")
if(NOT warned STREQUAL "${QUORVANE_WARNED_SETTINGS}")
    foreach(warning IN LISTS placeholder_warnings)
        message(WARNING "${${warning}}")
    endforeach()
    set(QUORVANE_WARNED_SETTINGS "${warned}" CACHE INTERNAL "What configure last warned about")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/quorvane/build_settings.hpp @ONLY)
add_library(quorvane_build_settings INTERFACE)
target_include_directories(quorvane_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_library(Quorvane::build_settings ALIAS quorvane_build_settings)

# The short revision, read again at every build (a configure-time value goes stale after a
# commit); the header is rewritten only when the revision changed, so only its few users rebuild.
set(QUORVANE_REVISION_HEADER ${CMAKE_BINARY_DIR}/generated/quorvane/build_revision.hpp)
set(revision_command ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DOUTPUT=${QUORVANE_REVISION_HEADER} -DREVISION=${QUORVANE_REVISION_ID}
    -P ${CMAKE_CURRENT_LIST_DIR}/QuorvaneRevision.cmake)
execute_process(COMMAND ${revision_command})
add_custom_target(quorvane_build_revision ALL COMMAND ${revision_command}
                  BYPRODUCTS ${QUORVANE_REVISION_HEADER} VERBATIM)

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
