# Every third-party library, found once, as imported targets the folders link to.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    find_package(benchmark REQUIRED)
endif()
find_package(fmt REQUIRED)
find_package(tl-expected REQUIRED)

# Asio ships no CMake or pkg-config file.
add_library(quorvane_asio INTERFACE)
# ASIO_DISABLE_STD_ALIGNED_ALLOC: Asio decides per translation unit whether it may use aligned_alloc
# (it depends on which headers came first), and its recycled handler memory crosses units; one
# choice for all keeps every allocation and release of that memory matched.
target_compile_definitions(quorvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                                                   ASIO_DISABLE_STD_ALIGNED_ALLOC)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_definitions(quorvane_asio INTERFACE ASIO_HAS_CO_AWAIT=1)
endif()
target_link_libraries(quorvane_asio INTERFACE Threads::Threads)
add_library(Quorvane::asio ALIAS quorvane_asio)

# KISS FFT: the header-only C++ template, instantiated for double.
add_library(quorvane_kissfft INTERFACE)
target_include_directories(quorvane_kissfft SYSTEM INTERFACE /usr/include/kissfft)
add_library(Quorvane::kissfft ALIAS quorvane_kissfft)

pkg_check_modules(LIBUSB IMPORTED_TARGET libusb-1.0)
pkg_check_modules(LIBUDEV IMPORTED_TARGET libudev)
pkg_check_modules(SDL2 IMPORTED_TARGET sdl2)
pkg_check_modules(X11 IMPORTED_TARGET x11)
pkg_check_modules(XTST IMPORTED_TARGET xtst)
pkg_check_modules(CAIRO IMPORTED_TARGET cairo)
pkg_check_modules(PANGOCAIRO IMPORTED_TARGET pangocairo)
pkg_check_modules(FONTCONFIG IMPORTED_TARGET fontconfig)
pkg_check_modules(RSVG IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(PORTAL IMPORTED_TARGET libportal)
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(XTST IMPORTED_TARGET xtst)
pkg_check_modules(XCB IMPORTED_TARGET xcb)
pkg_check_modules(SODIUM IMPORTED_TARGET libsodium)
pkg_check_modules(ICU IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(CURL IMPORTED_TARGET libcurl)
find_package(tomlplusplus QUIET)
# A sanitizer build keeps the system allocator: the sanitizer must see every allocation.
if(NOT QUORVANE_SANITIZE)
    find_package(mimalloc QUIET)
endif()
