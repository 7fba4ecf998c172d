# HOLD's transforms run on a copy of FFTW that belongs to the plug-in alone. FFTW's planner is
# process-wide state: linked to the system's shared library, our planning would share it with the
# host and every other plug-in that uses FFTW, and a planner entered from two threads at once
# corrupts the heap. So the plug-in carries FFTW inside itself, where nothing can reach it.
#
# The shim behind engine/PrivateFftw.h is compiled on its own (no link-time optimisation, no
# sanitizer: it only forwards to FFTW, which is not instrumented either) and linked with FFTW's
# archive into one relocatable object; then every symbol but the shim's is made local. FFTW's
# names no longer exist outside that object: nothing in the process can interpose on them, and
# they interpose on nothing, in the bundles and in the programs that also link the shared FFTW.
# The shim's names are hidden, so the bundles export none of them either. Debian's libfftw3.a is
# position-independent, and all its globals are FFTW's own (fftw_*, dfftw_*).
#
# Sets ZEFT_PRIVATE_FFTW_OBJECT; add it to the shared-code target.

find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
find_library(ZEFT_FFTW3_ARCHIVE NAMES libfftw3.a HINTS ${FFTW3_STATIC_LIBRARY_DIRS} ${FFTW3_LIBRARY_DIRS} REQUIRED)

# GNU binutils, whatever linker and tools the compiler brings: a relocatable link and objcopy's
# pattern for the symbols to keep.
find_program(ZEFT_LD_BFD NAMES ld.bfd ld REQUIRED)
find_program(ZEFT_OBJCOPY NAMES objcopy REQUIRED)

set(zeft_fftw_dir ${CMAKE_CURRENT_BINARY_DIR}/private-fftw)
set(zeft_fftw_shim ${CMAKE_CURRENT_SOURCE_DIR}/engine/PrivateFftw.c)
set(ZEFT_PRIVATE_FFTW_OBJECT ${zeft_fftw_dir}/zeft_private_fftw.o)
set(zeft_fftw_includes "")
foreach(dir IN LISTS FFTW3_INCLUDE_DIRS)
    list(APPEND zeft_fftw_includes -I${dir})
endforeach()

add_custom_command(
    OUTPUT ${ZEFT_PRIVATE_FFTW_OBJECT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${zeft_fftw_dir}
    COMMAND ${CMAKE_C_COMPILER} -std=c11 -O2 -fPIC -fvisibility=hidden -Wall -Wextra -Werror
            -I${CMAKE_CURRENT_SOURCE_DIR} ${zeft_fftw_includes} -c ${zeft_fftw_shim} -o ${zeft_fftw_dir}/shim.o
    COMMAND ${ZEFT_LD_BFD} -r ${zeft_fftw_dir}/shim.o ${ZEFT_FFTW3_ARCHIVE} -o ${zeft_fftw_dir}/joined.o
    COMMAND ${ZEFT_OBJCOPY} --wildcard "--keep-global-symbol=zeft_fft_*" ${zeft_fftw_dir}/joined.o
            ${ZEFT_PRIVATE_FFTW_OBJECT}
    DEPENDS ${zeft_fftw_shim} ${CMAKE_CURRENT_SOURCE_DIR}/engine/PrivateFftw.h ${ZEFT_FFTW3_ARCHIVE}
    COMMENT "Linking FFTW into the plug-in's own private copy"
    VERBATIM)

set_source_files_properties(${ZEFT_PRIVATE_FFTW_OBJECT} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
