# graypack_add_images(<target> [<keyword> [<value>]]... [OUTPUT <name>]
#                     [DISPLAY_HEADER <header>] IMAGES <image>...)
#
# Converts BMP (and PNG) files at build time into <name>.c (default
# <target>_images, then <target>_images_2 ... for later calls) in the current
# binary directory and adds it to <target>, with <name>.h beside it declaring
# every symbol the chosen options produce and the size macros.  The
# declarations are graypack's own (its -header), and <name>.c includes them
# first.
#
# Every other keyword is one of graypack's options, as the table at the top
# of the function lists them:
#   XBM -to_xbm (see below)
#   LCD_ORDER -lcdorder          INVERT -invert_colors
#   IMAGE_STRUCT -image_struct   ARRAY -array
#   BASENAME -basename           STEM -stem
#   PREFIX <p> -prefix           TABLE_PREFIX <p> -table_prefix
#   LAYOUT <rows|pages> -layout  BITORDER <msb|lsb> -bitorder
#   ALIGN <1|2|4|8> -align
#   DEPTH <1|2|4|8> -depth       THRESHOLD <n> -threshold
#   DITHER <method> -dither      GRAY <average|luma> -gray
#   ALPHA -alpha                 BACKGROUND <RRGGBB> -background
#   FILE_COLORS -file_colors     ATTRIBUTE <text> -attribute
#   ROTATE <0|90|180|270> -rotate
#   FLIP <h|v>... -flip, once for each value (FLIP h v mirrors both ways)
#   LVGL <8|9> -lvgl             LVGL_ALPHA -lvgl_alpha
# graypack checks the values when it runs, and a bad one fails the build
# with graypack's message; a keyword without its value is refused when
# configuring, and an empty value ("") is the same as leaving the keyword
# out.  graypack always runs with -named_errors, so that a message about an
# image names it.
#
# graypack runs in CMAKE_CURRENT_SOURCE_DIR with the image paths as written,
# so identifiers follow the paths (img/logo.bmp gives img_logo_bmp) wherever
# the project is checked out.  BASENAME takes them from the file names alone
# (img/logo.bmp gives logo_bmp), STEM from the file names without their last
# extension (img/logo.png gives logo, a.b.bmp gives a_b); PREFIX puts
# <prefix>, a letter or '_' followed by letters, digits and '_', in front of
# every one.  TABLE_PREFIX puts its value in front of Num_bitmaps and the
# Bmp_*_array tables of ARRAY.
#
# ATTRIBUTE puts its text after the ']' of every bits array, in <name>.c and
# in the header: PROGMEM, or a section or alignment attribute.  Quote a text
# with spaces ("__attribute__ ((aligned (4)))"); it reaches graypack as one
# word, parentheses and quotes included.  A text that PROGMEM or another
# macro needs declared: include its header with DISPLAY_HEADER, which
# <name>.c is compiled with.
#
# LVGL <8|9> writes an LVGL image descriptor and its map per image instead
# of the bits arrays, and <name>.c and <name>.h include LVGL's lvgl.h: the
# target needs LVGL's include directory (or LV_LVGL_H_INCLUDE_SIMPLE and the
# directory of lvgl.h itself).  LVGL_ALPHA, with LVGL, writes the alpha
# formats.
#
# DISPLAY_HEADER names the device's display header (declaring U8, IMAGE and
# the COLOR_MODE_ names), which IMAGE_STRUCT output needs.  With it <name>.h
# includes that header and then graypack's, written as <name>_decls.h, and
# <name>.c is compiled with <name>.h included before its first line.
#
# Refused when configuring: IMAGE_STRUCT with ARRAY, IMAGE_STRUCT without
# DISPLAY_HEADER, ARRAY in two calls for one target with the same
# TABLE_PREFIX, a bad PREFIX, two images of a target with one identifier, an
# identifier over 99 characters (without BASENAME, STEM and PREFIX: a path
# over 99 bytes), an OUTPUT with a header that another call writes or whose
# include guard another header has.
#
# XBM is a mode of its own: instead of <name>.c and <name>.h, one X BitMap
# file <id>.xbm per image (graypack -to_xbm), written into the directory
# <name> in the current binary directory, which is added to <target>'s
# include path, so that a source can #include "img_logo_bmp.xbm".  Each file
# is converted on its own, when its image or graypack changes, and <target>
# depends on them all.  The other option keywords apply; ARRAY, IMAGE_STRUCT
# and DISPLAY_HEADER are refused when configuring, and what graypack refuses
# with -to_xbm (DEPTH other than 1, LAYOUT pages, BITORDER msb, ALIGN other
# than 1, LCD_ORDER, ATTRIBUTE) fails the build with its message, leaving no
# .xbm file of the image.
#
# Rebuilds: a conversion rewrites <name>.c, and graypack's header only when
# its text changed, so that an image whose pixels changed but not its size
# recompiles <name>.c alone, not the sources that include <name>.h.
#
# The build runs this file as a script (cmake -P) for each conversion: see
# the end of the file.

