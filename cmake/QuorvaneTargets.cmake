# Helpers every library uses, so each folder's CMakeLists.txt stays a few lines long.

# Warnings as errors in our own code only; system headers stay quiet.
function(quorvane_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
        -Woverloaded-virtual -Wconversion -Wsign-conversion
        -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
    # The fuzz build uses another compiler whose extra warnings must not stop a fuzzing run.
    if(NOT QUORVANE_FUZZ)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# quorvane_library(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [EXCLUDE <files>...])
# Sources: every .cpp under <folder>/src but the excluded ones (an executable's entry);
# public headers under <folder>/include.
function(quorvane_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                           PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
        target_link_libraries(${name} PUBLIC ${ARG_DEPS} quorvane_support
                                      PRIVATE ${ARG_PRIVATE_DEPS})
        quorvane_warnings(${name})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS} quorvane_support)
    endif()
endfunction()

# quorvane_links_target(<wanted> <out> <targets>...)
# Sets <out> to TRUE when one of <targets> is <wanted> or links it, however many libraries lie
# between (a library's private dependencies count: a static library passes them on).
function(quorvane_links_target wanted out)
    set(pending ${ARGN})
    set(seen "")
    set(found FALSE)
    while(pending)
        list(POP_FRONT pending current)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
        if(current STREQUAL wanted)
            set(found TRUE)
            break()
        endif()
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_target_property(deps ${current} INTERFACE_LINK_LIBRARIES)
        if(deps)
            list(APPEND pending ${deps})
        endif()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# quorvane_test(<library> <name> [SOURCES <files>...] [COMMAND <command>...]
#               [CASES <case>=<gtest filter>...] [DEPS <targets>...] [LABELS <labels>...]
#               [WINDOW | OWN_DISPLAY] [TIMEOUT <seconds>] [PASS_REGULAR_EXPRESSION <regex>]
#               [ENVIRONMENT <name>=<value>...])
# The one way a test is registered, as `<library>.<name>` labelled by its library (and `window`).
# With SOURCES: a GoogleTest executable `<library>_<name>_test` linking <library> and DEPS; with
# CASES it is registered once per case instead, as `<library>.<case>` running the tests the filter
# names, so that `ctest -j` spreads them. With COMMAND and no SOURCES: that command, a check
# written in another language. WINDOW tests take the shared X display; OWN_DISPLAY ones start
# X servers of their own (labelled `window` too, but taking no lock).
function(quorvane_test library name)
    cmake_parse_arguments(ARG "WINDOW;OWN_DISPLAY" "TIMEOUT;PASS_REGULAR_EXPRESSION"
                          "SOURCES;COMMAND;CASES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
    # The fuzz configuration builds only the fuzz targets.
    if(NOT BUILD_TESTING OR (QUORVANE_FUZZ AND ARG_SOURCES))
        return()
    endif()
    set(tests "")
    set(commands "")
    if(ARG_SOURCES)
        # For the check that every *_test.cpp is compiled into a registered test.
        foreach(source IN LISTS ARG_SOURCES)
            get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            set_property(GLOBAL APPEND PROPERTY quorvane_test_sources ${source})
        endforeach()
        set(exe ${library}_${name}_test)
        add_executable(${exe} ${ARG_SOURCES})
        target_link_libraries(${exe} PRIVATE ${library} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
        # Tests on the toolkit, directly or through the libraries they link, shut its task
        # runtime down after the last test.
        quorvane_links_target(ui links_ui ${library} ${ARG_DEPS})
        if(links_ui)
            target_link_libraries(${exe} PRIVATE ui_test_runtime_teardown)
        endif()
        target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
        quorvane_warnings(${exe})
        if(ARG_CASES)
            foreach(case IN LISTS ARG_CASES)
                string(REGEX MATCH "^([^=]+)=(.*)$" matched "${case}")
                if(NOT matched)
                    message(FATAL_ERROR "quorvane_test ${name}: a case reads <case>=<filter>")
                endif()
                list(APPEND tests ${library}.${CMAKE_MATCH_1})
                add_test(NAME ${library}.${CMAKE_MATCH_1}
                         COMMAND ${exe} --gtest_filter=${CMAKE_MATCH_2})
            endforeach()
        else()
            list(APPEND tests ${library}.${name})
            add_test(NAME ${library}.${name} COMMAND ${exe})
        endif()
    elseif(ARG_COMMAND)
        list(APPEND tests ${library}.${name})
        add_test(NAME ${library}.${name} COMMAND ${ARG_COMMAND})
    else()
        message(FATAL_ERROR "quorvane_test ${name}: SOURCES or COMMAND")
    endif()
    set(labels ${library} ${ARG_LABELS})
    if(ARG_WINDOW OR ARG_OWN_DISPLAY)
        list(APPEND labels window)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${tests} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_SOURCES)
        # Tests find their fixtures through the environment, not a define or __FILE__: an absolute
        # path on the command line would keep a compiler cache from sharing objects between
        # checkouts, and a cache may hand the compiler relative source paths.
        set_tests_properties(${tests} PROPERTIES ENVIRONMENT
            "QUORVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/tests/data;QUORVANE_TEST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/tests")
    endif()
    if(ARG_ENVIRONMENT)
        set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    if(ARG_PASS_REGULAR_EXPRESSION)
        set_tests_properties(${tests} PROPERTIES
                             PASS_REGULAR_EXPRESSION "${ARG_PASS_REGULAR_EXPRESSION}")
    endif()
    if(ARG_WINDOW)
        # Window tests share one X display: overlapping windows would spoil their screenshots.
        # Their sanitizer options come with every window test's (QuorvaneTestHomes.cmake).
        set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK x_display)
    endif()
