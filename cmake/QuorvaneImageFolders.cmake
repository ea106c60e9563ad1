# Checks of the image folders a build carries: every image the application embeds must be there
# under its own name and of its own size, or a wrong file would be sent to a unit as it is.
# Usable at configure time and in script mode (cmake -P).

# The firmware images: name and size in bytes.
set(QUORVANE_FIRMWARE_IMAGES
    "ostrel-v1.1-xu316.bin=217088"
    "ostrel-v1.10-xu316.bin=200704"
    "ostrel-v1.10-adsp.bin=96016")
# The recovery image (stored with the halves of each byte exchanged): name and size in bytes.
set(QUORVANE_RECOVERY_IMAGES
    "ostrel-33000.bin=204800")

# Stops with a message naming the first image of `images` that `dir` lacks or holds at another
# size. `setting` names the cache variable in the message.
function(quorvane_check_image_folder setting dir images)
    if(NOT IS_DIRECTORY "${dir}")
        message(FATAL_ERROR "${setting}: \"${dir}\" is not a folder")
    endif()
    file(GLOB present RELATIVE "${dir}" "${dir}/*")
    list(SORT present)
    string(REPLACE ";" ", " present_text "${present}")
    if(present_text STREQUAL "")
        set(present_text "nothing")
    endif()
    foreach(entry IN LISTS images)
        string(REGEX MATCH "^([^=]+)=([0-9]+)$" matched "${entry}")
        set(name "${CMAKE_MATCH_1}")
        set(size "${CMAKE_MATCH_2}")
        set(path "${dir}/${name}")
        if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
            message(FATAL_ERROR
                "${setting}: ${name} is missing from \"${dir}\" (the folder holds ${present_text})")
        endif()
        file(SIZE "${path}" actual)
        if(NOT actual EQUAL size)
            message(FATAL_ERROR
                "${setting}: ${name} in \"${dir}\" is ${actual} bytes; it must be ${size} bytes")
        endif()
    endforeach()
endfunction()

function(quorvane_check_firmware_dir dir)
    quorvane_check_image_folder(QUORVANE_FIRMWARE_DIR "${dir}" "${QUORVANE_FIRMWARE_IMAGES}")
endfunction()

function(quorvane_check_recovery_image_dir dir)
    quorvane_check_image_folder(QUORVANE_RECOVERY_IMAGE_DIR "${dir}" "${QUORVANE_RECOVERY_IMAGES}")
endfunction()

# Script mode: cmake -DFIRMWARE_DIR=<dir> and/or -DRECOVERY_IMAGE_DIR=<dir> -P this file.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(DEFINED FIRMWARE_DIR)
        quorvane_check_firmware_dir("${FIRMWARE_DIR}")
    endif()
    if(DEFINED RECOVERY_IMAGE_DIR)
        quorvane_check_recovery_image_dir("${RECOVERY_IMAGE_DIR}")
    endif()
endif()