# This file's path, for the build's conversion commands: the function runs in
# whatever directory calls it.
set_property(GLOBAL PROPERTY GRAYPACK_ADD_IMAGES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(graypack_add_images target)
    # graypack's options: keyword, option, and whether the option takes a
    # value (VALUE), is given once for each of the keyword's values (LIST)
    # or takes none (FLAG).  The keywords are parsed, and the command line
    # built, from this table alone, in its order.
    set(table
        XBM           -to_xbm        FLAG
        LCD_ORDER     -lcdorder      FLAG
        LAYOUT        -layout        VALUE
        BITORDER      -bitorder      VALUE
        ALIGN         -align         VALUE
        INVERT        -invert_colors FLAG
        IMAGE_STRUCT  -image_struct  FLAG
        ARRAY         -array         FLAG
        BASENAME      -basename      FLAG
        STEM          -stem          FLAG
        PREFIX        -prefix        VALUE
        TABLE_PREFIX  -table_prefix  VALUE
        DEPTH         -depth         VALUE
        THRESHOLD     -threshold     VALUE
        DITHER        -dither        VALUE
        GRAY          -gray          VALUE
        ALPHA         -alpha         FLAG
        BACKGROUND    -background    VALUE
        FILE_COLORS   -file_colors   FLAG
        ATTRIBUTE     -attribute     VALUE
        ROTATE        -rotate        VALUE
        FLIP          -flip          LIST
        LVGL          -lvgl          VALUE
        LVGL_ALPHA    -lvgl_alpha    FLAG)
    set(flags "")
    set(values "")
    set(lists "")
    set(rows "")
    list(LENGTH table n)
    math(EXPR last "${n} - 1")
    foreach(at RANGE 0 ${last} 3)
        math(EXPR at_option "${at} + 1")
        math(EXPR at_kind "${at} + 2")
        list(GET table ${at} keyword)
        list(GET table ${at_option} option)
        list(GET table ${at_kind} kind)
        if(kind STREQUAL "VALUE")
            list(APPEND values ${keyword})
        elseif(kind STREQUAL "LIST")
            list(APPEND lists ${keyword})
        else()
            list(APPEND flags ${keyword})
        endif()
        list(APPEND rows "${keyword}:${option}:${kind}")
    endforeach()
    cmake_parse_arguments(PARSE_ARGV 1 GP "${flags}" "${values};OUTPUT;DISPLAY_HEADER" "${lists};IMAGES")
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
    # A keyword without a value is refused; one with the value "" is left
    # out, whichever way this CMake parses it.
    foreach(keyword IN LISTS values)
        if(keyword IN_LIST GP_KEYWORDS_MISSING_VALUES)
            message(FATAL_ERROR "${fn}(${target}): ${keyword} needs a value")
        endif()
        if(DEFINED GP_${keyword} AND GP_${keyword} STREQUAL "")
            unset(GP_${keyword})
        endif()
    endforeach()
    # The same for each value of a LIST keyword: one "" among them is left
    # out, and only "" is the keyword left out.
    foreach(keyword IN LISTS lists)
        if(keyword IN_LIST GP_KEYWORDS_MISSING_VALUES)
            message(FATAL_ERROR "${fn}(${target}): ${keyword} needs a value")
        endif()
        if(DEFINED GP_${keyword})
            set(given "")
            foreach(value IN LISTS GP_${keyword})
                if(NOT value STREQUAL "")
                    list(APPEND given "${value}")
                endif()
            endforeach()
            set(GP_${keyword} "${given}")
        endif()
    endforeach()
    # graypack's rule for -prefix, so that a bad one fails here rather than
    # in the build.
    if(DEFINED GP_PREFIX AND NOT GP_PREFIX MATCHES "^[A-Za-z_][0-9A-Za-z_]*$")
        message(FATAL_ERROR "${fn}(${target}): bad PREFIX ${GP_PREFIX}: "
                            "a letter or '_', then letters, digits and '_'")
    endif()
    # An X BitMap file is one image with its own size macros, and includes
    # nothing.
    if(GP_XBM AND GP_ARRAY)
        message(FATAL_ERROR "${fn}(${target}): XBM and ARRAY cannot be combined: "
                            "XBM writes a file per image, without lookup tables")
    endif()
    if(GP_XBM AND GP_IMAGE_STRUCT)
        message(FATAL_ERROR "${fn}(${target}): XBM and IMAGE_STRUCT cannot be combined: "
                            "an X BitMap file has no IMAGE definition")
    endif()
    if(GP_XBM AND GP_DISPLAY_HEADER)
        message(FATAL_ERROR "${fn}(${target}): XBM takes no DISPLAY_HEADER: an X BitMap file includes nothing")
    endif()
    if(GP_IMAGE_STRUCT AND GP_ARRAY)
        message(FATAL_ERROR "${fn}(${target}): IMAGE_STRUCT and ARRAY cannot be combined: "
                            "the lookup tables name the size macros that IMAGE_STRUCT leaves out")
    endif()
    if(GP_IMAGE_STRUCT AND NOT GP_DISPLAY_HEADER)
        message(FATAL_ERROR "${fn}(${target}): IMAGE_STRUCT needs DISPLAY_HEADER <header>, "
                            "the header that declares U8, IMAGE and the COLOR_MODE_ names")
    endif()
    # The names ARRAY defines, with TABLE_PREFIX in front, may be defined
    # once in a target.
    if(GP_ARRAY)
        get_target_property(tables ${target} GRAYPACK_TABLES)
        if(NOT tables)
            set(tables "")
        endif()
        set(names Num_bitmaps Bmp_width_array Bmp_height_array Bmp_bpp_array Bmp_bits_array
            Bmp_bits_nbytes_array)
        list(TRANSFORM names PREPEND "${GP_TABLE_PREFIX}")
        foreach(name IN LISTS names)
            if(name IN_LIST tables)
                message(FATAL_ERROR "${fn}(${target}): ARRAY given twice for this target with the same "
                                    "TABLE_PREFIX: both calls would define ${GP_TABLE_PREFIX}Num_bitmaps "
                                    "and the ${GP_TABLE_PREFIX}Bmp_*_array tables")
            endif()
        endforeach()
        list(APPEND tables ${names})
        set_target_properties(${target} PROPERTIES GRAYPACK_TABLES "${tables}")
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
    # BASENAME what follows the last '/' or '\', with STEM that without its
    # last extension), every byte but an ASCII letter or digit as '_'.
    # Identifiers must be unique across the target; graypack checks them only
    # within one run, and only with -basename, -stem or -prefix.
    if(GP_BASENAME OR GP_STEM OR DEFINED GP_PREFIX)
        set(checked TRUE)
    else()
        set(checked FALSE)
    endif()
    get_target_property(seen ${target} GRAYPACK_IDS)
    if(NOT seen)
        set(seen "")
    endif()
    set(deps "")
    set(ids "")
    foreach(image IN LISTS GP_IMAGES)
        set(name "${image}")
        if(GP_BASENAME OR GP_STEM)
            string(REGEX REPLACE "^.*[/\\\\]" "" name "${image}")
        endif()
        # A '.' that starts the file name starts no extension.
        if(GP_STEM)
            string(FIND "${name}" "." dot REVERSE)
            if(dot GREATER 0)
                string(SUBSTRING "${name}" 0 ${dot} name)
            endif()
        endif()
        string(REGEX REPLACE "[^0-9A-Za-z]" "_" id "${GP_PREFIX}${name}")
        # graypack's limits: as typed, the identifier is the whole name, so
        # the name has at most 99 bytes; with BASENAME, STEM or PREFIX the
        # identifier has at most 99 characters and the name 1023 bytes.
        string(LENGTH "${image}" len)
        string(LENGTH "${id}" id_len)
        if(NOT checked)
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
        list(APPEND ids "${id}")
        get_filename_component(abs "${image}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND deps "${abs}")
    endforeach()
    set_target_properties(${target} PROPERTIES GRAYPACK_IDS "${seen}")

    # graypack's command line, in the table's order.
    set(options -named_errors)
    foreach(row IN LISTS rows)
        string(REPLACE ":" ";" row "${row}")
        list(GET row 0 keyword)
        list(GET row 1 option)
        list(GET row 2 kind)
        if(kind STREQUAL "FLAG" AND GP_${keyword})
            list(APPEND options ${option})
        elseif(kind STREQUAL "VALUE" AND DEFINED GP_${keyword})
            list(APPEND options ${option} ${GP_${keyword}})
        elseif(kind STREQUAL "LIST")
            foreach(value IN LISTS GP_${keyword})
                list(APPEND options ${option} ${value})
            endforeach()
        endif()
    endforeach()

    get_property(script GLOBAL PROPERTY GRAYPACK_ADD_IMAGES_SCRIPT)
    if(GP_XBM)
        _graypack_add_xbm_files(${target} ${GP_OUTPUT} "${script}" "${options}" "${GP_IMAGES}" "${ids}" "${deps}")
        return()
    endif()

    set(source ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.c)
    set(header ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.h)
    get_filename_component(decls_name ${decls} NAME)

    # graypack writes both files into a directory of their own, under their
    # final names (the source's first line includes the header by its file
    # name); the script at the end of this file puts them in place when it
    # succeeded, the header only where its text changed.  The source is the
    # command's output, rewritten by every conversion, so that make sees it
    # newer than the images; the header is a byproduct, which Ninja checks
    # again after the command (restat), and make only through the sources
    # that include it (a second OUTPUT, make would touch after every
    # conversion, and every source that includes it would be compiled).
    set(staging ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.tmp)
    add_custom_command(
        OUTPUT ${source}
        BYPRODUCTS ${decls}
        COMMAND ${CMAKE_COMMAND} -DGRAYPACK_SOURCE=${source} -DGRAYPACK_HEADER=${decls}
                -DGRAYPACK_STAGING=${staging} -P ${script}
                -- $<TARGET_FILE:graypack::graypack> ${options}
                -outfile ${staging}/${GP_OUTPUT}.c -header ${staging}/${decls_name} ${GP_IMAGES}
        DEPENDS ${deps} graypack::graypack ${script}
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

# XBM: one X BitMap file <id>.xbm per image in <binary dir>/<output>, each
# converted by a command of its own (so that a changed image converts alone)
# through the script at the end of this file, which puts the file in place
# only when graypack succeeded.  The files are sources of the target, which
# so depends on them, and their directory is on its include path.
function(_graypack_add_xbm_files target output script options images ids deps)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${output})
    file(MAKE_DIRECTORY ${dir})
    set(files "")
    list(LENGTH images n)
    math(EXPR last "${n} - 1")
    foreach(at RANGE 0 ${last})
        list(GET images ${at} image)
        list(GET ids ${at} id)
        list(GET deps ${at} dep)
        set(file ${dir}/${id}.xbm)
        add_custom_command(
            OUTPUT ${file}
            COMMAND ${CMAKE_COMMAND} -DGRAYPACK_FILE=${file} -DGRAYPACK_STAGING=${file}.tmp -P ${script}
                    -- $<TARGET_FILE:graypack::graypack> ${options} -outfile ${file}.tmp ${image}
            DEPENDS ${dep} graypack::graypack ${script}
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
            COMMENT "Converting ${image} for ${target} with graypack: ${output}/${id}.xbm"
            VERBATIM)
        list(APPEND files ${file})
    endforeach()
    set_source_files_properties(${files} PROPERTIES GENERATED TRUE HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE ${files})
    target_include_directories(${target} PRIVATE ${dir})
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

# The command after "--" on the script's command line.
function(_graypack_script_command out)
    set(command "")
    set(in_command FALSE)
    math(EXPR last "${CMAKE_ARGC} - 1")
    foreach(at RANGE 1 ${last})
        if(in_command)
            list(APPEND command "${CMAKE_ARGV${at}}")
        elseif(CMAKE_ARGV${at} STREQUAL "--")
            set(in_command TRUE)
        endif()
    endforeach()
    set(${out} "${command}" PARENT_SCOPE)
endfunction()

# One X BitMap conversion, run by the build as
#   cmake -DGRAYPACK_FILE=<id>.xbm -DGRAYPACK_STAGING=<id>.xbm.tmp
#         -P graypack_add_images.cmake -- <graypack command>
# where the command writes the staging file.  The old file is removed first;
# the new one is put in place only when graypack succeeded, so that a failed
# conversion leaves none (and the next build converts again).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED GRAYPACK_FILE)
    cmake_policy(VERSION 3.20)
    _graypack_script_command(command)
    get_filename_component(file_name "${GRAYPACK_FILE}" NAME)
    get_filename_component(file_dir "${GRAYPACK_FILE}" DIRECTORY)
    file(MAKE_DIRECTORY "${file_dir}")
    file(REMOVE "${GRAYPACK_FILE}" "${GRAYPACK_STAGING}")
    execute_process(COMMAND ${command} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        file(REMOVE "${GRAYPACK_STAGING}")
        message(FATAL_ERROR "graypack_add_images: graypack failed (exit status ${status}): "
                            "${file_name} is not left")
    endif()
    file(RENAME "${GRAYPACK_STAGING}" "${GRAYPACK_FILE}")
    return()
endif()

# One conversion, run by the build as
#   cmake -DGRAYPACK_SOURCE=<name>.c -DGRAYPACK_HEADER=<header>
#         -DGRAYPACK_STAGING=<dir> -P graypack_add_images.cmake -- <graypack command>
# where the command writes both files into <dir> under their final names.
# The old source is removed first, so that an interrupted conversion leaves
# none; a failed one leaves neither file, graypack's message above
# CMake's.  When graypack succeeded the header is put in place, unless its
# text is the one already there (which keeps its time, so that nothing that
# includes it is compiled again), and then the source.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED GRAYPACK_SOURCE)
    cmake_policy(VERSION 3.20)
    _graypack_script_command(command)
    get_filename_component(source_name "${GRAYPACK_SOURCE}" NAME)
    get_filename_component(header_name "${GRAYPACK_HEADER}" NAME)
    file(REMOVE_RECURSE "${GRAYPACK_STAGING}")
    file(MAKE_DIRECTORY "${GRAYPACK_STAGING}")
    file(REMOVE "${GRAYPACK_SOURCE}")
    execute_process(COMMAND ${command} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        file(REMOVE_RECURSE "${GRAYPACK_STAGING}")
        file(REMOVE "${GRAYPACK_SOURCE}" "${GRAYPACK_HEADER}")
        message(FATAL_ERROR "graypack_add_images: graypack failed (exit status ${status}): "
                            "neither ${source_name} nor ${header_name} is left")
    endif()
    set(new_header "${GRAYPACK_STAGING}/${header_name}")
    set(same FALSE)
    if(EXISTS "${GRAYPACK_HEADER}")
        file(SHA256 "${new_header}" new_hash)
        file(SHA256 "${GRAYPACK_HEADER}" old_hash)
        if(new_hash STREQUAL old_hash)
            set(same TRUE)
        endif()
    endif()
    if(NOT same)
        file(RENAME "${new_header}" "${GRAYPACK_HEADER}")
    endif()
    file(RENAME "${GRAYPACK_STAGING}/${source_name}" "${GRAYPACK_SOURCE}")
    file(REMOVE_RECURSE "${GRAYPACK_STAGING}")
    return()
endif()
