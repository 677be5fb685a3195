#!/usr/bin/env bash
# Uses graypack from outside, as a new user would: install it to a prefix,
# build the host demo against the package, rebuild when an image changes,
# use it from a C++-only project and through add_subdirectory, and check what
# the function refuses.  Arguments: the source tree and the build tree.
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/graypack bin/graypack-view share/man/man1/graypack.1 share/man/man1/graypack-view.1 \
         lib/cmake/graypack/graypackConfig.cmake lib/cmake/graypack/graypackConfigVersion.cmake; do
    [ -f "$work/prefix/$f" ] || fail "not installed: $f"
done

# The manual pages render without a warning.
for page in "$work"/prefix/share/man/man1/*.1; do
    warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
    MANWIDTH=80 man -l "$page" | grep -q EXIT || fail "$page does not render"
done

configure() {  # DIR [ARGS...]
    local dir=$1; shift
    cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$work/prefix" "$@" >"$dir/configure.log" 2>&1
}

# The host demo, built against the installed package.
cp -r "$src/examples/host-demo" "$work/demo"
configure "$work/demo" || { cat "$work/demo/configure.log"; fail "demo does not configure"; }
cmake --build "$work/demo/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "demo does not build"; }
"$work/demo/build/host_demo" >"$work/demo.txt"
diff -u "$src/examples/host-demo/expected.txt" "$work/demo.txt" || fail "demo output"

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

# A C++-only project with lookup tables, in LCD order and inverted.
mkdir -p "$work/cxx/img"
cp "$src/examples/logo.bmp" "$work/cxx/img/logo.bmp"
cp "$src/examples/host-demo/img/arrow.bmp" "$work/cxx/img/arrow.bmp"
cat >"$work/cxx/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(cxx_demo LANGUAGES CXX)
find_package(graypack REQUIRED)
add_executable(cxx_demo main.cpp other.cpp)
graypack_add_images(cxx_demo ARRAY LCD_ORDER INVERT IMAGES img/logo.bmp img/arrow.bmp)
CMAKE
cat >"$work/cxx/main.cpp" <<'CPP'
#include "cxx_demo_images.h"
#include <cstdio>
int other();
int main()
{
    std::printf("%d %d %d %d %d %d\n", Num_bitmaps, Bmp_width_array[0], Bmp_height_array[1],
                Bmp_bpp_array[1], Bmp_bits_nbytes_array[0], other());
    return 0;
}
CPP
cat >"$work/cxx/other.cpp" <<'CPP'
#include "cxx_demo_images.h"
int other() { return img_arrow_bmp_width * 1000 + Bmp_bits_array[0][0]; }
CPP
configure "$work/cxx" || { cat "$work/cxx/configure.log"; fail "C++ project does not configure"; }
cmake --build "$work/cxx/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "C++ project does not build"; }
# logo: 24 x 12, 144 bytes; in LCD order and inverted its first byte is the
# bottom row's last two pixels, white (0) inverted: 0xff.
out=$("$work/cxx/build/cxx_demo")
[ "$out" = "2 24 7 1 144 12255" ] || fail "C++ project prints '$out'"

# A failed conversion fails the build with graypack's message and leaves no
# output behind.
mkdir -p "$work/bad/img"
printf 'not a bitmap' >"$work/bad/img/bad.bmp"
cat >"$work/bad/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(bad LANGUAGES C)
find_package(graypack REQUIRED)
add_library(bad STATIC)
graypack_add_images(bad IMAGES img/bad.bmp)
CMAKE
configure "$work/bad" || fail "bad project does not configure"
! cmake --build "$work/bad/build" >"$work/build.log" 2>&1 || fail "a bad image builds"
grep -q "Error reading bmp header!" "$work/build.log" || fail "graypack's message is not shown"
[ ! -e "$work/bad/build/bad_images.c" ] || fail "a failed conversion left its output"

# What cannot build is refused when configuring.
refused() {  # MESSAGE CALLS
    mkdir -p "$work/refused/img"
    cp "$src/examples/logo.bmp" "$work/refused/img/a-b.bmp"
    cp "$src/examples/logo.bmp" "$work/refused/img/a_b.bmp"
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(refused LANGUAGES C)\nfind_package(graypack REQUIRED)\nadd_library(r STATIC)\n%s\n' "$2" \
        >"$work/refused/CMakeLists.txt"
    rm -rf "$work/refused/build"
    ! configure "$work/refused" || fail "accepted: $2"
    grep -q "$1" "$work/refused/configure.log" || { cat "$work/refused/configure.log"; fail "no message '$1'"; }
}
refused "IMAGE_STRUCT and ARRAY cannot be combined" \
    "graypack_add_images(r IMAGE_STRUCT ARRAY DISPLAY_HEADER d.h IMAGES img/a-b.bmp)"
refused "gives the identifier img_a_b_bmp" "graypack_add_images(r IMAGES img/a-b.bmp img/a_b.bmp)"
refused "gives the identifier img_a_b_bmp" \
    "graypack_add_images(r IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT more IMAGES img/a_b.bmp)"
refused "ARRAY given twice" \
    "graypack_add_images(r ARRAY IMAGES img/a-b.bmp)
graypack_add_images(r ARRAY OUTPUT more IMAGES img/a_b.bmp)"
refused "IMAGE_STRUCT needs DISPLAY_HEADER" "graypack_add_images(r IMAGE_STRUCT IMAGES img/a-b.bmp)"
refused "OUTPUT r_images is already written by" \
    "graypack_add_images(r IMAGES img/a-b.bmp)
graypack_add_images(r OUTPUT r_images IMAGES img/a_b.bmp)"
refused "OUTPUT pics is already written by" \
    "graypack_add_images(r OUTPUT pics IMAGES img/a-b.bmp)
add_library(s STATIC)
graypack_add_images(s OUTPUT pics IMAGES img/a_b.bmp)"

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
(cd "$work/two" && "$work/prefix/bin/graypack" img/a.bmp) | cmp -s - "$work/two/build/r_images.c" \
    || fail "r_images.c is not the first call's conversion"
(cd "$work/two" && "$work/prefix/bin/graypack" -lcdorder img/b.bmp) | cmp -s - "$work/two/build/r_images_2.c" \
    || fail "r_images_2.c is not the second call's conversion"

# The same function with graypack pulled in by add_subdirectory.
cp -r "$src/examples/host-demo" "$work/sub"
sed -i "s|find_package(graypack 1.0 REQUIRED)|add_subdirectory($src graypack)|" "$work/sub/CMakeLists.txt"
cmake -S "$work/sub" -B "$work/sub/build" >"$work/sub.log" 2>&1 || { cat "$work/sub.log"; fail "subdirectory use does not configure"; }
cmake --build "$work/sub/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "subdirectory use does not build"; }
"$work/sub/build/host_demo" | diff -u "$src/examples/host-demo/expected.txt" - || fail "subdirectory demo output"

# And by FetchContent.
cp -r "$src/examples/host-demo" "$work/fetch"
sed -i "s|find_package(graypack 1.0 REQUIRED)|include(FetchContent)\nFetchContent_Declare(graypack SOURCE_DIR $src)\nFetchContent_MakeAvailable(graypack)|" \
    "$work/fetch/CMakeLists.txt"
cmake -S "$work/fetch" -B "$work/fetch/build" >"$work/fetch.log" 2>&1 || { cat "$work/fetch.log"; fail "FetchContent use does not configure"; }
cmake --build "$work/fetch/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "FetchContent use does not build"; }
"$work/fetch/build/host_demo" | diff -u "$src/examples/host-demo/expected.txt" - || fail "FetchContent demo output"

echo "1 passed, 0 failed"
