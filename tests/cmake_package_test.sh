#!/usr/bin/env bash
# Uses graypack from outside, as a new user would, one case per run so that
# CTest runs them side by side.  Arguments: the source tree, the build tree
# and the case:
#   install            installs the build to BUILD/cmake_package, the prefix
#                      the cases up to xbm use
#   man_pages          the installed manual pages render without a warning
#   png_input          the package says whether graypack reads PNG files
#   host_demo          the host demo against the package, rebuilt when an
#                      image changes
#   cxx_only           a C++-only project with lookup tables and IMAGE
#   failed_conversion  a bad image fails the build and leaves no output
#   refusals           what the function refuses when configuring
#   two_calls          two calls for one target without OUTPUT
#   names              identifiers from file names and prefixes
#   keywords           every keyword against graypack's option, and bad
#                      values failing the build with graypack's message
#   two_arrays         two ARRAY calls with their own TABLE_PREFIX in one
#                      program
#   xbm                XBM: a program that includes the .xbm files, their
#                      bytes graypack -to_xbm's, rebuilt one image at a
#                      time; what XBM refuses
#   add_subdirectory   the host demo with graypack pulled in by
#                      add_subdirectory; its install holds nothing of
#                      graypack unless GRAYPACK_INSTALL is ON
#   fetchcontent       the same through FetchContent
#   quick_start        the tool alone, without GoogleTest and pkg-config,
#                      and what -DGRAYPACK_PNG=ON says without libspng
# Each case works in a directory of its own, removed when it ends.
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 SRC BUILD CASE" >&2
    exit 2
fi
src=$1
build=$2
check=$3
prefix=$build/cmake_package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

configure() {  # DIR [ARGS...]
    local dir=$1; shift
    cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$prefix" "$@" >"$dir/configure.log" 2>&1
}

# What graypack writes for a conversion, under the names the function gives:
# OUT.c and HEADER in DIR.
convert() {  # PROJECT DIR OUT HEADER OPTIONS... IMAGES...
    local project=$1 dir=$2 out=$3 header=$4; shift 4
    mkdir -p "$dir"
    (cd "$project" && "$prefix/bin/graypack" -outfile "$dir/$out.c" -header "$dir/$header" "$@") \
        || fail "graypack $* in $project"
}

# What cannot build is refused when configuring.
refused() {  # MESSAGE CALLS
    mkdir -p "$work/refused/img"
    cp "$src/examples/logo.bmp" "$work/refused/img/a-b.bmp"
    cp "$src/examples/logo.bmp" "$work/refused/img/a_b.bmp"
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(refused LANGUAGES NONE)\nfind_package(graypack REQUIRED)\nadd_library(r STATIC)\n%s\n' "$2" \
        >"$work/refused/CMakeLists.txt"
    rm -rf "$work/refused/build"
    ! configure "$work/refused" || fail "accepted: $2"
    # CMake wraps the message: its lines are joined for the match.
    tr -s ' \n' '  ' <"$work/refused/configure.log" | grep -q "$1" \
        || { cat "$work/refused/configure.log"; fail "no message '$1'"; }
}

check_install() {
    # A fresh prefix, so that nothing left from an earlier install counts.
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    for f in bin/graypack bin/graypack-view share/man/man1/graypack.1 share/man/man1/graypack-view.1 \
             lib/cmake/graypack/graypackConfig.cmake lib/cmake/graypack/graypackConfigVersion.cmake; do
        [ -f "$prefix/$f" ] || fail "not installed: $f"
    done
}

