# Runs the image folder check over scratch folders: cmake -DSCRATCH=<dir> -P this file.
# Each case runs the check in a child cmake, as configure would, and looks at how it ended.
if(NOT SCRATCH)
    message(FATAL_ERROR "SCRATCH is not set")
endif()
get_filename_component(module "${CMAKE_CURRENT_LIST_DIR}/../QuorvaneImageFolders.cmake" ABSOLUTE)
file(REMOVE_RECURSE "${SCRATCH}")

set(failures 0)

# A file of `size` bytes.
function(image path size)
    string(REPEAT "Q" ${size} content)
    file(WRITE "${path}" "${content}")
endfunction()

function(firmware_folder dir)
    image("${dir}/ostrel-v1.1-xu316.bin" 217088)
    image("${dir}/ostrel-v1.10-xu316.bin" 200704)
    image("${dir}/ostrel-v1.10-adsp.bin" 96016)
endfunction()

# expect(<name> <setting>=<dir> <"pass" or a text the failure must contain>)
function(expect name setting expected)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-D${setting}" -P "${module}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX REPLACE "[ \t\r\n]+" " " err "${err}")
    if(expected STREQUAL "pass")
        if(NOT code EQUAL 0)
            message(SEND_ERROR "${name}: the check stopped: ${err}")
            math(EXPR failures "${failures} + 1")
        endif()
    elseif(code EQUAL 0)
        message(SEND_ERROR "${name}: the check passed; expected it to stop with \"${expected}\"")
        math(EXPR failures "${failures} + 1")
    else()
        string(FIND "${err}" "${expected}" at)
        if(at EQUAL -1)
            message(SEND_ERROR "${name}: expected \"${expected}\" in: ${err}")
            math(EXPR failures "${failures} + 1")
        endif()
    endif()
    set(failures ${failures} PARENT_SCOPE)
endfunction()

# Firmware folder: complete, then each fault on a fresh copy.
firmware_folder("${SCRATCH}/complete")
expect("complete firmware" "FIRMWARE_DIR=${SCRATCH}/complete" pass)

firmware_folder("${SCRATCH}/missing")
file(REMOVE "${SCRATCH}/missing/ostrel-v1.10-adsp.bin")
expect("missing ADSP image" "FIRMWARE_DIR=${SCRATCH}/missing"
       "QUORVANE_FIRMWARE_DIR: ostrel-v1.10-adsp.bin is missing from \"${SCRATCH}/missing\"")

firmware_folder("${SCRATCH}/misnamed")
file(RENAME "${SCRATCH}/misnamed/ostrel-v1.1-xu316.bin" "${SCRATCH}/misnamed/ostrel-v1.1-XU316.bin")
expect("misnamed 1.1 image" "FIRMWARE_DIR=${SCRATCH}/misnamed"
       "ostrel-v1.1-xu316.bin is missing from \"${SCRATCH}/misnamed\" (the folder holds ostrel-v1.1-XU316.bin,")

foreach(case IN ITEMS "ostrel-v1.1-xu316.bin=217087" "ostrel-v1.10-xu316.bin=200705"
                      "ostrel-v1.10-adsp.bin=0")
    string(REGEX MATCH "^([^=]+)=([0-9]+)$" matched "${case}")
    set(dir "${SCRATCH}/size-${CMAKE_MATCH_1}")
    firmware_folder("${dir}")
    if(CMAKE_MATCH_2 EQUAL 0)
        file(WRITE "${dir}/${CMAKE_MATCH_1}" "")
    else()
        image("${dir}/${CMAKE_MATCH_1}" ${CMAKE_MATCH_2})
    endif()
    expect("wrong size of ${CMAKE_MATCH_1}" "FIRMWARE_DIR=${dir}"
           "${CMAKE_MATCH_1} in \"${dir}\" is ${CMAKE_MATCH_2} bytes; it must be")
endforeach()

expect("no such firmware folder" "FIRMWARE_DIR=${SCRATCH}/nowhere"
       "QUORVANE_FIRMWARE_DIR: \"${SCRATCH}/nowhere\" is not a folder")
file(MAKE_DIRECTORY "${SCRATCH}/empty")
expect("empty firmware folder" "FIRMWARE_DIR=${SCRATCH}/empty"
       "ostrel-v1.1-xu316.bin is missing from \"${SCRATCH}/empty\" (the folder holds nothing)")

# Recovery image folder.
image("${SCRATCH}/recovery/ostrel-33000.bin" 204800)
expect("complete recovery image" "RECOVERY_IMAGE_DIR=${SCRATCH}/recovery" pass)
image("${SCRATCH}/recovery-long/ostrel-33000.bin" 204801)
expect("recovery image too long" "RECOVERY_IMAGE_DIR=${SCRATCH}/recovery-long"
       "QUORVANE_RECOVERY_IMAGE_DIR: ostrel-33000.bin in \"${SCRATCH}/recovery-long\" is 204801 bytes; it must be 204800 bytes")
image("${SCRATCH}/recovery-misnamed/ostrel-33000.img" 204800)
expect("misnamed recovery image" "RECOVERY_IMAGE_DIR=${SCRATCH}/recovery-misnamed"
       "QUORVANE_RECOVERY_IMAGE_DIR: ostrel-33000.bin is missing from \"${SCRATCH}/recovery-misnamed\" (the folder holds ostrel-33000.img)")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} image folder case(s) failed")
endif()
message(STATUS "every image folder case behaved")
