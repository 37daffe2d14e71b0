# Links the ARM64 build's programs statically, for qemu-user 7.2 here spins for ever in
# pthread_create in a dynamically linked ARM64 program but runs a static one's threads. Read at the
# end of project() by the arm64 preset. Two kinds of program stay dynamic, as no archive of what
# they need is at hand, and are not run under the emulator: those that open the SDL window (SDL's
# archive needs sound and display libraries that come shared only) and the benchmarks (the
# benchmark library comes shared only).

# Every library the build finds is the archive where there is one (libpng, zlib, SDL, googletest).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .so)

function(quor_executables_in dir result)
    set(found)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            list(APPEND found ${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        quor_executables_in(${subdir} more)
        list(APPEND found ${more})
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# Whether a program opens the window: one of its own sources includes an SDL header of ours or
# SDL's.
function(quor_opens_window target result)
    get_target_property(sources ${target} SOURCES)
    get_target_property(sourcedir ${target} SOURCE_DIR)
    foreach(source ${sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${sourcedir})
        if(EXISTS ${source})
            file(STRINGS ${source} includes REGEX "^#include [\"<][^\">]*[Ss][Dd][Ll][^\">]*\\.h")
            if(includes)
                set(${result} ON PARENT_SCOPE)
                return()
            endif()
        endif()
    endforeach()
    set(${result} OFF PARENT_SCOPE)
endfunction()

# Whether a program is a benchmark, which links the benchmark library.
function(quor_benchmark target result)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    list(FILTER libraries INCLUDE REGEX "^benchmark::")
    if(libraries)
        set(${result} ON PARENT_SCOPE)
    else()
        set(${result} OFF PARENT_SCOPE)
    endif()
endfunction()

function(quor_link_statically)
    quor_executables_in(${CMAKE_SOURCE_DIR} executables)
    set(dynamic)
    foreach(target ${executables})
        quor_opens_window(${target} window)
        quor_benchmark(${target} benchmark)
        if(window)
            set_property(TARGET ${target} PROPERTY QUOR_OPENS_WINDOW ON)
        endif()
        if(window OR benchmark)
            list(APPEND dynamic ${target})
        else()
            target_link_options(${target} PRIVATE -static)
        endif()
    endforeach()
    list(JOIN dynamic " " dynamic)
    message(STATUS "Linked statically: every program but ${dynamic}")
    # SDL's archive costs a static program nothing (it takes none of its code); a window
    # program takes the shared library instead.
    if(TARGET PkgConfig::SDL2)
        get_target_property(libraries PkgConfig::SDL2 INTERFACE_LINK_LIBRARIES)
        set(chosen)
        foreach(library ${libraries})
            string(REGEX REPLACE "\\.a$" ".so" shared "${library}")
            if(NOT shared STREQUAL library AND EXISTS "${shared}")
                set(library "$<IF:$<BOOL:$<TARGET_PROPERTY:QUOR_OPENS_WINDOW>>,${shared},${library}>")
            endif()
            list(APPEND chosen "${library}")
        endforeach()
        set_property(TARGET PkgConfig::SDL2 PROPERTY INTERFACE_LINK_LIBRARIES "${chosen}")
    endif()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quor_link_statically)