check_man_pages() {
    # The manual pages render without a warning.
    for page in "$prefix"/share/man/man1/*.1; do
        warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
        [ -z "$warnings" ] || fail "$page: $warnings"
        MANWIDTH=80 man -l "$page" | grep -q EXIT || fail "$page does not render"
    done
}

check_png_input() {
    # The package says whether the installed graypack reads PNG files, as the
    # tool itself does.
    mkdir -p "$work/png"
    cat >"$work/png/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(png_check LANGUAGES NONE)
find_package(graypack REQUIRED)
message(STATUS "PNG input is ${graypack_PNG_INPUT}")
CMAKE
    configure "$work/png" || { cat "$work/png/configure.log"; fail "the PNG check does not configure"; }
    case $("$prefix/bin/graypack" --version | sed -n 2p) in
        "PNG input: yes") want=ON ;;
        "PNG input: no") want=OFF ;;
        *) fail "--version has no PNG line" ;;
    esac
    grep -qx -- "-- PNG input is $want" "$work/png/configure.log" || fail "graypack_PNG_INPUT is not $want"
}

check_host_demo() {
    # The host demo, built against the installed package.
    cp -r "$src/examples/host-demo" "$work/demo"
    configure "$work/demo" || { cat "$work/demo/configure.log"; fail "demo does not configure"; }
    cmake --build "$work/demo/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "demo does not build"; }
    "$work/demo/build/host_demo" >"$work/demo.txt"
    diff -u "$src/examples/host-demo/expected.txt" "$work/demo.txt" || fail "demo output"

    # With DISPLAY_HEADER, demo_images.h includes the display header and then
    # graypack's header, which the source includes first.
    b=$work/demo/build
    convert "$work/demo" "$work/conv/demo" demo_images demo_images_decls.h -image_struct img/logo.bmp img/arrow.bmp
    cmp -s "$work/conv/demo/demo_images.c" "$b/demo_images.c" || fail "demo_images.c is not graypack's conversion"
    cmp -s "$work/conv/demo/demo_images_decls.h" "$b/demo_images_decls.h" || fail "demo_images_decls.h is not graypack's header"
    [ "$(grep '^#include' "$b/demo_images.h")" = '#include "display.h"
#include "demo_images_decls.h"' ] || fail "demo_images.h does not include display.h, then graypack's header"
    grep -qx 'extern const IMAGE img_logo_bmp;' "$b/demo_images_decls.h" || fail "no IMAGE declared"
    [ ! -e "$b/demo_images.tmp" ] || fail "the conversion left its directory behind"

    # Up to date: nothing converted.  A touched image, or a changed one, is.
    cmake --build "$work/demo/build" >"$work/build.log" 2>&1
    ! grep -q "Converting images" "$work/build.log" || fail "converted without a change"
    sleep 1
    touch "$work/demo/img/arrow.bmp"
    cmake --build "$work/demo/build" >"$work/build.log" 2>&1
    grep -q "Converting images" "$work/build.log" || fail "not converted after touching an image"
    cp "$src/examples/logo.bmp" "$work/demo/img/arrow.bmp"
    cmake --build "$work/demo/build" >"$work/build.log" 2>&1
    "$work/demo/build/host_demo" | grep -q "img/arrow.bmp: 24 x 12" || fail "a changed image is not rebuilt"
}

check_cxx_only() {
    # A C++-only project with lookup tables, in LCD order and inverted.
    mkdir -p "$work/cxx/img"
    cp "$src/examples/logo.bmp" "$work/cxx/img/logo.bmp"
    cp "$src/examples/host-demo/img/arrow.bmp" "$work/cxx/img/arrow.bmp"
    cp -r "$src/examples/host-demo/include" "$work/cxx/include"
    # The logo twice in one target, as IMAGE too: PREFIX keeps the names apart.
    cat >"$work/cxx/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(cxx_demo LANGUAGES CXX)
find_package(graypack REQUIRED)
add_executable(cxx_demo main.cpp other.cpp)
target_include_directories(cxx_demo PRIVATE include)
graypack_add_images(cxx_demo ARRAY LCD_ORDER INVERT IMAGES img/logo.bmp img/arrow.bmp)
graypack_add_images(cxx_demo IMAGE_STRUCT DISPLAY_HEADER display.h BASENAME PREFIX s_
    OUTPUT cxx_struct IMAGES img/logo.bmp)
CMAKE
    cat >"$work/cxx/main.cpp" <<'CPP'
#include "cxx_demo_images.h"
#include "cxx_struct.h"
#include <cstdio>
int other();
int main()
{
    std::printf("%d %d %d %d %d %d\n", Num_bitmaps, Bmp_width_array[0], Bmp_height_array[1],
                Bmp_bpp_array[1], Bmp_bits_nbytes_array[0], other());
    std::printf("%d %d %d\n", s_logo_bmp.width, s_logo_bmp.color_mode, s_logo_bmp.bits[0]);
    return 0;
}
CPP
    # The header's macros and sized arrays work where it is included.
    cat >"$work/cxx/other.cpp" <<'CPP'
#include "cxx_demo_images.h"
static_assert(img_logo_bmp_WIDTH == 24 && img_arrow_bmp_BPP == 1, "size macros");
static_assert(sizeof img_logo_bmp_bits == 144 && img_arrow_bmp_BITS_NBYTES == 14, "sized arrays");
static_assert(sizeof Bmp_bits_array / sizeof Bmp_bits_array[0] == 2, "sized tables");
int other() { return img_arrow_bmp_width * 1000 + Bmp_bits_array[0][0]; }
CPP
    configure "$work/cxx" || { cat "$work/cxx/configure.log"; fail "C++ project does not configure"; }
    cmake --build "$work/cxx/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "C++ project does not build"; }
    # logo: 24 x 12, 144 bytes; in LCD order and inverted its first byte is the
    # bottom row's last two pixels, white (0) inverted: 0xff.  As IMAGE it is
    # 16 grays (2) and its first byte the top left two pixels, 0xff.
    out=$("$work/cxx/build/cxx_demo")
    [ "$out" = "2 24 7 1 144 12255
24 2 255" ] || fail "C++ project prints '$out'"
    # Without DISPLAY_HEADER, <name>.h is graypack's header itself.
    b=$work/cxx/build
    convert "$work/cxx" "$work/conv/cxx" cxx_demo_images cxx_demo_images.h -array -lcdorder -invert_colors \
        img/logo.bmp img/arrow.bmp
    for f in cxx_demo_images.c cxx_demo_images.h; do
        cmp -s "$work/conv/cxx/$f" "$b/$f" || fail "$f is not graypack's"
    done
    [ "$(head -n 1 "$b/cxx_demo_images.c")" = '#include "cxx_demo_images.h"' ] || fail "cxx_demo_images.c does not include its header"
    [ "$(head -n 1 "$b/cxx_struct.c")" = '#include "cxx_struct_decls.h"' ] || fail "cxx_struct.c does not include graypack's header"
    grep -q '^const IMAGE s_logo_bmp = ' "$b/cxx_struct.c" || fail "cxx_struct.c does not define s_logo_bmp"
}

check_failed_conversion() {
    # A failed conversion fails the build with graypack's message and leaves no
    # output behind.
    mkdir -p "$work/bad/img"
    cp "$src/examples/logo.bmp" "$work/bad/img/bad.bmp"
    cat >"$work/bad/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(bad LANGUAGES C)
find_package(graypack REQUIRED)
add_library(bad STATIC)
graypack_add_images(bad IMAGES img/bad.bmp)
CMAKE
    configure "$work/bad" || fail "bad project does not configure"
    cmake --build "$work/bad/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "a good image does not build"; }
    [ -e "$work/bad/build/bad_images.h" ] || fail "no header"
    # Outputs made older than the change, in place of waiting for the clock.
    touch -d '1 hour ago' "$work/bad/build/bad_images.c" "$work/bad/build/bad_images.h"
    printf 'not a bitmap' >"$work/bad/img/bad.bmp"
    ! cmake --build "$work/bad/build" >"$work/build.log" 2>&1 || fail "a bad image builds"
    # graypack runs with -named_errors: its message names the image.
    grep -qx "img/bad.bmp: Error reading bmp header!" "$work/build.log" || fail "graypack's message is not shown"
    for f in bad_images.c bad_images.h; do
        [ ! -e "$work/bad/build/$f" ] || fail "a failed conversion left $f"
    done
}

check_refusals() {
    refused "IMAGE_STRUCT and ARRAY cannot be combined" \
        "graypack_add_images(r IMAGE_STRUCT ARRAY DISPLAY_HEADER d.h IMAGES img/a-b.bmp)"
    refused "gives the identifier img_a_b_bmp" "graypack_add_images(r IMAGES img/a-b.bmp img/a_b.bmp)"
    refused "gives the identifier img_a_b_bmp" \
        "graypack_add_images(r IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT more IMAGES img/a_b.bmp)"
    refused "ARRAY given twice for this target with the same TABLE_PREFIX: both calls would define Num_bitmaps" \
        "graypack_add_images(r ARRAY IMAGES img/a-b.bmp)
graypack_add_images(r ARRAY OUTPUT more IMAGES img/a_b.bmp)"
    refused "ARRAY given twice for this target with the same TABLE_PREFIX: both calls would define t_Num_bitmaps" \
        "graypack_add_images(r ARRAY TABLE_PREFIX t_ IMAGES img/a-b.bmp)
graypack_add_images(r ARRAY OUTPUT more PREFIX q IMAGES img/a_b.bmp)
graypack_add_images(r ARRAY TABLE_PREFIX t_ OUTPUT most PREFIX p IMAGES img/a_b.bmp)"
    refused "IMAGE_STRUCT needs DISPLAY_HEADER" "graypack_add_images(r IMAGE_STRUCT IMAGES img/a-b.bmp)"
    refused "OUTPUT r_images is already written by" \
        "graypack_add_images(r IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT r_images IMAGES img/a_b.bmp)"
    refused "OUTPUT pics is already written by" \
        "graypack_add_images(r OUTPUT pics IMAGES img/a-b.bmp)
add_library(s STATIC)
graypack_add_images(s OUTPUT pics IMAGES img/a_b.bmp)"
    refused "OUTPUT r_images_decls writes r_images_decls.h, which graypack_add_images(r) already writes" \
        "graypack_add_images(r DISPLAY_HEADER d.h IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT r_images_decls IMAGES img/a_b.bmp)"
    refused "Pics.h would have the include guard GRAYPACK_PICS_H of pics.h" \
        "graypack_add_images(r OUTPUT pics IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT Pics IMAGES img/a_b.bmp)"
    # Identifiers follow BASENAME and PREFIX, within a call and across calls.
    refused "img/a_b.bmp gives the identifier a_b_bmp" "graypack_add_images(r BASENAME IMAGES img/a-b.bmp img/a_b.bmp)"
    refused "a_b.bmp gives the identifier a_b_bmp" \
        "graypack_add_images(r BASENAME IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT more IMAGES a_b.bmp)"
    refused "img/a_b.bmp gives the identifier p_img_a_b_bmp" \
        "graypack_add_images(r PREFIX p_ IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT more IMAGES p/img/a_b.bmp)"
    refused "bad PREFIX 9p: a letter or '_', then" "graypack_add_images(r PREFIX 9p IMAGES img/a-b.bmp)"
    refused "PREFIX needs a value" "graypack_add_images(r PREFIX IMAGES img/a-b.bmp)"
    refused "DEPTH needs a value" "graypack_add_images(r ARRAY DEPTH IMAGES img/a-b.bmp)"
    refused "TABLE_PREFIX needs a value" "graypack_add_images(r TABLE_PREFIX DEPTH 1 IMAGES img/a-b.bmp)"
    refused "FLIP needs a value" "graypack_add_images(r FLIP IMAGES img/a-b.bmp)"
    # STEM: the file name without directories and last extension.
    refused "img/a_b.bmp gives the identifier a_b, which another image of r already has" \
        "graypack_add_images(r STEM IMAGES img/a-b.bmp img/a_b.bmp)"
    refused "img/a_b.bmp gives the identifier a_b, which another image of r already has" \
        "graypack_add_images(r STEM IMAGES a_b.png)
graypack_add_images(r STEM OUTPUT more IMAGES img/a_b.bmp)"
    refused "img/a-b.bmp gives the identifier p_a_b, which" \
        "graypack_add_images(r STEM PREFIX p_ IMAGES a.b.png)
graypack_add_images(r STEM PREFIX p_ OUTPUT more IMAGES img/a-b.bmp)"
    p89=$(printf 'p%.0s' $(seq 89))
    refused "gives the identifier ${p89}img_a_b_bmp, longer than 99 characters" \
        "graypack_add_images(r PREFIX $p89 IMAGES img/a-b.bmp)"
    refused "file name longer than 99 bytes" "graypack_add_images(r IMAGES img/$p89/a-b.bmp)"
}

check_two_calls() {
    # Two calls for one target without OUTPUT write <target>_images and
    # <target>_images_2, each with its own options.
    mkdir -p "$work/two/img"
    cp "$src/examples/logo.bmp" "$work/two/img/a.bmp"
    cp "$src/examples/logo.bmp" "$work/two/img/b.bmp"
    cat >"$work/two/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(two LANGUAGES C)
find_package(graypack REQUIRED)
add_library(r STATIC)
graypack_add_images(r IMAGES img/a.bmp)
graypack_add_images(r LCD_ORDER IMAGES img/b.bmp)
CMAKE
    configure "$work/two" || { cat "$work/two/configure.log"; fail "two calls do not configure"; }
    cmake --build "$work/two/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "two calls do not build"; }
    convert "$work/two" "$work/conv/two" r_images r_images.h img/a.bmp
    convert "$work/two" "$work/conv/two" r_images_2 r_images_2.h -lcdorder img/b.bmp
    for f in r_images.c r_images.h; do
        cmp -s "$work/conv/two/$f" "$work/two/build/$f" || fail "$f is not the first call's conversion"
    done
    for f in r_images_2.c r_images_2.h; do
        cmp -s "$work/conv/two/$f" "$work/two/build/$f" || fail "$f is not the second call's conversion"
    done
}

check_names() {
    # BASENAME and PREFIX: identifiers from the file names, here one in a
    # directory whose path alone is longer than 99 bytes, and with a prefix.
    long=$(printf 'd%.0s' $(seq 100))
    mkdir -p "$work/names/img" "$work/names/$long"
    cp "$src/examples/logo.bmp" "$work/names/img/logo.bmp"
    cp "$src/examples/host-demo/img/arrow.bmp" "$work/names/$long/arrow.bmp"
    cat >"$work/names/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(names LANGUAGES C)
find_package(graypack REQUIRED)
add_executable(names main.c)
graypack_add_images(names BASENAME IMAGES img/logo.bmp $long/arrow.bmp)
graypack_add_images(names PREFIX icon_ IMAGES img/logo.bmp)
CMAKE
    cat >"$work/names/main.c" <<'C'
#include <stdio.h>
#include "names_images.h"
#include "names_images_2.h"
int main(void)
{
    printf("%d %d %d %d\n", logo_bmp_width, arrow_bmp_HEIGHT, (int)sizeof arrow_bmp_bits,
           icon_img_logo_bmp_bits_nbytes);
    return 0;
}
C
    configure "$work/names" || { cat "$work/names/configure.log"; fail "BASENAME and PREFIX do not configure"; }
    cmake --build "$work/names/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "BASENAME and PREFIX do not build"; }
    out=$("$work/names/build/names")
    [ "$out" = "24 7 14 144" ] || fail "BASENAME and PREFIX project prints '$out'"
    b=$work/names/build
    grep -q '^const unsigned char logo_bmp_bits\[\] = {$' "$b/names_images.c" || fail "BASENAME: no logo_bmp_bits"
    grep -q '^const unsigned char arrow_bmp_bits\[\] = {$' "$b/names_images.c" || fail "BASENAME: no arrow_bmp_bits"
    grep -q '^const unsigned char icon_img_logo_bmp_bits\[\] = {$' "$b/names_images_2.c" || fail "PREFIX: no icon_img_logo_bmp_bits"
    ! grep -q 'img_logo_bmp\|dddd' "$b/names_images.c" "$b/names_images.h" || fail "BASENAME: directories in the identifiers"
}

# The keywords of graypack_add_images() and graypack's options, one row
# each: OUTPUT|KEYWORDS|OPTIONS|BASE|IMAGES.  The call with KEYWORDS must
# write what graypack writes with OPTIONS, byte for byte, and something other
# than with BASE, so that the keyword is seen to reach graypack.
keyword_rows() {
    cat <<'ROWS'
lcd|LCD_ORDER|-lcdorder||img/logo.bmp
invert|INVERT|-invert_colors||img/logo.bmp
struct|IMAGE_STRUCT DISPLAY_HEADER display.h|-image_struct||img/logo.bmp
array|ARRAY|-array||img/logo.bmp img/arrow.bmp
basename|BASENAME|-basename||img/logo.bmp
stem|STEM|-stem||img/logo.bmp
prefix|PREFIX p_|-prefix p_||img/logo.bmp
tables|ARRAY TABLE_PREFIX t_|-array -table_prefix t_|-array|img/logo.bmp img/arrow.bmp
depth|DEPTH 2|-depth 2||img/logo.bmp
threshold|DEPTH 1 THRESHOLD 100|-depth 1 -threshold 100|-depth 1|img/logo.bmp
dither|DEPTH 2 DITHER floyd|-depth 2 -dither floyd|-depth 2|img/logo.bmp
alpha|ALPHA|-alpha||img/rgba.bmp
background|ALPHA BACKGROUND 000000|-alpha -background 000000|-alpha|img/rgba.bmp
file_colors|FILE_COLORS|-file_colors||img/mono.bmp
gray|GRAY luma|-gray luma||img/colour.bmp
depth8|DEPTH 8|-depth 8||img/logo.bmp
layout|LAYOUT pages|-layout pages||img/logo.bmp
bitorder|BITORDER lsb|-bitorder lsb||img/logo.bmp
align|DEPTH 1 ALIGN 8|-depth 1 -align 8|-depth 1|img/logo.bmp
attribute|ATTRIBUTE "__attribute__((aligned(4)))"|-attribute __attribute__((aligned(4)))||img/logo.bmp
rotate|ROTATE 90|-rotate 90||img/logo.bmp
flip|FLIP h|-flip h||img/logo.bmp
flips|FLIP h v|-flip h -flip v|-flip h|img/logo.bmp
turned|ROTATE 270 FLIP v|-rotate 270 -flip v|-rotate 270|img/logo.bmp
lvgl9|LVGL 9 ALIGN 4|-lvgl 9 -align 4||img/logo.bmp
lvgl8|LVGL 8 LVGL_ALPHA|-lvgl 8 -lvgl_alpha|-lvgl 8|img/logo.bmp
all|LCD_ORDER INVERT ARRAY BASENAME STEM PREFIX q_ TABLE_PREFIX all_ DEPTH 1 THRESHOLD 90 DITHER bayer GRAY luma ALPHA BACKGROUND 00ff00 FILE_COLORS ROTATE 180 FLIP v|-lcdorder -invert_colors -array -basename -stem -prefix q_ -table_prefix all_ -depth 1 -threshold 90 -dither bayer -gray luma -alpha -background 00ff00 -file_colors -rotate 180 -flip v||img/logo.bmp img/rgba.bmp img/mono.bmp img/colour.bmp
ROWS
}

check_keywords() {
    local k=$work/keywords
    mkdir -p "$k/img"
    cp "$src/examples/logo.bmp" "$k/img/logo.bmp"
    cp "$src/examples/host-demo/img/arrow.bmp" "$k/img/arrow.bmp"
    cp "$src/tests/fixtures/writers/pil_rgba.bmp" "$k/img/rgba.bmp"    # 32 bits, alpha in the fourth byte
    cp "$src/tests/fixtures/writers/ff_monob.bmp" "$k/img/mono.bmp"    # 1 bit, its own colours
    cp "$src/tests/fixtures/png/ff_rgb24.bmp" "$k/img/colour.bmp"      # 24 bits, in colour
    cp -r "$src/examples/host-demo/include" "$k/include"
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(keywords LANGUAGES C)\nfind_package(graypack REQUIRED)\n' \
        >"$k/CMakeLists.txt"
    local name keywords options base images
    while IFS='|' read -r name keywords options base images; do
        printf 'add_library(k_%s STATIC)\ntarget_include_directories(k_%s PRIVATE include)\n' "$name" "$name"
        # The LVGL rows compile against the tests' stand-in LVGL headers.
        if [[ $name == lvgl[89] ]]; then
            printf 'target_include_directories(k_%s PRIVATE %s/tests/compile/%s)\n' "$name" "$src" "$name"
        fi
        printf 'graypack_add_images(k_%s OUTPUT %s %s IMAGES %s)\n' "$name" "$name" "$keywords" "$images"
    done < <(keyword_rows) >>"$k/CMakeLists.txt"
    # A value with spaces, parentheses and quotes reaches graypack as one
    # word, as it is written.
    local attribute='__attribute__ ((section (".rodata.icons"), aligned (4)))'
    cat >>"$k/CMakeLists.txt" <<'CMAKE'
add_library(k_spaced STATIC)
graypack_add_images(k_spaced OUTPUT spaced ATTRIBUTE "__attribute__ ((section (\".rodata.icons\"), aligned (4)))"
                    IMAGES img/logo.bmp)
CMAKE
    configure "$k" || { cat "$k/configure.log"; fail "the keywords do not configure"; }
    cmake --build "$k/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the keywords do not build"; }
    local rows=0 header
    while IFS='|' read -r name keywords options base images; do
        header=$name.h
        [[ $keywords == *DISPLAY_HEADER* ]] && header=${name}_decls.h
        # shellcheck disable=SC2086
        convert "$k" "$work/conv/$name" "$name" "$header" $options $images
        # shellcheck disable=SC2086
        convert "$k" "$work/base/$name" "$name" "$header" $base $images
        for f in "$name.c" "$header"; do
            cmp -s "$work/conv/$name/$f" "$k/build/$f" || fail "$keywords: $f is not graypack $options's"
        done
        ! { cmp -s "$work/base/$name/$name.c" "$k/build/$name.c" && cmp -s "$work/base/$name/$header" "$k/build/$header"; } \
            || fail "$keywords: the same as graypack ${base:-without options}"
        rows=$((rows + 1))
    done < <(keyword_rows)
    echo "$rows keyword rows"
    convert "$k" "$work/conv/spaced" spaced spaced.h -attribute "$attribute" img/logo.bmp
    for f in spaced.c spaced.h; do
        cmp -s "$work/conv/spaced/$f" "$k/build/$f" || fail "ATTRIBUTE with spaces: $f is not graypack's"
    done
    grep -qxF "const unsigned char img_logo_bmp_bits[] $attribute = {" "$k/build/spaced.c" \
        || fail "ATTRIBUTE with spaces: not in the definition"
    grep -qxF "extern const unsigned char img_logo_bmp_bits[144] $attribute;" "$k/build/spaced.h" \
        || fail "ATTRIBUTE with spaces: not in the declaration"

    # Values are graypack's to check: a bad one fails the build with its
    # message, naming nothing, and leaves no output.
    cat >"$k/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(keywords LANGUAGES C)
find_package(graypack REQUIRED)
add_library(bad STATIC)
graypack_add_images(bad ${KEYWORDS} IMAGES img/logo.bmp)
CMAKE
    local bad=("DEPTH 3|Bad depth: 3" "THRESHOLD 256|Bad threshold: 256" "DITHER fs|Bad dither: fs"
               "BACKGROUND 12345|Bad colour: 12345" "ARRAY TABLE_PREFIX 9t|Bad prefix: 9t" "GRAY lum|Bad gray: lum"
               "ATTRIBUTE a{b|Bad attribute: a{b"
               "ROTATE 45|Bad rotation: 45" "FLIP h x|Bad flip: x"
               "LVGL 7|Bad LVGL version: 7" "LVGL_ALPHA|-lvgl_alpha needs -lvgl")
    local row message
    for row in "${bad[@]}"; do
        keywords=${row%%|*}
        message=${row#*|}
        rm -rf "$k/build"
        configure "$k" "-DKEYWORDS=${keywords// /;}" || { cat "$k/configure.log"; fail "$keywords does not configure"; }
        ! cmake --build "$k/build" >"$work/build.log" 2>&1 || fail "$keywords builds"
        grep -qx -e "$message" "$work/build.log" || { cat "$work/build.log"; fail "$keywords: no line '$message'"; }
        for f in bad_images.c bad_images.h; do
            [ ! -e "$k/build/$f" ] || fail "$keywords: a failed conversion left $f"
        done
    done
}

check_xbm() {
    # XBM: one <id>.xbm per image in <binary dir>/<OUTPUT>, on the target's
    # include path, with the other keywords applying.
    local x=$work/xbm
    mkdir -p "$x/img"
    cp "$src/examples/logo.bmp" "$x/img/logo.bmp"
    cp "$src/examples/host-demo/img/arrow.bmp" "$x/img/arrow.bmp"
    cat >"$x/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(xbm LANGUAGES C)
find_package(graypack REQUIRED)
add_executable(xbm main.c)
target_compile_options(xbm PRIVATE -Wall -Wextra -Werror)
graypack_add_images(xbm XBM IMAGES img/logo.bmp)
graypack_add_images(xbm XBM STEM PREFIX t_ INVERT ROTATE 90 OUTPUT turned IMAGES img/arrow.bmp)
CMAKE
    # The program prints each array as graypack -to_xbm writes its bytes.
    cat >"$x/main.c" <<'C'
#include <stdio.h>
#include "img_logo_bmp.xbm"
#include "t_arrow.xbm"
static void show(const char *name, int w, int h, const unsigned char *bits, size_t n)
{
    size_t i;
    printf("%s %d %d", name, w, h);
    for (i = 0; i < n; i++)
        printf(" 0x%02x", bits[i]);
    printf("\n");
}
int main(void)
{
    show("img_logo_bmp", img_logo_bmp_width, img_logo_bmp_height, img_logo_bmp_bits, sizeof img_logo_bmp_bits);
    show("t_arrow", t_arrow_width, t_arrow_height, t_arrow_bits, sizeof t_arrow_bits);
    return 0;
}
C
    configure "$x" || { cat "$x/configure.log"; fail "XBM does not configure"; }
    cmake --build "$x/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "XBM does not build"; }
    # What graypack writes, and what the program says, from the same text:
    # the size macros and the bytes in their order.
    mkdir -p "$work/conv/xbm"
    (cd "$x" && "$prefix/bin/graypack" -to_xbm img/logo.bmp) >"$work/conv/xbm/img_logo_bmp.xbm"
    (cd "$x" && "$prefix/bin/graypack" -to_xbm -stem -prefix t_ -invert_colors -rotate 90 img/arrow.bmp) \
        >"$work/conv/xbm/t_arrow.xbm"
    cmp -s "$work/conv/xbm/img_logo_bmp.xbm" "$x/build/xbm_images/img_logo_bmp.xbm" \
        || fail "xbm_images/img_logo_bmp.xbm is not graypack -to_xbm's"
    cmp -s "$work/conv/xbm/t_arrow.xbm" "$x/build/turned/t_arrow.xbm" \
        || fail "turned/t_arrow.xbm is not graypack -to_xbm -stem -prefix t_ -invert_colors -rotate 90's"
    local want="" id f
    for id in img_logo_bmp t_arrow; do
        f=$work/conv/xbm/$id.xbm
        want+="$id $(sed -n "s/^#define ${id}_width //p" "$f") $(sed -n "s/^#define ${id}_height //p" "$f")"
        want+="$(grep -o '0x[0-9a-f][0-9a-f]' "$f" | sed 's/^/ /' | tr -d '\n')"$'\n'
    done
    [ "$("$x/build/xbm")"$'\n' = "$want" ] || { "$x/build/xbm"; printf '%s' "$want"; fail "the program's bytes are not graypack's"; }
    "$x/build/xbm" | grep -q '^t_arrow 7 12 ' || fail "ROTATE 90 did not reach graypack"

    # Nothing converted without a change; a changed image converts alone.
    cmake --build "$x/build" >"$work/build.log" 2>&1
    ! grep -q "Converting" "$work/build.log" || fail "XBM converted without a change"
    sleep 1
    cp "$src/examples/logo.bmp" "$x/img/arrow.bmp"
    cmake --build "$x/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "XBM does not rebuild"; }
    [ "$(grep -c "Converting" "$work/build.log")" = 1 ] && grep -q "Converting img/arrow.bmp" "$work/build.log" \
        || { cat "$work/build.log"; fail "not the changed image alone converted"; }
    "$x/build/xbm" | grep -q '^t_arrow 12 24 ' || fail "the changed image is not in the program"

    # What graypack refuses with -to_xbm fails the build with its message and
    # leaves no file of the image.
    local row keywords message
    for row in "DEPTH 2|-to_xbm needs depth 1" "LAYOUT pages|-to_xbm writes rows, least significant bit first" \
               "ATTRIBUTE PROGMEM|-attribute needs C output"; do
        keywords=${row%%|*}
        message=${row#*|}
        sed -i "s/^graypack_add_images(xbm XBM .*IMAGES img\/logo.bmp.*/graypack_add_images(xbm XBM $keywords IMAGES img\/logo.bmp)/" \
            "$x/CMakeLists.txt"
        ! cmake --build "$x/build" >"$work/build.log" 2>&1 || fail "XBM $keywords builds"
        grep -qx -- "$message" "$work/build.log" || { cat "$work/build.log"; fail "XBM $keywords: no line '$message'"; }
        [ ! -e "$x/build/xbm_images/img_logo_bmp.xbm" ] || fail "XBM $keywords: a failed conversion left the file"
        [ -z "$(ls "$x/build/xbm_images")" ] || fail "XBM $keywords: a failed conversion left $(ls "$x/build/xbm_images")"
    done

    # Refused when configuring.
    refused "XBM and ARRAY cannot be combined" "graypack_add_images(r XBM ARRAY IMAGES img/a-b.bmp)"
    refused "XBM and IMAGE_STRUCT cannot be combined" \
        "graypack_add_images(r XBM IMAGE_STRUCT DISPLAY_HEADER d.h IMAGES img/a-b.bmp)"
    refused "XBM takes no DISPLAY_HEADER" "graypack_add_images(r XBM DISPLAY_HEADER d.h IMAGES img/a-b.bmp)"
    refused "OUTPUT pics is already written by" \
        "graypack_add_images(r XBM OUTPUT pics IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT pics IMAGES img/a_b.bmp)"
}

