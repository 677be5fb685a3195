#!/usr/bin/env bash
# Builds examples/cross-demo for a Cortex-M4 with arm-none-eabi-gcc, in the
# three ways a cross-compiled firmware project gets graypack: an installed
# package found with graypack_DIR, the source tree with add_subdirectory
# (graypack is built for the host), and the source tree with
# GRAYPACK_EXECUTABLE naming a graypack already built (nothing is built).
# Each time the library must hold ARM objects with the images, byte for byte
# what the native graypack writes, and no graypack code.
# Arguments: the source tree and a native build tree of it.
# Without arm-none-eabi-gcc (and its binutils) it is skipped and exits 0.
set -euo pipefail
src=$1
build=$2
for tool in arm-none-eabi-gcc arm-none-eabi-readelf arm-none-eabi-nm arm-none-eabi-objdump \
            arm-none-eabi-objcopy arm-none-eabi-ar; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool not found"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
jobs=2

cmake --install "$build" --prefix "$work/prefix" >/dev/null
native=$work/prefix/bin/graypack
cp -r "$src/examples/cross-demo" "$work/demo"
toolchain=$work/demo/arm-none-eabi.cmake

# What the native graypack writes for an image: the bytes of ID_bits.
native_bytes() {  # ID OPTIONS... IMAGE
    local id=$1; shift
    (cd "$work/demo" && "$native" -outfile "$work/native.c" "$@") || fail "native graypack $*"
    sed -n "/ ${id}_bits\[\] = {/,/};/p" "$work/native.c" | grep -o '0x[0-9a-f][0-9a-f]' | sed 's/^0x//'
}

# The bytes of a symbol in an object of the library.
object_bytes() {  # LIBRARY MEMBER SYMBOL
    local dir=$work/extract
    rm -rf "$dir" && mkdir "$dir"
    (cd "$dir" && arm-none-eabi-ar x "$1" "$2") || fail "$2 not in $1"
    local line value section size
    line=$(arm-none-eabi-objdump -t "$dir/$2" | awk -v s="$3" '$NF == s')
    [ -n "$line" ] || fail "$3 not defined in $2"
    value=$(awk '{print $1}' <<<"$line")
    section=$(awk '{print $(NF-2)}' <<<"$line")
    size=$(awk '{print $(NF-1)}' <<<"$line")
    arm-none-eabi-objcopy -O binary --only-section="$section" "$dir/$2" "$dir/section.bin"
    od -An -v -tx1 -j $((16#$value)) -N $((16#$size)) "$dir/section.bin" | tr -s ' \n' '\n' | sed '/^$/d'
}

# The library of a build: ARM objects, the images' symbols and bytes, and
# nothing compiled but the demo's source and the converted images.
check() {  # BUILD-DIR WHAT
    local lib
    lib=$(find "$1" -name libcross_demo.a -not -path '*/graypack/*' | head -n 1)
    [ -n "$lib" ] || fail "$2: no libcross_demo.a"
    local machines
    machines=$(arm-none-eabi-readelf -h "$lib" | awk '/Machine:/ {print $2}' | sort -u)
    [ "$machines" = "ARM" ] || fail "$2: objects for '$machines', not ARM"
    local symbols
    symbols=$(arm-none-eabi-nm --defined-only "$lib")
    for s in img_logo_bmp img_logo_bmp_bits img_arrow_bmp_bits img_arrow_bmp_width lcd_draw_splash; do
        grep -q " $s\$" <<<"$symbols" || fail "$2: $s not defined in the library"
    done
    diff <(native_bytes img_logo_bmp -image_struct img/logo.bmp) \
         <(object_bytes "$lib" cross_demo_images.c.obj img_logo_bmp_bits) \
        || fail "$2: img_logo_bmp_bits differs from the native conversion"
    diff <(native_bytes img_arrow_bmp -lcdorder img/arrow.bmp) \
         <(object_bytes "$lib" cross_demo_images_2.c.obj img_arrow_bmp_bits) \
        || fail "$2: img_arrow_bmp_bits differs from the native conversion"
    local compiled
    compiled=$(grep '"file"' "$1/compile_commands.json" | sed 's|.*/||; s|".*||' | sort -u | tr '\n' ' ')
    [ "$compiled" = "cross_demo_images.c cross_demo_images_2.c draw.c " ] \
        || fail "$2: the target's compiler built $compiled"
}

build_demo() {  # DIR WHAT CMAKE-ARGS...
    local dir=$1 what=$2; shift 2
    cmake -S "$work/demo" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" \
        >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; fail "$what does not configure"; }
    cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; fail "$what does not build"; }
    check "$dir" "$what"
}

# 1. The installed package, found with graypack_DIR: the toolchain file
# hides the host's packages, and the version file accepts a 32-bit target.
build_demo "$work/installed" "installed package" -Dgraypack_DIR="$work/prefix/lib/cmake/graypack"
grep -q "Converting images" "$work/installed.build.log" || fail "installed package: nothing converted"

# 2. The source tree: graypack is built for the host, and a second build,
# with nothing changed, converts nothing.
build_demo "$work/sub" "add_subdirectory" -DGRAYPACK_SOURCE_DIR="$src"
usage=$("$work/sub/graypack/host/bin/graypack" 2>&1 || true)
[[ $usage == Usage:* ]] || fail "add_subdirectory: the host graypack does not run: $usage"
cmake --build "$work/sub" -j "$jobs" >"$work/sub.build.log" 2>&1 || { cat "$work/sub.build.log"; fail "add_subdirectory: no rebuild"; }
! grep -q "Converting images" "$work/sub.build.log" || fail "add_subdirectory: converted without a change"

# The same with a multi-config generator, where the host build's path must
# not follow the configuration.
if command -v ninja >/dev/null; then
    build_demo "$work/multi" "add_subdirectory, Ninja Multi-Config" -G "Ninja Multi-Config" -DGRAYPACK_SOURCE_DIR="$src"
fi

# 3. The source tree with GRAYPACK_EXECUTABLE: that graypack is run, and
# nothing of graypack is built.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho run >>"%s"\nexec "%s" "$@"\n' "$work/runs" "$native" >"$work/bin/graypack"
chmod +x "$work/bin/graypack"
build_demo "$work/given" "GRAYPACK_EXECUTABLE" -DGRAYPACK_SOURCE_DIR="$src" -DGRAYPACK_EXECUTABLE="$work/bin/graypack"
[ "$(wc -l <"$work/runs")" -eq 2 ] || fail "GRAYPACK_EXECUTABLE: not run for both conversions"
! grep -q "graypack_host" "$work/given.build.log" || fail "GRAYPACK_EXECUTABLE: graypack was built"
[ ! -e "$work/given/graypack/host-build" ] || fail "GRAYPACK_EXECUTABLE: graypack was built"

# A GRAYPACK_EXECUTABLE that is not there is refused when configuring.
! cmake -S "$work/demo" -B "$work/missing" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGRAYPACK_SOURCE_DIR="$src" \
    -DGRAYPACK_EXECUTABLE="$work/bin/nothing" >"$work/missing.log" 2>&1 || fail "a missing GRAYPACK_EXECUTABLE is accepted"
grep -q "GRAYPACK_EXECUTABLE: .*/bin/nothing is not a file" "$work/missing.log" \
    || { cat "$work/missing.log"; fail "no message for a missing GRAYPACK_EXECUTABLE"; }

echo "1 passed, 0 failed"
