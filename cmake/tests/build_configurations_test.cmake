# Configures the source tree in scratch folders the ways a packager and the checking builds do,
# and looks at the build files:
#   cmake -DSOURCE=<dir> -DSCRATCH=<dir> [-DFUZZ_CXX=<clang++>] -P this file
# - BUILD_TESTING=OFF configures with GTest, GMock and Google Benchmark unfindable and builds only
#   the libraries and the program;
# - the Release and RelWithDebInfo builds compile and link every target hardened;
# - the sanitizer and fuzzing configurations get none of the hardening flags;
# - every configuration maps the source folder to `.`, and a build folder outside the source tree
#   to `./build`;
# - the package's maintainer is a setting, warned about while it is the placeholder, once per
#   folder and again when a setting changes.
if(NOT SOURCE OR NOT SCRATCH)
    message(FATAL_ERROR "SOURCE and SCRATCH must be set")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
set(failures 0)
set(hardened_compile -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
set(hardened_link -Wl,-z,relro,-z,now)

function(fail text)
    message(SEND_ERROR "${text}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
endfunction()

# configure(<folder> <settings>...): a program-only configure (in SCRATCH, or in the folder
# itself when absolute); its compile commands and build.ninja, in `build_file`, and what it said
# on standard error, in `configure_err`.
function(configure folder)
    set(dir "${SCRATCH}/${folder}")
    if(IS_ABSOLUTE "${folder}")
        set(dir "${folder}")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${dir}" -G Ninja
                            -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                            -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON ${ARGN}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code EQUAL 0)
        fail("${folder}: configure failed: ${err}")
        set(failures ${failures} PARENT_SCOPE)
        set(build_file "" PARENT_SCOPE)
        return()
    endif()
    set(configure_err "${err}" PARENT_SCOPE)
    file(READ "${dir}/compile_commands.json" commands)
    file(READ "${dir}/build.ninja" text)
    set(build_file "${commands}${text}" PARENT_SCOPE)
endfunction()

# expect_flags(<folder> <build file> <present: TRUE or FALSE>): every compile and every link of
# an executable has all of the hardening flags, or none of them.
function(expect_flags folder text present)
    string(REGEX MATCHALL "\"command\": [^\n]*" compiles "${text}")
    string(REGEX MATCHALL "\n  LINK_FLAGS = [^\n]*" links "${text}")
    list(LENGTH compiles compile_count)
    if(compile_count EQUAL 0)
        fail("${folder}: no compile found in build.ninja")
    endif()
    foreach(kind compile link)
        foreach(line IN LISTS ${kind}s)
            foreach(flag IN LISTS hardened_${kind})
                string(FIND "${line} " " ${flag} " at)
                if(present AND at EQUAL -1)
                    fail("${folder}: a ${kind} lacks ${flag}:${line}")
                elseif(NOT present AND NOT at EQUAL -1)
                    fail("${folder}: a ${kind} has ${flag}:${line}")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

# expect_maps(<folder>): every compile of the folder's `build_file` maps the source folder to `.`,
# after the map of the build folder to `./build` when that lies outside the source tree (the
# compiler takes the last map that matches).
function(expect_maps folder)
    set(dir "${SCRATCH}/${folder}")
    if(IS_ABSOLUTE "${folder}")
        set(dir "${folder}")
    endif()
    string(REGEX MATCHALL "\"command\": [^\n]*" compiles "${build_file}")
    set(wanted " -ffile-prefix-map=${SOURCE}=. ")
    cmake_path(IS_PREFIX SOURCE "${dir}" NORMALIZE inside)
    if(NOT inside)
        string(PREPEND wanted " -ffile-prefix-map=${dir}=./build")
    endif()
    foreach(line IN LISTS compiles)
        string(REGEX MATCHALL " -ffile-prefix-map=[^ ]*" maps "${line}")
        string(REPLACE ";" "" maps "${maps}")
        if(NOT "${maps} " STREQUAL "${wanted}")
            fail("${folder}: a compile maps${maps} instead of${wanted}:${line}")
            break()
        endif()
    endforeach()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

configure(release -DCMAKE_BUILD_TYPE=Release)
if(build_file)
    expect_flags(release "${build_file}" TRUE)
    expect_maps(release)
    # What `all` builds: the program (and the link probe that collects its notices) and the
    # libraries, nothing of the tests, the simulated unit or the benchmarks.
    execute_process(COMMAND ninja -C "${SCRATCH}/release" -t commands all
                    OUTPUT_VARIABLE commands RESULT_VARIABLE code)
    string(REGEX MATCHALL "-o [^ \n]+|ar qc [^ \n]+" outputs "${commands}")
    list(FILTER outputs EXCLUDE REGEX "\\.o$")
    list(TRANSFORM outputs REPLACE "^(-o|ar qc) " "")
    list(SORT outputs)
    set(expected async/libasync.a dsp/libdsp.a dsp_device/libdsp_device.a
        dsp_protocol/libdsp_protocol.a gui/libgui.a gui/libgui_base.a gui/libgui_screens.a
        gui/libgui_widgets.a gui/libquorvane_notices.a gui/libquorvane_notices_stub.a gui/quorvane
        gui/quorvane_link_probe gui_widget/libgui_widget.a json/libjson.a polyline/libpolyline.a
        sharc_cycles/libsharc_cycles.a ui/libui.a unicode_text/libunicode_text.a)
    if(NOT code EQUAL 0 OR NOT outputs STREQUAL expected)
        fail("release: `all` builds\n  ${outputs}\ninstead of\n  ${expected}")
    endif()
endif()
set(placeholder_warning "QUORVANE_PACKAGE_MAINTAINER is left at its placeholder")
string(FIND "${configure_err}" "${placeholder_warning}" at)
if(at EQUAL -1)
    fail("release: no warning about the placeholder maintainer in: ${configure_err}")
endif()
# Said once per folder: a second configure of the same settings is quiet, a changed setting says
# what still holds.
configure(release)
string(FIND "${configure_err}" "CMake Warning" at)
if(NOT at EQUAL -1)
    fail("release: a second configure with the same settings warns again: ${configure_err}")
endif()
configure(release -DQUORVANE_SUPPORT_ADDRESS=help@example.org)
string(FIND "${configure_err}" "${placeholder_warning}" maintainer_at)
string(FIND "${configure_err}" "QUORVANE_SUPPORT_ADDRESS is left" address_at)
if(maintainer_at EQUAL -1 OR NOT address_at EQUAL -1)
    fail("release: after the support address changed, configure warns: ${configure_err}")
endif()
set(maintainer "Jane Doe <jane@example.org>")
configure(relwithdebinfo -DCMAKE_BUILD_TYPE=RelWithDebInfo
          "-DQUORVANE_PACKAGE_MAINTAINER=${maintainer}")
if(build_file)
    expect_flags(relwithdebinfo "${build_file}" TRUE)
    expect_maps(relwithdebinfo)
    string(FIND "${configure_err}" "${placeholder_warning}" at)
    if(NOT at EQUAL -1)
        fail("relwithdebinfo: a set maintainer is warned about")
    endif()
    file(READ "${SCRATCH}/relwithdebinfo/CPackConfig.cmake" cpack)
    file(READ "${SCRATCH}/relwithdebinfo/packaging/linux/debian/changelog" changelog)
    string(FIND "${cpack}" "set(CPACK_PACKAGE_CONTACT \"${maintainer}\")" in_cpack)
    string(FIND "${changelog}" "\n -- ${maintainer}  " in_changelog)
    if(in_cpack EQUAL -1 OR in_changelog EQUAL -1)
        fail("relwithdebinfo: the package's control or changelog does not name ${maintainer}")
    endif()
endif()
configure(sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE=ON
          "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined")
if(build_file)
    expect_flags(sanitize "${build_file}" FALSE)
    expect_maps(sanitize)
endif()
configure(thread -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=-fsanitize=thread")
if(build_file)
    expect_flags(thread "${build_file}" FALSE)
    expect_maps(thread)
endif()
# A build folder outside the source tree, as a packager may keep it.
set(temporary "$ENV{TMPDIR}")
if(NOT temporary)
    set(temporary /tmp)
endif()
string(RANDOM LENGTH 10 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 suffix)
set(outside "${temporary}/quorvane-build-configurations-${suffix}")
configure("${outside}" -DCMAKE_BUILD_TYPE=Release)
if(build_file)
    expect_maps("${outside}")
endif()
file(REMOVE_RECURSE "${outside}")
if(FUZZ_CXX)
    string(REPLACE "clang++" "clang" fuzz_cc "${FUZZ_CXX}")
    configure(fuzz -DCMAKE_BUILD_TYPE=Release -DQUORVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=${FUZZ_CXX}
              -DCMAKE_C_COMPILER=${fuzz_cc})
    if(build_file)
        expect_flags(fuzz "${build_file}" FALSE)
        expect_maps(fuzz)
    endif()
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} build configuration check(s) failed")
endif()
