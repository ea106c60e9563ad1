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
set(QUORVANE_RELEASE_PUBLIC_KEY "" CACHE STRING "Base64 Ed25519 key that signs release manifests")
set(QUORVANE_LEGACY_PROFILE_KEY "" CACHE STRING "Key of the legacy profile file's integrity tag")
set(QUORVANE_FIRMWARE_DIR "" CACHE PATH "Folder of firmware images carried by the application")
set(QUORVANE_RECOVERY_IMAGE_DIR "" CACHE PATH "Folder of recovery images carried by the application")

configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/quorvane/build_settings.hpp @ONLY)
add_library(quorvane_build_settings INTERFACE)
target_include_directories(quorvane_build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_library(Quorvane::build_settings ALIAS quorvane_build_settings)
