# Runs the command after "--" in WORK_DIR and passes when it fails cleanly: an
# exit code other than 0 (not a signal or a time-out) and PATTERN in its output.

set (command)
set (past_separator FALSE)
math (EXPR last_argument "${CMAKE_ARGC} - 1")

foreach (index RANGE ${last_argument})
    if (past_separator)
        list (APPEND command "${CMAKE_ARGV${index}}")
    elseif ("${CMAKE_ARGV${index}}" STREQUAL "--")
        set (past_separator TRUE)
    endif ()
endforeach ()

execute_process (COMMAND ${command}
                 WORKING_DIRECTORY "${WORK_DIR}"
                 RESULT_VARIABLE result
                 OUTPUT_VARIABLE output
                 ERROR_VARIABLE output
                 TIMEOUT 60)

message ("${output}")

if (NOT result MATCHES "^[1-9][0-9]*$")
    message (FATAL_ERROR "expected a failing exit code, got \"${result}\"")
endif ()

if (NOT output MATCHES "${PATTERN}")
    message (FATAL_ERROR "expected \"${PATTERN}\" in the output")
endif ()