check_two_arrays() {
    # Two ARRAY calls for one program with different TABLE_PREFIX values: both
    # sets of tables link into it.
    mkdir -p "$work/arrays/img"
    cp "$src/examples/logo.bmp" "$work/arrays/img/logo.bmp"
    cp "$src/examples/host-demo/img/arrow.bmp" "$work/arrays/img/arrow.png"
    cat >"$work/arrays/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(arrays LANGUAGES C)
find_package(graypack REQUIRED)
add_executable(arrays main.c)
graypack_add_images(arrays ARRAY STEM TABLE_PREFIX icons_ IMAGES img/logo.bmp img/arrow.png)
graypack_add_images(arrays ARRAY STEM PREFIX big_ TABLE_PREFIX big_ DEPTH 1 IMAGES img/logo.bmp)
CMAKE
    cat >"$work/arrays/main.c" <<'C'
#include <stdio.h>
#include "arrays_images.h"
#include "arrays_images_2.h"
int main(void)
{
    printf("%d %d %d %d %d %d\n", icons_Num_bitmaps, icons_Bmp_width_array[1], icons_Bmp_bpp_array[0],
           big_Num_bitmaps, big_Bmp_bpp_array[0], logo_WIDTH + arrow_HEIGHT + big_logo_BPP);
    return 0;
}
C
    configure "$work/arrays" || { cat "$work/arrays/configure.log"; fail "two arrays do not configure"; }
    cmake --build "$work/arrays/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "two arrays do not build"; }
    out=$("$work/arrays/build/arrays")
    [ "$out" = "2 12 4 1 1 32" ] || fail "two arrays print '$out'"
}

