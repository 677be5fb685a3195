# graypack_add_images(<target> [LCD_ORDER] [INVERT] [IMAGE_STRUCT] [ARRAY]
#                     [OUTPUT <name>] [DISPLAY_HEADER <header>] IMAGES <bmp>...)
#
# Converts BMP files at build time into <name>.c (default <target>_images,
# then <target>_images_2 ... for later calls) in the current binary directory
# and adds it to <target>, with <name>.h beside it declaring every symbol the
# chosen options produce.  graypack runs in CMAKE_CURRENT_SOURCE_DIR with the
# image paths as written, so identifiers follow the paths (img/logo.bmp gives
# img_logo_bmp) wherever the project is checked out.  DISPLAY_HEADER names
# the device's display header (declaring U8, IMAGE and the COLOR_MODE_
# names), which IMAGE_STRUCT output needs.
function(graypack_add_images target)
    cmake_parse_arguments(PARSE_ARGV 1 GP "LCD_ORDER;INVERT;IMAGE_STRUCT;ARRAY" "OUTPUT;DISPLAY_HEADER" "IMAGES")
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
    get_property(dir_outputs DIRECTORY PROPERTY GRAYPACK_OUTPUTS)
    get_property(target_outputs TARGET ${target} PROPERTY GRAYPACK_OUTPUTS)
    if(GP_OUTPUT)
        if(GP_OUTPUT IN_LIST dir_outputs)
            get_property(owner DIRECTORY PROPERTY GRAYPACK_OUTPUT_${GP_OUTPUT})
            message(FATAL_ERROR "${fn}(${target}): OUTPUT ${GP_OUTPUT} is already written by "
                                "${fn}(${owner}) in this directory")
        endif()
        if(GP_OUTPUT IN_LIST target_outputs)
            message(FATAL_ERROR "${fn}(${target}): OUTPUT ${GP_OUTPUT} is already written for "
                                "${target} in another directory: the target would see two ${GP_OUTPUT}.h")
        endif()
    else()
        set(GP_OUTPUT ${target}_images)
        set(n 1)
        while(GP_OUTPUT IN_LIST dir_outputs OR GP_OUTPUT IN_LIST target_outputs)
            math(EXPR n "${n} + 1")
            set(GP_OUTPUT ${target}_images_${n})
        endwhile()
    endif()
    set_property(DIRECTORY APPEND PROPERTY GRAYPACK_OUTPUTS ${GP_OUTPUT})
    set_property(DIRECTORY PROPERTY GRAYPACK_OUTPUT_${GP_OUTPUT} ${target})
    set_property(TARGET ${target} APPEND PROPERTY GRAYPACK_OUTPUTS ${GP_OUTPUT})

    # graypack's identifier rule: every byte but an ASCII letter or digit
    # becomes '_'.  Identifiers must be unique across the target.
    get_target_property(seen ${target} GRAYPACK_IDS)
    if(NOT seen)
        set(seen "")
    endif()
    set(ids "")
    set(deps "")
    foreach(image IN LISTS GP_IMAGES)
        string(REGEX REPLACE "[^0-9A-Za-z]" "_" id "${image}")
        string(LENGTH "${image}" len)
        if(len GREATER 99)
            message(FATAL_ERROR "${fn}(${target}): ${image}: file name longer than 99 bytes")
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

    set(source ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.c)
    set(header ${CMAKE_CURRENT_BINARY_DIR}/${GP_OUTPUT}.h)

    # A failed conversion leaves no <name>.c: the old one is removed first and
    # the new one is moved into place only when graypack succeeded.
    add_custom_command(
        OUTPUT ${source}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${source} ${source}.tmp
        COMMAND graypack::graypack ${options} -outfile ${source}.tmp ${GP_IMAGES}
        COMMAND ${CMAKE_COMMAND} -E rename ${source}.tmp ${source}
        DEPENDS ${deps} graypack::graypack
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        COMMENT "Converting images for ${target} with graypack: ${GP_OUTPUT}.c"
        VERBATIM)

    # The declarations.
    string(MAKE_C_IDENTIFIER "GRAYPACK_${GP_OUTPUT}_H" guard)
    string(TOUPPER "${guard}" guard)
    set(text "/* Declarations of the images in ${GP_OUTPUT}.c, written by graypack_add_images. */\n")
    string(APPEND text "#ifndef ${guard}\n#define ${guard}\n\n")
    if(GP_DISPLAY_HEADER)
        string(APPEND text "#include \"${GP_DISPLAY_HEADER}\"\n\n")
    endif()
    string(APPEND text "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n")
    foreach(id IN LISTS ids)
        string(APPEND text "extern const unsigned char ${id}_bits[];\n")
        if(GP_IMAGE_STRUCT)
            string(APPEND text "extern const IMAGE ${id};\n")
        else()
            string(APPEND text "extern const int ${id}_width;\nextern const int ${id}_height;\n"
                               "extern const int ${id}_bpp;\nextern const int ${id}_bits_nbytes;\n")
        endif()
    endforeach()
    if(GP_ARRAY)
        string(APPEND text "\nextern const int Num_bitmaps;\n"
                           "extern const int Bmp_width_array[];\n"
                           "extern const int Bmp_height_array[];\n"
                           "extern const int Bmp_bpp_array[];\n"
                           "extern const unsigned char * const Bmp_bits_array[];\n"
                           "extern const int Bmp_bits_nbytes_array[];\n")
    endif()
    string(APPEND text "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n")
    file(GENERATE OUTPUT ${header} CONTENT "${text}")

    # The definitions see the declarations (in C++ a namespace-scope const
    # would otherwise have internal linkage).  A project without C compiles
    # the source as C++.
    get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
    if("C" IN_LIST languages)
        set(language C)
    else()
        set(language CXX)
    endif()
    if(CMAKE_${language}_COMPILER_ID STREQUAL "MSVC")
        set(include_header "/FI${header}")
    else()
        set(include_header -include ${header})
    endif()
    set_source_files_properties(${source} PROPERTIES
        GENERATED TRUE
        LANGUAGE ${language}
        COMPILE_OPTIONS "${include_header}"
        OBJECT_DEPENDS ${header})
    target_sources(${target} PRIVATE ${source})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
