# The tests' private homes (QuorvaneTestHomes.cmake): MODE=prepare makes every test's folder
# afresh; MODE=check fails, naming the tests and their files, when a home is no longer empty.
# cmake -DMODE=prepare|check -DROOT=<folder> -DLIST=<file of "<n>=<test>" lines> -P test_homes.cmake
file(STRINGS "${LIST}" entries)

if(MODE STREQUAL "prepare")
    file(REMOVE_RECURSE "${ROOT}")
    set(temporaries "")
    foreach(entry IN LISTS entries)
        string(REGEX MATCH "^[0-9]+" number "${entry}")
        foreach(folder home cache run)
            file(MAKE_DIRECTORY "${ROOT}/${number}/${folder}")
            file(CHMOD "${ROOT}/${number}/${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
                 OWNER_EXECUTE)
        endforeach()
        file(MAKE_DIRECTORY "${ROOT}/${number}/tmp")
        list(APPEND temporaries "${ROOT}/${number}/tmp")
    endforeach()
    # A test's TMPDIR stands in for /tmp, so it is what /tmp is: anyone may make files there,
    # only their owner remove them (a test that hands a folder to another user needs that).
    if(temporaries)
        execute_process(COMMAND chmod 1777 ${temporaries} RESULT_VARIABLE chmod_result)
        if(NOT chmod_result EQUAL 0)
            message(FATAL_ERROR "The tests' temporary folders could not be opened to all")
        endif()
    endif()
elseif(MODE STREQUAL "check")
    set(report "")
    foreach(entry IN LISTS entries)
        string(REGEX MATCH "^[0-9]+" number "${entry}")
        string(REGEX REPLACE "^[0-9]+=" "" name "${entry}")
        set(home "${ROOT}/${number}/home")
        # Hidden names too: `*` matches a leading dot here.
        file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${home}" "${home}/*")
        if(left)
            list(SORT left)
            list(JOIN left "\n    " files)
            string(APPEND report "${name} left in its home (${home}):\n    ${files}\n")
        endif()
    endforeach()
    if(report)
        message(FATAL_ERROR "Tests wrote into their home, where a user's own files would be:\n"
                            "${report}")
    endif()
    message(STATUS "Every test's home is as it was made: empty.")
else()
    message(FATAL_ERROR "MODE must be prepare or check")
endif()
