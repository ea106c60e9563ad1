# Every test, however it is registered, runs with a home of its own: HOME and the XDG folders
# point into a short per-test folder under /tmp, never at the developer's own files. A setup test
# makes the folders empty before the suite; a check after it fails the suite when a test left
# anything in its home. Each test's folder:
#   <root>/<n>/home         HOME, with XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_DATA_HOME in their
#                           usual places under it (.config, .local/state, .local/share)
#   <root>/<n>/cache, run   XDG_CACHE_HOME and XDG_RUNTIME_DIR: the test's scratch, not checked
#                           (libraries keep caches and sockets there)
#   <root>/<n>/tmp          TMPDIR: the test's temporary files, so two suites at once never
#                           share one; not checked, so a failed test's screenshots stay there
# The paths stay short (sockets under XDG_RUNTIME_DIR have a 108-byte limit) whatever the build
# folder's path is.

string(SHA256 quorvane_homes_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${quorvane_homes_hash}" 0 8 quorvane_homes_hash)
set(QUORVANE_TEST_HOMES_ROOT "/tmp/qvt-${quorvane_homes_hash}")
set(quorvane_homes_list "${CMAKE_BINARY_DIR}/test_homes.txt")
set(quorvane_homes_script "${CMAKE_CURRENT_LIST_DIR}/test_homes.cmake")
set_property(GLOBAL PROPERTY QUORVANE_TEST_HOMES "")

# The tests' dlclose that unloads nothing (keep_loaded.c), for a sanitizer build.
if(QUORVANE_SANITIZE)
    add_library(quorvane_keep_loaded SHARED ${CMAKE_CURRENT_LIST_DIR}/keep_loaded.c)
    target_compile_options(quorvane_keep_loaded PRIVATE -fno-sanitize=all)
    target_link_options(quorvane_keep_loaded PRIVATE -fno-sanitize=all)
    set_target_properties(quorvane_keep_loaded PROPERTIES LIBRARY_OUTPUT_DIRECTORY
                                                          ${CMAKE_BINARY_DIR}/tests)
    set(QUORVANE_KEEP_LOADED "${CMAKE_BINARY_DIR}/tests/libquorvane_keep_loaded.so")
endif()

# Registration is wrapped, not repeated at each call: tests registered in any directory, in any
# style, get their home. The environment is added when the directory's processing ends, after
# whatever ENVIRONMENT the registration itself sets.
function(add_test)
    _add_test(${ARGV})
    if(ARGV0 STREQUAL "NAME")
        set(name "${ARGV1}")
    else()
        set(name "${ARGV0}")
    endif()
    get_property(homes GLOBAL PROPERTY QUORVANE_TEST_HOMES)
    list(LENGTH homes number)
    set_property(GLOBAL APPEND PROPERTY QUORVANE_TEST_HOMES "${number}=${name}")
    # A deferred call reads its arguments' variables when it runs: pass their values now.
    cmake_language(EVAL CODE
        "cmake_language(DEFER CALL quorvane_give_test_home [==[${name}]==] ${number})")
endfunction()

function(quorvane_give_test_home name number)
    set(folder "${QUORVANE_TEST_HOMES_ROOT}/${number}")
    set(home "${folder}/home")
    set_property(TEST "${name}" APPEND PROPERTY ENVIRONMENT
        "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "XDG_STATE_HOME=${home}/.local/state"
        "XDG_DATA_HOME=${home}/.local/share" "XDG_CACHE_HOME=${folder}/cache"
        "XDG_RUNTIME_DIR=${folder}/run" "TMPDIR=${folder}/tmp")
    set_property(TEST "${name}" APPEND PROPERTY FIXTURES_REQUIRED quorvane_test_homes)
    if(QUORVANE_SANITIZE)
        # SDL loads libraries and unloads them again (Mesa's driver among them), also in tests
        # with no window (an offscreen driver, the programs the hostile tables start);
        # LeakSanitizer could not name one unloaded, so a suppression by library name would not
        # hold. With the shim's dlclose they stay loaded, and every test checks leaks. The shim
        # comes before the sanitizer's runtime, hence verify_asan_link_order=0, added to the
        # options the suite was started with.
        set_property(TEST "${name}" APPEND PROPERTY ENVIRONMENT_MODIFICATION
            "ASAN_OPTIONS=string_append::verify_asan_link_order=0"
            "LD_PRELOAD=set:${QUORVANE_KEEP_LOADED}")
    endif()
endfunction()

# The setup and the check themselves need no home.
function(quorvane_test_homes_fixture)
    get_property(homes GLOBAL PROPERTY QUORVANE_TEST_HOMES)
    list(JOIN homes "\n" text)
    file(WRITE "${quorvane_homes_list}" "${text}\n")
    _add_test(NAME tests.homes.prepare
              COMMAND ${CMAKE_COMMAND} -DMODE=prepare "-DROOT=${QUORVANE_TEST_HOMES_ROOT}"
                      "-DLIST=${quorvane_homes_list}" -P ${quorvane_homes_script})
    _add_test(NAME tests.homes.left_clean
              COMMAND ${CMAKE_COMMAND} -DMODE=check "-DROOT=${QUORVANE_TEST_HOMES_ROOT}"
                      "-DLIST=${quorvane_homes_list}" -P ${quorvane_homes_script})
    set_tests_properties(tests.homes.prepare PROPERTIES FIXTURES_SETUP quorvane_test_homes
                                                        LABELS homes)
    set_tests_properties(tests.homes.left_clean PROPERTIES FIXTURES_CLEANUP quorvane_test_homes
                                                           LABELS homes)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quorvane_test_homes_fixture)
