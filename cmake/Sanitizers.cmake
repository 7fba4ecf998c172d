# Sanitizer and fuzzing flags for every target of this build directory. Included from the top
# level before any target exists, so the framework's modules get them too (a sanitizer runtime
# only sees what was instrumented, and mixing instrumented and plain code hides reports).

string(REPLACE "," ";" ZEFT_SANITIZE "${ZEFT_SANITIZE}")
set(zeft_sanitizers ${ZEFT_SANITIZE})
if(ZEFT_FUZZ)
    list(APPEND zeft_sanitizers address undefined)
    list(REMOVE_DUPLICATES zeft_sanitizers)
endif()

if("thread" IN_LIST zeft_sanitizers AND "address" IN_LIST zeft_sanitizers)
    message(FATAL_ERROR "ZEFT_SANITIZE: thread and address cannot share a build")
endif()

list(JOIN zeft_sanitizers "," zeft_sanitize_list)
# -O1 and line tables only: symbolised reports with file and line, at well under the compile time
# of full optimisation and debug info (these builds run on every CI pass).
set(zeft_flags -fsanitize=${zeft_sanitize_list} -fno-omit-frame-pointer -O1 -gline-tables-only)

# No recovery: any report ends the process, so the test (or fuzz run) fails.
if("undefined" IN_LIST zeft_sanitizers)
    list(APPEND zeft_flags -fno-sanitize-recover=all)
endif()

# Coverage for libFuzzer in all code; only the fuzz executables link the fuzzer's main.
if(ZEFT_FUZZ)
    list(APPEND zeft_flags -fsanitize=fuzzer-no-link)
endif()

add_compile_options(${zeft_flags})
add_link_options(-fsanitize=${zeft_sanitize_list})
add_compile_definitions(ZEFT_SANITIZED=1)
message(STATUS "ZEFT: sanitizers ${zeft_sanitize_list}")