endfunction()

# quorvane_bench(<name> SOURCES <files>... DEPS <targets>...)
function(quorvane_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(QUORVANE_FUZZ OR NOT BUILD_TESTING)
        return()
    endif()
    add_executable(${name}_bench ${ARG_SOURCES})
    target_link_libraries(${name}_bench PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
    quorvane_warnings(${name}_bench)
endfunction()

# quorvane_fuzz(<name> SOURCES <files>... DEPS <targets>... CORPUS <dir> [ARGS <flags>...])
# A libFuzzer entry point (LLVMFuzzerTestOneInput). In the fuzz configuration (clang, sanitizers)
# it fuzzes for QUORVANE_FUZZ_SECONDS starting from its committed corpus (label `fuzz`), with
# the libFuzzer flags given in ARGS (such as -max_len); in the ordinary build it replays that
# corpus as a regression test labelled by its library.
function(quorvane_fuzz name)
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS;ARGS" ${ARGN})
    get_filename_component(library ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(exe ${name}_fuzz)
    if(QUORVANE_FUZZ)
        add_executable(${exe} ${ARG_SOURCES})
        target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
        target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
        quorvane_warnings(${exe})
        set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
        file(MAKE_DIRECTORY ${scratch})
        math(EXPR limit "${QUORVANE_FUZZ_SECONDS} * 4 + 60")
        quorvane_test(fuzz ${name} LABELS ${library} TIMEOUT ${limit}
            COMMAND ${exe} -max_total_time=${QUORVANE_FUZZ_SECONDS} -timeout=10
                    -rss_limit_mb=2048 -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-
                    -print_final_stats=1 ${ARG_ARGS} ${scratch} ${ARG_CORPUS})
    else()
        # Without tests the replay program is still defined (folders set properties on it) but is
        # built only when asked for.
        set(exclude "")
        if(NOT BUILD_TESTING)
            set(exclude EXCLUDE_FROM_ALL)
        endif()
        add_executable(${exe} ${exclude} ${ARG_SOURCES}
                       ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
        target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
        quorvane_warnings(${exe})
        quorvane_test(${library} replay.${name} COMMAND ${exe} ${ARG_CORPUS} LABELS fuzz_replay)
    endif()
endfunction()
