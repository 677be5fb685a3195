# graypack in another project's cross build.  The converter runs on the
# build host, so nothing of it is compiled with the target's toolchain: it is
# built for the host by a separate configure without the toolchain file, or
# taken from GRAYPACK_EXECUTABLE.  Either way the project gets the imported
# executables graypack::graypack and graypack::graypack-view and the function
# graypack_add_images().
set(GRAYPACK_EXECUTABLE "" CACHE FILEPATH
    "graypack built for the build host; empty: build it from this source tree")
set(GRAYPACK_HOST_CMAKE_ARGS "" CACHE STRING
    "More arguments for configuring the host build of graypack (a list), such as -DCMAKE_CXX_COMPILER=g++")

if(CMAKE_HOST_WIN32)
    set(_graypack_suffix .exe)
else()
    set(_graypack_suffix "")
endif()

# GLOBAL: the project's own directories use the targets.
add_executable(graypack::graypack IMPORTED GLOBAL)

if(GRAYPACK_EXECUTABLE)
    if(NOT EXISTS "${GRAYPACK_EXECUTABLE}" OR IS_DIRECTORY "${GRAYPACK_EXECUTABLE}")
        message(FATAL_ERROR "GRAYPACK_EXECUTABLE: ${GRAYPACK_EXECUTABLE} is not a file")
    endif()
    set_target_properties(graypack::graypack PROPERTIES IMPORTED_LOCATION "${GRAYPACK_EXECUTABLE}")
    # graypack-view only where it was installed beside graypack.
    get_filename_component(_graypack_bin "${GRAYPACK_EXECUTABLE}" DIRECTORY)
    if(EXISTS "${_graypack_bin}/graypack-view${_graypack_suffix}")
        add_executable(graypack::graypack-view IMPORTED GLOBAL)
        set_target_properties(graypack::graypack-view PROPERTIES
            IMPORTED_LOCATION "${_graypack_bin}/graypack-view${_graypack_suffix}")
    endif()
else()
    include(ExternalProject)
    # Installed to a fixed place, so the path is known when configuring,
    # for single- and multi-config generators alike.
    set(_graypack_prefix ${PROJECT_BINARY_DIR}/host)
    set(_graypack_exe ${_graypack_prefix}/bin/graypack${_graypack_suffix})
    set(_graypack_view ${_graypack_prefix}/bin/graypack-view${_graypack_suffix})
    set(_graypack_args
        -DCMAKE_BUILD_TYPE=Release
        -DBUILD_TESTING=OFF
        -DGRAYPACK_INSTALL=ON
        -DCMAKE_INSTALL_PREFIX=${_graypack_prefix}
        -DCMAKE_INSTALL_BINDIR=bin)
    # PNG input as the project asks for it (GRAYPACK_PNG), else as found.
    if(DEFINED GRAYPACK_PNG)
        list(APPEND _graypack_args -DGRAYPACK_PNG=${GRAYPACK_PNG})
    endif()
    if(CMAKE_GENERATOR MATCHES "Ninja|Makefiles")
        # The same generator as this build: the same build program.
        list(APPEND _graypack_args -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
    endif()
    # Build and install in one step, which then truly produces the
    # executables that the conversions depend on (Ninja needs their rule).
    # Always run, so a change to graypack's sources reaches the tool; the
    # install keeps the file's time when nothing changed, so the images are
    # not converted again.
    ExternalProject_Add(graypack_host
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${PROJECT_BINARY_DIR}/host-build
        INSTALL_DIR ${_graypack_prefix}
        CMAKE_ARGS ${_graypack_args} ${GRAYPACK_HOST_CMAKE_ARGS}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --config Release
        COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --config Release
        INSTALL_COMMAND ""
        BUILD_ALWAYS TRUE
        BUILD_BYPRODUCTS ${_graypack_exe} ${_graypack_view}
        LOG_CONFIGURE TRUE
        LOG_BUILD TRUE
        LOG_OUTPUT_ON_FAILURE TRUE)
    add_executable(graypack::graypack-view IMPORTED GLOBAL)
    set_target_properties(graypack::graypack PROPERTIES IMPORTED_LOCATION ${_graypack_exe})
    set_target_properties(graypack::graypack-view PROPERTIES IMPORTED_LOCATION ${_graypack_view})
    # Followed in place of the imported targets: whatever names them in a
    # custom command (as graypack_add_images does) waits for the host build.
    add_dependencies(graypack::graypack graypack_host)
    add_dependencies(graypack::graypack-view graypack_host)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/graypack_add_images.cmake)
