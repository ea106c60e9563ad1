# The dispatch check passes on the tree and refuses its fixture, which holds both faults.
# Run: cmake -DSOURCE=<tree> -P dispatch_check_test.cmake
set(check ${CMAKE_CURRENT_LIST_DIR}/dispatch_check.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${SOURCE} -P ${check}
                RESULT_VARIABLE tree_result ERROR_VARIABLE tree_output)
if(NOT tree_result EQUAL 0)
    message(FATAL_ERROR "The tree fails the dispatch check:\n${tree_output}")
endif()

set(fixture ${CMAKE_CURRENT_LIST_DIR}/dispatch_fixture)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${fixture}
                        "-DFIXTURE_DISPATCHERS=gui/src/long.cpp|int dispatch("
                        -P ${check}
                RESULT_VARIABLE fixture_result ERROR_VARIABLE fixture_output)
if(fixture_result EQUAL 0)
    message(FATAL_ERROR "The dispatch check took its fixture")
endif()
foreach(expected "gui/src/long.cpp: the temporary `arg7`"
                 "gui/src/long.cpp: `int dispatch(` is 62 lines, over 60")
    string(FIND "${fixture_output}" "${expected}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "The fixture's report lacks \"${expected}\":\n${fixture_output}")
    endif()
endforeach()
message(STATUS "The tree passes the dispatch check; its fixture is refused")