check_add_subdirectory() {
    # The same function with graypack pulled in by add_subdirectory.
    cp -r "$src/examples/host-demo" "$work/sub"
    sed -i "s|find_package(graypack 1.0 REQUIRED)|add_subdirectory($src graypack)|" "$work/sub/CMakeLists.txt"
    echo 'install(TARGETS host_demo RUNTIME DESTINATION bin)' >>"$work/sub/CMakeLists.txt"
    cmake -S "$work/sub" -B "$work/sub/build" >"$work/sub.log" 2>&1 || { cat "$work/sub.log"; fail "subdirectory use does not configure"; }
    cmake --build "$work/sub/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "subdirectory use does not build"; }
    "$work/sub/build/host_demo" | diff -u "$src/examples/host-demo/expected.txt" - || fail "subdirectory demo output"
    consumer_install "$work/sub" "add_subdirectory"
}

# The consumer's own install has its program and nothing of graypack; with
# GRAYPACK_INSTALL=ON it has graypack's too.
consumer_install() {  # PROJECT WHAT
    local dir=$1 what=$2 listing
    rm -rf "$dir/prefix"
    cmake --install "$dir/build" --prefix "$dir/prefix" >"$work/install.log" 2>&1 \
        || { cat "$work/install.log"; fail "$what: the install fails"; }
    listing=$(cd "$dir/prefix" && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$listing" = "./bin ./bin/host_demo " ] || fail "$what: the consumer's install holds $listing"
    cmake -DGRAYPACK_INSTALL=ON "$dir/build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "$what: GRAYPACK_INSTALL=ON"; }
    rm -rf "$dir/prefix"
    cmake --install "$dir/build" --prefix "$dir/prefix" >"$work/install.log" 2>&1 \
        || { cat "$work/install.log"; fail "$what: the install with GRAYPACK_INSTALL=ON fails"; }
    for f in bin/host_demo bin/graypack bin/graypack-view share/man/man1/graypack.1 lib/cmake/graypack/graypackConfig.cmake; do
        [ -f "$dir/prefix/$f" ] || fail "$what: with GRAYPACK_INSTALL=ON, $f is not installed"
    done
}

check_fetchcontent() {
    # The same with graypack pulled in by FetchContent.
    cp -r "$src/examples/host-demo" "$work/fetch"
    sed -i "s|find_package(graypack 1.0 REQUIRED)|include(FetchContent)\nFetchContent_Declare(graypack SOURCE_DIR $src)\nFetchContent_MakeAvailable(graypack)|" \
        "$work/fetch/CMakeLists.txt"
    echo 'install(TARGETS host_demo RUNTIME DESTINATION bin)' >>"$work/fetch/CMakeLists.txt"
    cmake -S "$work/fetch" -B "$work/fetch/build" >"$work/fetch.log" 2>&1 || { cat "$work/fetch.log"; fail "FetchContent use does not configure"; }
    cmake --build "$work/fetch/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "FetchContent use does not build"; }
    "$work/fetch/build/host_demo" | diff -u "$src/examples/host-demo/expected.txt" - || fail "FetchContent demo output"
    consumer_install "$work/fetch" "FetchContent"
}

check_quick_start() {
    # The README's first command: the tool alone, in a build directory of its
    # own, without GoogleTest and without pkg-config, converts the sample.
    # libspng, where the compiler finds it by name, is found by its header and
    # library.
    local q=$work/quick
    cmake -S "$src" -B "$q" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
        -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >"$work/quick.log" 2>&1 \
        || { cat "$work/quick.log"; fail "the tool alone does not configure without GoogleTest and pkg-config"; }
    local want=OFF cc
    cc=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    if printf '#include <spng.h>\nint main(void) { spng_ctx_free(spng_ctx_new(0)); return 0; }\n' |
        "${cc:-cc}" -x c - -lspng -o "$work/spng_check" >/dev/null 2>&1; then
        want=ON
        grep -q -- "-- graypack libspng: through spng.h in " "$work/quick.log" \
            || { cat "$work/quick.log"; fail "libspng is not found by its header and library"; }
    fi
    grep -qx -- "-- graypack PNG input: $want" "$work/quick.log" || { cat "$work/quick.log"; fail "PNG input is not $want"; }
    cmake --build "$q" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the tool alone does not build"; }
    (cd "$src" && "$q/graypack" examples/logo.bmp) >"$work/logo.c" || fail "the sample does not convert"
    (cd "$src" && "$build/graypack" examples/logo.bmp) | cmp -s - "$work/logo.c" || fail "the sample converts to other bytes"
    [ "$want" = OFF ] || "$q/graypack" --version | grep -qx "PNG input: yes" || fail "the tool has no PNG input"

    # -DGRAYPACK_PNG=ON where no way finds libspng says what was looked for:
    # the file searches see an empty tree.
    local nowhere=(-DBUILD_TESTING=OFF -DGRAYPACK_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_SPNG=ON
                   -DCMAKE_FIND_ROOT_PATH="$work/nothing" -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
                   -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY)
    mkdir -p "$work/nothing"
    ! cmake -S "$src" -B "$work/none" "${nowhere[@]}" -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
        >"$work/none.log" 2>&1 || fail "GRAYPACK_PNG=ON configures without libspng"
    tr -s ' \n' '  ' <"$work/none.log" | grep -q "GRAYPACK_PNG=ON needs libspng, which was not found for this target. Looked for: libspng's CMake package (SPNGConfig.cmake): not found; pkg-config's module spng: pkg-config itself was not found; spng.h and a library named spng: not found. Install it (Debian/Ubuntu: libspng-dev, found through pkg-config where pkg-config is installed, else by spng.h and the library;" \
        || { cat "$work/none.log"; fail "no message naming what is missing"; }
    # With pkg-config, one that knows no spng.
    if command -v pkg-config >/dev/null; then
        rm -rf "$work/none"
        ! PKG_CONFIG_LIBDIR="$work/nothing" PKG_CONFIG_PATH="" cmake -S "$src" -B "$work/none" "${nowhere[@]}" \
            >"$work/none.log" 2>&1 || fail "GRAYPACK_PNG=ON configures without libspng"
        tr -s ' \n' '  ' <"$work/none.log" | grep -q "Looked for: libspng's CMake package (SPNGConfig.cmake): not found; pkg-config's module spng (spng.pc): not found; spng.h and a library named spng: not found." \
            || { cat "$work/none.log"; fail "no message naming what is missing, with pkg-config"; }
    fi
}

case $check in
    install | add_subdirectory | fetchcontent | quick_start) ;;
    man_pages | png_input | host_demo | cxx_only | failed_conversion | refusals | two_calls | names | keywords | \
    two_arrays | xbm)
        [ -x "$prefix/bin/graypack" ] || fail "nothing installed in $prefix: the install case comes first" ;;
    *) fail "no case $check" ;;
esac
"check_$check"
echo "1 passed, 0 failed"
