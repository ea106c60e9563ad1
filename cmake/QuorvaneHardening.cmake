# The hardening a distribution gives its packages (Debian's dpkg-buildflags defaults) on every
# target of the optimised builds: stack protector, checked libc calls, format checks, and a
# relocation table made read-only and bound before main runs. The fuzzing and sanitizer
# configurations keep their own instrumentation alone.
# QUORVANE_HARDENED tells the install test whether this build's program must show it.
set(QUORVANE_HARDENED OFF)
if(QUORVANE_FUZZ OR QUORVANE_SANITIZE OR CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    return()
endif()
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    set(QUORVANE_HARDENED ON)
endif()
set(quorvane_optimised $<CONFIG:Release,RelWithDebInfo>)
set(quorvane_hardening -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat
                       -Werror=format-security)
add_compile_options("$<${quorvane_optimised}:${quorvane_hardening}>")
add_link_options("$<${quorvane_optimised}:-Wl,-z,relro,-z,now>")
