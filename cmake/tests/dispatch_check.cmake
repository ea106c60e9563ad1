# Fails when a source under ROOT's dsp_device, ui or gui names a temporary `argN`, or when one
# of the message dispatchers (or a function of FIXTURE_DISPATCHERS) runs past 60 lines.
# Run: cmake -DROOT=<tree> -P dispatch_check.cmake
if(NOT ROOT)
    message(FATAL_ERROR "ROOT names the tree to check")
endif()

set(longest 60)
set(faults "")

file(GLOB_RECURSE sources LIST_DIRECTORIES false
     ${ROOT}/dsp_device/*.cpp ${ROOT}/dsp_device/*.hpp
     ${ROOT}/ui/*.cpp ${ROOT}/ui/*.hpp
     ${ROOT}/gui/*.cpp ${ROOT}/gui/*.hpp)
foreach(source IN LISTS sources)
    file(READ ${source} text)
    string(REGEX MATCH "[^A-Za-z0-9_]arg[0-9]+[^A-Za-z0-9_]" found "${text}")
    if(found)
        string(REGEX REPLACE "^.(arg[0-9]+).$" "\\1" name "${found}")
        file(RELATIVE_PATH shown ${ROOT} ${source})
        list(APPEND faults "${shown}: the temporary `${name}` says nothing of what it holds")
    endif()
endforeach()

# file|definition opening; the definition ends at the first closing brace in column 0.
set(dispatchers
    "gui/widgets/src/widget/chart/chart.cpp|void ChartWidget::draw("
    "gui/widgets/src/widget/chart/chart.cpp|void ChartWidget::update("
    "dsp_device/src/session/device_task.cpp|asio::awaitable<void> Task::handle_command("
    "gui/app/src/app_state.cpp|ui::Task AppState::update("
    "ui/src/platform/sdl/runtime.cpp|void Loop::handle("
    "gui/app/src/perform_action.cpp|ui::Task perform_action(")
if(FIXTURE_DISPATCHERS)
    set(dispatchers "${FIXTURE_DISPATCHERS}")
endif()
foreach(entry IN LISTS dispatchers)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 opening)
    if(NOT EXISTS ${ROOT}/${file})
        list(APPEND faults "${file}: missing, so `${opening}` cannot be measured")
        continue()
    endif()
    file(READ ${ROOT}/${file} text)
    string(FIND "${text}" "\n${opening}" at)
    if(at EQUAL -1)
        list(APPEND faults "${file}: no definition opens with `${opening}`")
        continue()
    endif()
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${text}" ${at} -1 rest)
    string(FIND "${rest}" "\n}\n" close)
    if(close EQUAL -1)
        list(APPEND faults "${file}: `${opening}` has no closing brace in column 0")
        continue()
    endif()
    string(SUBSTRING "${rest}" 0 ${close} body)
    string(REGEX MATCHALL "\n" breaks "${body}")
    list(LENGTH breaks lines)
    math(EXPR lines "${lines} + 2")  # the opening and the closing line
    if(lines GREATER longest)
        list(APPEND faults "${file}: `${opening}` is ${lines} lines, over ${longest}")
    endif()
endforeach()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "No argN temporaries; every dispatcher within ${longest} lines")
