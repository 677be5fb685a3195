#!/usr/bin/env bash
# What a build of a project using graypack_add_images() does after each kind
# of change, with one CMake generator: a small program with two calls (one
# with DISPLAY_HEADER and IMAGE_STRUCT), a source that includes each call's
# header and one that includes none.  Each build is run verbosely, and what
# it converted, compiled and linked is read from its log; the objects newer
# than the build before must be the ones the log names.
#   changed nothing          nothing at all is run
#   an image's pixels        its call converts, and its .c alone is compiled
#   an image touched         the same
#   an image's size          its call converts, its .c and the sources that
#                            include its header are compiled
# Arguments: the source tree, the build tree (whose install the
# cmake_package_install case made, in BUILD/cmake_package) and the
# generator ("Ninja" or "Unix Makefiles").
set -euo pipefail
if [ $# -ne 3 ]; then
    echo "usage: $0 SRC BUILD GENERATOR" >&2
    exit 2
fi
src=$1
prefix=$2/cmake_package
generator=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED ($generator): $*"; exit 1; }
[ -x "$prefix/bin/graypack" ] || fail "nothing installed in $prefix: the cmake_package_install case comes first"

p=$work/project
b=$p/build
mkdir -p "$p/img"
cp -r "$src/examples/host-demo/include" "$p/include"
cp "$src/examples/logo.bmp" "$p/img/a.bmp"                 # 24 x 12, 4 bits
cp "$src/examples/host-demo/img/arrow.bmp" "$p/img/b.bmp"  # 12 x 7, 1 bit
cat >"$p/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(rebuild LANGUAGES C)
find_package(graypack REQUIRED)
add_executable(app main.c draw.c other.c)
target_include_directories(app PRIVATE include)
graypack_add_images(app IMAGES img/a.bmp)
graypack_add_images(app IMAGE_STRUCT DISPLAY_HEADER display.h OUTPUT icons IMAGES img/b.bmp)
CMAKE
cat >"$p/main.c" <<'C'
#include "app_images.h"
int draw(void);
int other(void);
int main(void) { return img_a_bmp_WIDTH + (int)sizeof img_a_bmp_bits + draw() + other() > 0 ? 0 : 1; }
C
cat >"$p/draw.c" <<'C'
#include "icons.h"
int draw(void) { return img_b_bmp.width; }
C
echo 'int other(void) { return 1; }' >"$p/other.c"

cmake -S "$p" -B "$b" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log"; fail "does not configure"; }

# build: runs a verbose build and sets converted, compiled (the outputs
# converted and the sources compiled, sorted, each followed by a space) and
# linked (yes or no), and log.
build() {
    touch "$work/before"
    if [ "$generator" = "Ninja" ]; then
        log=$(cmake --build "$b" -- -v 2>&1) || { echo "$log"; fail "the build failed"; }
    else
        log=$(cmake --build "$b" -- VERBOSE=1 2>&1) || { echo "$log"; fail "the build failed"; }
    fi
    converted=$(grep -o -- '-outfile [^ ]*' <<<"$log" | sed 's|.*/||' | sort | tr '\n' ' ' || true)
    compiled=$(grep -o -- ' -c [^ ]*' <<<"$log" | sed 's|.*/||' | sort | tr '\n' ' ' || true)
    linked=no
    grep -q -- '-o app\( \|$\)' <<<"$log" && linked=yes
    # The objects written, which must be those the log shows compiled.
    local written
    written=$(find "$b" -name '*.o' -newer "$work/before" | sed 's|.*/||; s|\.o$||' | sort | tr '\n' ' ')
    [ "$written" = "$compiled" ] || { echo "$log"; fail "objects written: '$written', compiled: '$compiled'"; }
}

# expect WHAT CONVERTED COMPILED: after the change WHAT, a build converts and
# compiles these (and links when it compiled anything), and nothing else.
expect() {
    build
    [ "$converted" = "$2" ] || { echo "$log"; fail "$1: converted '$converted', expected '$2'"; }
    [ "$compiled" = "$3" ] || { echo "$log"; fail "$1: compiled '$compiled', expected '$3'"; }
    local want_link=yes
    [ -n "$3" ] || want_link=no
    [ "$linked" = "$want_link" ] || { echo "$log"; fail "$1: linked: $linked"; }
    echo "$1: converted '$converted' compiled '$compiled' linked $linked"
}

# After a change of nothing, nothing is run: Ninja has no work, make nothing
# to be done in the target's build, and no file of the build is rewritten.
expect_nothing() {
    local stamps
    stamps=$(find "$b" -maxdepth 1 -type f \( -name '*.[ch]' -o -name app \) -printf '%p %T@\n'; \
             find "$b" -name '*.o' -printf '%p %T@\n')
    expect "$1" "" ""
    if [ "$generator" = "Ninja" ]; then
        grep -qx 'ninja: no work to do.' <<<"$log" || { echo "$log"; fail "$1: ninja had work"; }
    else
        grep -q "Nothing to be done for 'CMakeFiles/app.dir/build'" <<<"$log" || { echo "$log"; fail "$1: make had work"; }
    fi
    [ "$stamps" = "$(find "$b" -maxdepth 1 -type f \( -name '*.[ch]' -o -name app \) -printf '%p %T@\n'; \
                     find "$b" -name '*.o' -printf '%p %T@\n')" ] || fail "$1: a file of the build was rewritten"
}

# flip FILE OFFSET MASK: changes pixel bits in place, the size unchanged.
flip() {
    local byte
    byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
    printf '%b' "\\$(printf '%03o' $((byte ^ $3)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# The clock moves on before each change, so that the change is newer than
# the outputs of the build before it wherever file times are coarse.
tick() { sleep 1; }

expect "first build" "app_images.c icons.c " "app_images.c draw.c icons.c main.c other.c "
tick
expect_nothing "nothing changed"

a_h=$(stat -c %y "$b/app_images.h")
cp "$b/app_images.c" "$work/app_images.c"
flip "$p/img/a.bmp" 261 255      # the last two pixels of the top row
expect "pixels of a.bmp" "app_images.c " "app_images.c "
[ "$(stat -c %y "$b/app_images.h")" = "$a_h" ] || fail "app_images.h was rewritten for a change of pixels"
! cmp -s "$b/app_images.c" "$work/app_images.c" || fail "app_images.c does not have the changed pixels"
expect_nothing "nothing changed after pixels"

tick
touch "$p/img/a.bmp"
expect "a.bmp touched" "app_images.c " "app_images.c "
expect_nothing "nothing changed after a touch"

tick
cp "$src/examples/host-demo/img/arrow.bmp" "$p/img/a.bmp"
expect "size of a.bmp" "app_images.c " "app_images.c main.c "
grep -q 'img_a_bmp_WIDTH.12$' "$b/app_images.h" || fail "app_images.h does not have the new size"
expect_nothing "nothing changed after a size"

tick
flip "$p/img/b.bmp" 86 128       # the first pixel of the top row
expect "pixels of b.bmp" "icons.c " "icons.c "
expect_nothing "nothing changed after pixels of b.bmp"

tick
cp "$src/examples/logo.bmp" "$p/img/b.bmp"
expect "size of b.bmp" "icons.c " "draw.c icons.c "
expect_nothing "nothing changed at last"
echo "1 passed, 0 failed"
