# Empties the folder where every process of the thread-sanitized tests writes its
# reports (ACTION clear), or fails with every report found there (ACTION check).

if (ACTION STREQUAL "clear")
    file (REMOVE_RECURSE "${REPORTS_DIR}")
    file (MAKE_DIRECTORY "${REPORTS_DIR}")
    return ()
endif ()

file (GLOB reports "${REPORTS_DIR}/*")

if (NOT reports)
    message (STATUS "no ThreadSanitizer report")
    return ()
endif ()

list (LENGTH reports count)

foreach (report IN LISTS reports)
    file (READ "${report}" text)
    message ("${report}:\n${text}")
endforeach ()

message (FATAL_ERROR "${count} process(es) wrote ThreadSanitizer reports, listed above")
