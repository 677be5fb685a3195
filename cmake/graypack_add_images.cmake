# graypack_add_images(<target> [LCD_ORDER] [INVERT] [IMAGE_STRUCT] [ARRAY]
#                     [BASENAME] [PREFIX <prefix>] [OUTPUT <name>]
#                     [DISPLAY_HEADER <header>] IMAGES <image>...)
#
# Converts BMP (and PNG) files at build time into <name>.c (default <target>_images,
# then <target>_images_2 ... for later calls) in the current binary directory
# and adds it to <target>, with <name>.h beside it declaring every symbol the
# chosen options produce and the size macros.  The declarations are
# graypack's own (its -header), and <name>.c includes them first.
#
# LCD_ORDER, INVERT, IMAGE_STRUCT and ARRAY are graypack's -lcdorder,
# -invert_colors, -image_struct and -array.  graypack runs in
# CMAKE_CURRENT_SOURCE_DIR with the image paths as written, so identifiers
# follow the paths (img/logo.bmp gives img_logo_bmp) wherever the project is
# checked out.  BASENAME (-basename) takes them from the file names alone
# (img/logo.bmp gives logo_bmp); PREFIX (-prefix) puts <prefix>, a letter or
# '_' followed by letters, digits and '_', in front of every one.
#
# DISPLAY_HEADER names the device's display header (declaring U8, IMAGE and
# the COLOR_MODE_ names), which IMAGE_STRUCT output needs.  With it <name>.h
# includes that header and then graypack's, written as <name>_decls.h, and
# <name>.c is compiled with <name>.h included before its first line.
#
# Refused when configuring: IMAGE_STRUCT with ARRAY, IMAGE_STRUCT without
# DISPLAY_HEADER, ARRAY twice for one target, a bad PREFIX, two images of a
# target with one identifier, an identifier over 99 characters (without
# BASENAME and PREFIX: a path over 99 bytes), an OUTPUT with a header that
# another call writes or whose include guard another header has.
function(graypack_add_images target)
    cmake_parse_arguments(PARSE_ARGV 1 GP "LCD_ORDER;INVERT;IMAGE_STRUCT;ARRAY;BASENAME"
                          "OUTPUT;DISPLAY_HEADER;PREFIX" "IMAGES")
    set(fn graypack_add_images)
    if(GP_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "${fn}: unknown arguments: ${GP_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "${fn}: ${target} is not a target")
    endif()
    if(NOT GP_IMAGES)
        message(FATAL_ERROR "${fn}(${target}): no IMAGES given")
    endif()
    # graypack's rule for -prefix, so that a bad one fails here rather than
    # in the build.  PREFIX "" is no prefix, whichever way this CMake parses
    # it.
    if("PREFIX" IN_LIST GP_KEYWORDS_MISSING_VALUES)
        message(FATAL_ERROR "${fn}(${target}): PREFIX needs a value")
    endif()
    if(DEFINED GP_PREFIX AND GP_PREFIX STREQUAL "")
        unset(GP_PREFIX)
    endif()
    if(DEFINED GP_PREFIX AND NOT GP_PREFIX MATCHES "^[A-Za-z_][0-9A-Za-z_]*$")
        message(FATAL_ERROR "${fn}(${target}): bad PREFIX ${GP_PREFIX}: "
                            "a letter or '_', then letters, digits and '_'")
    endif()
    if(GP_IMAGE_STRUCT AND GP_ARRAY)
        message(FATAL_ERROR "${fn}(${target}): IMAGE_STRUCT and ARRAY cannot be combined: "
                            "the lookup tables name the size macros that IMAGE_STRUCT leaves out")
    endif()
    if(GP_IMAGE_STRUCT AND NOT GP_DISPLAY_HEADER)
        message(FATAL_ERROR "${fn}(${target}): IMAGE_STRUCT needs DISPLAY_HEADER <header>, "
                            "the header that declares U8, IMAGE and the COLOR_MODE_ names")
    endif()
    if(GP_ARRAY)
        get_target_property(has_array ${target} GRAYPACK_ARRAY)
        if(has_array)
            message(FATAL_ERROR "${fn}(${target}): ARRAY given twice for this target: "
                                "both calls would define Num_bitmaps and the Bmp_*_array tables")
        endif()
        set_target_properties(${target} PROPERTIES GRAYPACK_ARRAY TRUE)
    endif()

    # Output names are unique in the binary directory, where the files go,
    # and across the target, whose include path finds each <name>.h.  Later
    # calls without OUTPUT get <target>_images_2, _3, ... in call order.
    if(GP_OUTPUT)
        _graypack_output_clash(clash ${target} ${GP_OUTPUT} "${GP_DISPLAY_HEADER}")
        if(clash)
            message(FATAL_ERROR "${fn}(${target}): ${clash}")
        endif()
    else()
        set(GP_OUTPUT ${target}_images)
        set(n 1)
        _graypack_output_clash(clash ${target} ${GP_OUTPUT} "${GP_DISPLAY_HEADER}")
        while(clash)
            math(EXPR n "${n} + 1")
            set(GP_OUTPUT ${target}_images_${n})
            _graypack_output_clash(clash ${target} ${GP_OUTPUT} "${GP_DISPLAY_HEADER}")
        endwhile()
    endif()
    # With a display header, <name>.h is a wrapper that includes it before
    # graypack's own header, <name>_decls.h; without, <name>.h is graypack's.
    if(GP_DISPLAY_HEADER)
        set(headers ${GP_OUTPUT}.h ${GP_OUTPUT}_decls.h)
        set(decls ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}_decls.h)
    else()
        set(headers ${GP_OUTPUT}.h)
        set(decls ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.h)
    endif()
    foreach(h IN LISTS headers)
        _graypack_guard(guard ${h})
        set_property(DIRECTORY APPEND PROPERTY GRAYPACK_GUARDS ${guard})
        set_property(DIRECTORY PROPERTY GRAYPACK_GUARD_${guard} ${h} ${GP_OUTPUT} ${target})
        set_property(TARGET ${target} APPEND PROPERTY GRAYPACK_GUARDS ${guard})
        set_property(TARGET ${target} PROPERTY GRAYPACK_GUARD_${guard} ${h} ${GP_OUTPUT})
    endforeach()

    # graypack's identifier rule: the prefix, then the name as written (with
    # BASENAME what follows the last '/' or '\'), every byte but an ASCII
    # letter or digit as '_'.  Identifiers must be unique across the target;
    # graypack checks them only within one run, and only with -basename or
    # -prefix.
    get_target_property(seen ${target} GRAYPACK_IDS)
    if(NOT seen)
        set(seen "")
    endif()
    set(deps "")
    foreach(image IN LISTS GP_IMAGES)
        set(name "${image}")
        if(GP_BASENAME)
            string(REGEX REPLACE "^.*[/\\\\]" "" name "${image}")
        endif()
        string(REGEX REPLACE "[^0-9A-Za-z]" "_" id "${GP_PREFIX}${name}")
        # graypack's limits: as typed, the identifier is the whole name, so
        # the name has at most 99 bytes; with BASENAME or PREFIX the
        # identifier has at most 99 characters and the name 1023 bytes.
        string(LENGTH "${image}" len)
        string(LENGTH "${id}" id_len)
        if(NOT GP_BASENAME AND NOT DEFINED GP_PREFIX)
            if(len GREATER 99)
                message(FATAL_ERROR "${fn}(${target}): ${image}: file name longer than 99 bytes")
            endif()
        elseif(len GREATER 1023)
            message(FATAL_ERROR "${fn}(${target}): ${image}: file name longer than 1023 bytes")
        elseif(id_len GREATER 99)
            message(FATAL_ERROR "${fn}(${target}): ${image} gives the identifier ${id}, "
                                "longer than 99 characters")
        endif()
        list(FIND seen "${id}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "${fn}(${target}): ${image} gives the identifier ${id}, "
                                "which another image of ${target} already has")
        endif()
        list(APPEND seen "${id}")
        get_filename_component(abs "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND deps "${abs}")
    endforeach()
    set_target_properties(${target} PROPERTIES GRAYPACK_IDS "${seen}")

    set(options "")
    if(GP_LCD_ORDER)
        list(APPEND options -lcdorder)
    endif()
    if(GP_INVERT)
        list(APPEND options -invert_colors)
    endif()
    if(GP_IMAGE_STRUCT)
        list(APPEND options -image_struct)
    endif()
    if(GP_ARRAY)
        list(APPEND options -array)
    endif()
    if(GP_BASENAME)
        list(APPEND options -basename)
    endif()
    if(DEFINED GP_PREFIX)
        list(APPEND options -prefix ${GP_PREFIX})
    endif()

    set(source ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.c)
    set(header ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.h)
    get_filename_component(decls_name ${decls} NAME)

    # graypack writes both files into a directory of their own, under their
    # final names (the source's first line includes the header by its file
    # name), and they are moved into place only when it succeeded: the header
    # first, then the source, whose presence marks a finished conversion (it
    # is the first OUTPUT, the one make runs the command for).
    # Both are removed first, so a failed or interrupted conversion leaves no
    # <name>.c, and never one file of the new conversion beside one of an
    # older.
    set(staging ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.tmp)
    add_custom_command(
        OUTPUT ${source} ${decls}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${source} ${decls} ${staging}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}
        COMMAND graypack::graypack ${options} -outfile ${staging}/${GP_OUTPUT}.c
                -header ${staging}/${decls_name} ${GP_IMAGES}
        COMMAND ${CMAKE_COMMAND} -E rename ${staging}/${decls_name} ${decls}
        COMMAND ${CMAKE_COMMAND} -E rename ${staging}/${GP_OUTPUT}.c ${source}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${staging}
        DEPENDS ${deps} graypack::graypack
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Converting images for ${target} with graypack: ${GP_OUTPUT}.c"
        VERBATIM)

    # The source includes graypack's header itself, so its definitions see
    # their declarations (in C++ a namespace-scope const would otherwise have
    # internal linkage).  With a display header, the wrapper is included
    # before the source's first line, since the header names U8 and IMAGE.
    # A project without C compiles the source as C++.
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if("C" IN_LIST languages)
        set(language C)
    else()
        set(language CXX)
    endif()
    set_source_files_properties(${source} PROPERTIES
        GENERATED TRUE
        LANGUAGE ${language})
    if(GP_DISPLAY_HEADER)
        _graypack_guard(guard ${GP_OUTPUT}.h)
        file(GENERATE OUTPUT ${header} CONTENT
"/* The images of ${GP_OUTPUT}.c with the display header they use, written by
   graypack_add_images. */
#ifndef ${guard}
#define ${guard}

#include \"${GP_DISPLAY_HEADER}\"
#include \"${decls_name}\"

#endif
")
        if(CMAKE_${language}_COMPILER_ID STREQUAL "MSVC")
            set(include_header "/FI${header}")
        else()
            set(include_header -include ${header})
        endif()
        set_source_files_properties(${source} PROPERTIES
            COMPILE_OPTIONS "${include_header}"
            OBJECT_DEPENDS ${header})
    endif()
    # The header is a source too, so that nothing of the target is compiled
    # before it is written.
    target_sources(${target} PRIVATE ${source} ${decls})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# The include guard graypack gives a header: GRAYPACK_ and the file name,
# upper case, every character other than a letter or digit as '_'.
function(_graypack_guard out file)
    string(REGEX REPLACE "[^0-9A-Za-z]" "_" guard "${file}")
    string(TOUPPER "GRAYPACK_${guard}" guard)
    set(${out} ${guard} PARENT_SCOPE)
endfunction()

# Why the call for <target> cannot write OUTPUT <name>, or "" when it can.
# Headers whose guards are one clash wherever they meet: the same name, or
# names that differ only in case (one file where case is ignored) or in
# characters other than letters and digits (one of them would be skipped
# where both are included).  A call with a display header also writes
# <name>_decls.h.
function(_graypack_output_clash out target name display_header)
    set(fn graypack_add_images)
    set(headers ${name}.h)
    if(display_header)
        list(APPEND headers ${name}_decls.h)
    endif()
    get_property(dir_guards DIRECTORY PROPERTY GRAYPACK_GUARDS)
    get_property(target_guards TARGET ${target} PROPERTY GRAYPACK_GUARDS)
    set(clash "")
    foreach(h IN LISTS headers)
        _graypack_guard(guard ${h})
        if(guard IN_LIST dir_guards)
            # The header, OUTPUT and target of the call that writes it.
            get_property(other DIRECTORY PROPERTY GRAYPACK_GUARD_${guard})
            list(GET other 0 other_header)
            list(GET other 1 other_output)
            list(GET other 2 owner)
            if(other_output STREQUAL name)
                set(clash "OUTPUT ${name} is already written by ${fn}(${owner}) in this directory")
            elseif(other_header STREQUAL h)
                set(clash "OUTPUT ${name} writes ${h}, which ${fn}(${owner}) already writes "
                          "in this directory for its OUTPUT ${other_output}")
            else()
                set(clash "OUTPUT ${name}: ${h} would have the include guard ${guard} of ${other_header}, "
                          "which ${fn}(${owner}) writes in this directory")
            endif()
        elseif(guard IN_LIST target_guards)
            get_property(other TARGET ${target} PROPERTY GRAYPACK_GUARD_${guard})
            list(GET other 0 other_header)
            if(other_header STREQUAL h)
                set(clash "OUTPUT ${name} is already written for ${target} in another directory: "
                          "the target would see two ${h}")
            else()
                set(clash "OUTPUT ${name}: ${h} would have the include guard ${guard} of ${other_header}, "
                          "which is written for ${target} in another directory")
            endif()
        endif()
        if(clash)
            break()
        endif()
    endforeach()
    string(CONCAT clash ${clash})
    set(${out} "${clash}" PARENT_SCOPE)
endfunction()
