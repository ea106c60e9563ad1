# Writes the build's short revision header: cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header>
# [-DREVISION=<seven hex digits>] -P this file. Without REVISION the revision is the first seven
# characters of the tree's git HEAD; outside git it is 0000000. The header is rewritten only
# when its text changes.
set(revision "${REVISION}")
if(revision STREQUAL "")
    set(revision "0000000")
    execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
                    RESULT_VARIABLE status OUTPUT_VARIABLE head ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(TOLOWER "${head}" head)
    if(status EQUAL 0 AND head MATCHES "^[0-9a-f]+$")
        string(SUBSTRING "${head}" 0 7 revision)
    endif()
endif()
set(text "// Generated at every build from the source tree's revision; do not edit.
#pragma once

#include <string_view>

namespace quorvane::build_settings {

// The short revision the build was made from: seven lower-case hex digits.
inline constexpr std::string_view revision_id = \"${revision}\";

}  // namespace quorvane::build_settings
")
set(old "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
endif()
