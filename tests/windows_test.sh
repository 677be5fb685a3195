#!/usr/bin/env bash
# The Windows build, run under Wine, must write the same bytes as the Linux
# build: for every committed image, generated images of every kind (hostile
# ones included) and every output form, the exit status, standard output and
# every file written must be identical, and the messages too.
#
# Usage: windows_test.sh SRC LINUX_BUILD WINDOWS_BUILD
#   SRC            the source tree
#   LINUX_BUILD    a native build: graypack and graypack-view
#   WINDOWS_BUILD  a MinGW-w64 build: graypack.exe and graypack-view.exe
#
# Needs wine (64-bit) and python3.  Without wine it prints a message and
# exits 1: CI installs wine before calling it.  Wine runs in a prefix of its
# own, made for the run and removed after it (about 5 seconds), unless
# WINEPREFIX is set, which is then used and left as it is.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 SRC LINUX_BUILD WINDOWS_BUILD" >&2
    exit 2
fi
if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
    echo "FAILED: wine is not installed (Debian: apt-get install wine wine64); it runs the Windows build"
    exit 1
fi
src=$(cd "$1" && pwd -P)
lin=$(cd "$2" && pwd -P)
win=$(cd "$3" && pwd -P)
for f in "$lin/graypack" "$lin/graypack-view" "$win/graypack.exe" "$win/graypack-view.exe"; do
    [ -f "$f" ] || { echo "FAILED: no $f"; exit 1; }
done

start=$SECONDS
work=$(mktemp -d)
export WINEDEBUG=-all
# No Mono or Gecko installer when a prefix is made, and no window.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
own_prefix=0
if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=$work/wineprefix
    mkdir "$WINEPREFIX"
    own_prefix=1
fi
cleanup() {
    if [ "$own_prefix" -eq 1 ]; then
        wineserver -k 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# One wineserver for the whole run, so that each run starts in milliseconds:
# in a prefix of our own it stays until the end, in the caller's it goes by
# itself a few seconds after the last run.
if [ "$own_prefix" -eq 1 ]; then
    wineserver -p
else
    wineserver -p5 2>/dev/null || true
fi
# Wine maps data of its own at a fixed address, which address-space
# randomisation now and then has taken: about one start in a thousand then
# fails with status 1 and writes nothing.  Without randomisation, where the
# system allows it, every start succeeds.
wine=(wine)
if setarch "$(uname -m)" -R true 2>/dev/null; then
    wine=(setarch "$(uname -m)" -R wine)
fi
# Making the prefix prints Wine's own notes; they must not land in a run.
if ! "${wine[@]}" wineboot -i >"$work/wineboot.log" 2>&1; then
    cat "$work/wineboot.log"
    echo "FAILED: wineboot -i"
    exit 1
fi

# Both builds see the same tree of inputs, each in a copy of its own, and run
# from its top with relative names, so that messages quoting names match.
master=$work/master
mkdir -p "$master/fixtures" "$master/writers" "$master/crashers" "$master/examples" "$master/host-demo/img" "$master/sub"
cp "$src"/tests/fixtures/*.bmp "$master/fixtures/"
cp "$src"/tests/fixtures/writers/*.bmp "$master/writers/"
cp "$src"/fuzz/crashers/*.bmp "$src"/fuzz/crashers/*.expect "$master/crashers/"
cp "$src/examples/logo.bmp" "$master/examples/"
cp "$src"/examples/host-demo/img/*.bmp "$master/host-demo/img/"
python3 "$src/fuzz/make_seeds.py" "$master/seeds"
python3 "$src/tests/make_bmps.py" "$master/gen"
cp "$master/seeds/pal4.bmp" "$master/x.bmp"
# sub/gray.bmp is sub\gray.bmp on Windows; on Linux that name is a file of
# its own, with the same bytes.
cp "$master/seeds/pal8.bmp" "$master/sub/gray.bmp"
cp "$master/seeds/pal8.bmp" "$master/sub\\gray.bmp"
for side in L W; do
    cp -a "$master" "$work/$side"
    # A second name of x.bmp for the output-is-input check.
    ln "$work/$side/x.bmp" "$work/$side/link.bmp"
done
listing() { (cd "$1" && find . | LC_ALL=C sort); }
listing "$work/L" >"$work/baseline"

lin_prog() { printf '%s' "$lin/$1"; }
win_prog_graypack=$(winepath -w "$win/graypack.exe" 2>/dev/null)
win_prog_view=$(winepath -w "$win/graypack-view.exe" 2>/dev/null)

# run SIDE TOOL ARGS...: one run in the side's tree; its status, standard
# output and standard error go to $work/SIDE.status, .out and .err.
run() {
    local side=$1 tool=$2 status=0
    shift 2
    if [ "$side" = L ]; then
        (cd "$work/L" && timeout 120 "$lin/$tool" "$@") >"$work/L.out" 2>"$work/L.err" || status=$?
    else
        (cd "$work/W" && timeout 120 "${wine[@]}" "$win/$tool.exe" "$@") >"$work/W.out" 2>"$work/W.err" || status=$?
    fi
    echo "$status" >"$work/$side.status"
}

# replace FILE FROM TO: every FROM in FILE, literally, becomes TO.
replace() {
    local text=''
    IFS= read -rd '' text <"$1" || true
    printf '%s' "${text//"$2"/$3}" >"$1"
}

# Messages are compared as text: a Windows stream opened in text mode (as
# standard error is) writes CR LF line ends, so the CR before each LF is
# dropped on the Windows side.  Standard output and files are bytes and are
# compared as they are.  The program name the usage and warning messages
# quote is the path each system gave the program.
normalise_err() {  # TOOL
    sed -i 's/\r$//' "$work/W.err"
    if [ "$1" = graypack ]; then
        replace "$work/W.err" "$win_prog_graypack" PROGRAM
    else
        replace "$work/W.err" "$win_prog_view" PROGRAM
    fi
    replace "$work/L.err" "$(lin_prog "$1")" PROGRAM
}

passed=0
failed=0
problems=()
problem() { problems+=("$*"); }

# check NAME "OUTPUTS" TOOL ARGS...: runs both builds with ARGS and compares
# them; OUTPUTS are the files the run may write (they stay until `clean`).
check() {
    local name=$1 outputs=$2 tool=$3 f
    shift 3
    run L "$tool" "$@"
    run W "$tool" "$@"
    normalise_err "$tool"
    problems=()
    local ls ws
    ls=$(<"$work/L.status")
    ws=$(<"$work/W.status")
    [ "$ls" = "$ws" ] || problem "exit status $ls on Linux, $ws on Windows"
    if ! cmp -s "$work/L.out" "$work/W.out"; then
        problem "standard output differs ($(stat -c %s "$work/L.out") bytes on Linux," \
            "$(stat -c %s "$work/W.out") on Windows, $(tr -cd '\r' <"$work/W.out" | wc -c) CR bytes" \
            "on Windows): $(cmp "$work/L.out" "$work/W.out" 2>&1 | head -1)"
    fi
    if ! cmp -s "$work/L.err" "$work/W.err"; then
        problem "standard error differs: $(diff "$work/L.err" "$work/W.err" | head -6 | tr '\n' '|')"
    fi
    for f in $outputs; do
        if [ -e "$work/L/$f" ] && [ -e "$work/W/$f" ]; then
            cmp -s "$work/L/$f" "$work/W/$f" ||
                problem "$f differs: $(cmp "$work/L/$f" "$work/W/$f" 2>&1 | head -1)"
        elif [ -e "$work/L/$f" ] || [ -e "$work/W/$f" ]; then
            problem "$f written by one build only"
        fi
    done
    verdict "$name"
}

# verdict NAME: counts the case, with what `problem` found.
verdict() {
    if [ ${#problems[@]} -eq 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        local p
        for p in "${problems[@]}"; do
            echo "FAILED: $1: $p"
        done
    fi
}

# expect NAME STATUS STDERR: what the last check's run must give on both
# sides (they are known equal once the check passed, so Linux is looked at).
expect() {
    problems=()
    [ "$(<"$work/L.status")" = "$2" ] || problem "exit status $(<"$work/L.status"), expected $2"
    [ "$(<"$work/L.err")" = "$3" ] || problem "message '$(<"$work/L.err")', expected '$3'"
    verdict "$1"
}

# clean FILE...: removes what a run wrote; nothing else may be left behind.
clean() {
    local side
    for side in L W; do
        (cd "$work/$side" && rm -f "$@")
        if ! listing "$work/$side" | cmp -s - "$work/baseline"; then
            echo "FAILED: files left in the $side tree: $(listing "$work/$side" | diff "$work/baseline" - | tr '\n' ' ')"
            exit 1
        fi
    done
}

# unchanged FILE: an input the last run must not have touched.
unchanged() {
    problems=()
    local side
    for side in L W; do
        cmp -s "$work/$side/$1" "$master/$1" || problem "$1 was changed in the $side tree"
    done
    verdict "$1 unchanged"
}

# both FILE CONTENT-SOURCE: puts a copy of a file at FILE in both trees.
both() {
    local side
    for side in L W; do
        cp "$2" "$work/$side/$1"
    done
}

# ---------------------------------------------------------------- every image, every form

mapfile -t images < <(cd "$work/L" && ls fixtures/*.bmp writers/*.bmp examples/logo.bmp host-demo/img/*.bmp seeds/*.bmp gen/*.bmp)
for f in "${images[@]}"; do
    check "$f: C" "" graypack "$f"
    check "$f: reader options" "" graypack -alpha -file_colors -background 3366cC "$f"
    check "$f: -to_bin" "" graypack -to_bin "$f"
    check "$f: -lcdorder" "" graypack -lcdorder "$f"
    check "$f: -invert_colors" "" graypack -invert_colors "$f"
    check "$f: -image_struct" "" graypack -image_struct "$f"
    check "$f: -to_bin -lcdorder" "" graypack -to_bin -lcdorder "$f"
    check "$f: -depth 1 -dither floyd -threshold 100" "" graypack -depth 1 -dither floyd -threshold 100 "$f"
    check "$f: -depth 2 -dither atkinson -to_bin -lcdorder" "" graypack -depth 2 -dither atkinson -to_bin -lcdorder "$f"
    check "$f: -dither bayer -invert_colors" "" graypack -dither bayer -invert_colors "$f"
    check "$f: -outfile" "out.c" graypack -lcdorder -invert_colors -image_struct -outfile out.c "$f"
    clean out.c
    check "$f: -to_bin -outfile" "out.bin" graypack -to_bin -outfile out.bin "$f"
    if [ -e "$work/L/out.bin" ]; then
        check "$f: graypack-view" "" graypack-view out.bin
        check "$f: graypack-view -lcdorder (normal order)" "" graypack-view -lcdorder out.bin
    fi
    check "$f: -to_bin -lcdorder -invert_colors -outfile" "lcd.bin" \
        graypack -to_bin -lcdorder -invert_colors -outfile lcd.bin "$f"
    if [ -e "$work/L/lcd.bin" ]; then
        check "$f: graypack-view -lcdorder" "" graypack-view -lcdorder lcd.bin
    fi
    clean out.bin lcd.bin
done

# The hand-made bad files, each with the options written beside it.
for f in "$work"/L/crashers/*.bmp; do
    name=crashers/$(basename "$f")
    read -r -a args <<<"$(sed -n 's/^args: *//p' "${f%.bmp}.expect")"
    check "$name: ${args[*]}" "" graypack "${args[@]}" "$name"
done

# ---------------------------------------------------------------- several images

# Every image the tool converts, in one run; the colour table carries over
# from image to image (seeds/rle8_notable.bmp loads none), and the first
# image of the third run has none to take.
good=()
for f in "${images[@]}"; do
    (cd "$work/L" && "$lin/graypack" "$f" >/dev/null 2>&1) && good+=("$f")
done
[ ${#good[@]} -gt 20 ] || { echo "FAILED: only ${#good[@]} images convert"; exit 1; }
check "all images, C" "" graypack "${good[@]}"
check "all images, -array" "" graypack -array "${good[@]}"
check "all images, -array -image_struct -lcdorder" "" graypack -array -image_struct -lcdorder "${good[@]}"
check "all images, -array -invert_colors -outfile" "arr.c" \
    graypack -array -invert_colors -lcdorder -outfile arr.c seeds/rle8_notable.bmp "${good[@]}"
clean arr.c
# A failure in the middle: what came before it stays in the output.
check "-array with a short file" "" graypack -array seeds/pal8.bmp seeds/rle8_notable.bmp \
    gen/rgb24_1024x300_cut.bmp seeds/pal1.bmp
check "-outfile with a short file" "part.c" graypack -outfile part.c gen/rgb24_1024x300.bmp \
    gen/trunc_pixels.bmp seeds/pal1.bmp
clean part.c
check "-to_bin -outfile, cut inside the pixels" "part.bin" graypack -to_bin -outfile part.bin \
    gen/rgb24_1024x300_cut.bmp
clean part.bin

# ---------------------------------------------------------------- the command line

long_name=gen/$(printf 'n%.0s' {1..96}).bmp
check "no file" "" graypack
check "no file after options" "" graypack -lcdorder -array
check "-art_palette" "" graypack -art_palette seeds/pal1.bmp
check "unknown option" "" graypack -bogus seeds/pal1.bmp
check "a lone -" "" graypack - seeds/pal1.bmp
check "-outfile last" "" graypack seeds/pal1.bmp -outfile
check "-outfile without a path" "" graypack -outfile
check "-to_bin, two files" "o.bin" graypack -to_bin -outfile o.bin seeds/pal1.bmp seeds/pal4.bmp
check "-to_bin -array" "o.bin" graypack -to_bin -array -outfile o.bin seeds/pal1.bmp
check "-to_bin then -to_c" "" graypack -to_bin -to_c seeds/pal4.bmp
check "-outfile twice" "a.c b.c" graypack -outfile a.c -outfile b.c seeds/pal4.bmp
clean a.c b.c o.bin
check "-outfile in a missing directory" "" graypack -outfile nodir/out.c seeds/pal1.bmp
check "missing input" "" graypack seeds/pal1.bmp missing.bmp
check "missing input, -outfile" "out.c" graypack -outfile out.c seeds/pal1.bmp missing.bmp
clean out.c
check "an option after a file is a file" "" graypack seeds/pal1.bmp -array
check "a name of 100 bytes" "" graypack "$long_name"
check "a name of 99 bytes" "" graypack "${long_name#g}"

# --version: the same version; the second line says what each build reads
# (the Windows build here has no PNG library).
run L graypack --version
run W graypack --version
problems=()
[ "$(head -1 "$work/L.out")" = "$(head -1 "$work/W.out")" ] || problem "the version differs"
for side in L W; do
    [ "$(<"$work/$side.status")" = 0 ] || problem "exit status not 0 on $side"
    grep -qxE 'PNG input: (yes|no)' <(sed -n 2p "$work/$side.out") || problem "no PNG line on $side"
done
verdict "--version"
# The usage line of --help quotes the path each system gave the program.
run L graypack --help
run W graypack --help
normalise_err graypack
replace "$work/W.out" "$win_prog_graypack" PROGRAM
replace "$work/L.out" "$(lin_prog graypack)" PROGRAM
problems=()
cmp -s "$work/L.out" "$work/W.out" || problem "standard output differs: $(cmp "$work/L.out" "$work/W.out" 2>&1 | head -1)"
[ "$(<"$work/L.status")" = 0 ] && [ "$(<"$work/W.status")" = 0 ] || problem "exit status not 0"
verdict "--help"
check "a bad depth" "" graypack -depth 3 seeds/pal1.bmp
check "a bad threshold" "" graypack -threshold 256 seeds/pal1.bmp
check "a bad dither" "" graypack -dither ordered seeds/pal1.bmp
check "a bad prefix" "" graypack -prefix 9 seeds/pal1.bmp
# Identifiers from the name after its last '/' or '\\', on either system.
check "-basename -prefix, both separators" "" graypack -basename -prefix p_ -array seeds/pal1.bmp 'sub\gray.bmp'
check "-basename, a duplicate" "" graypack -basename seeds/pal4.bmp x.bmp sub/../seeds/pal4.bmp
check "-prefix, too long" "" graypack -prefix "$(printf 'p%.0s' {1..95})" x.bmp
check "-header" "out.c out.h" graypack -header out.h -outfile out.c -array -image_struct seeds/pal1.bmp x.bmp
check "-header, a failed run" "out.h" graypack -header out.h seeds/pal1.bmp missing.bmp
check "-header -to_bin" "out.h" graypack -header out.h -to_bin x.bmp
check "-header is an input" "" graypack -header sub/../x.bmp x.bmp
clean out.c out.h
# With -header both files are put in place at the end, over older ones; a
# failed run leaves the older ones as they were, and no temporary file.
for side in L W; do
    printf 'an older source\n' >"$work/$side/out.c"
    printf 'an older header\n' >"$work/$side/out.h"
done
check "-header over older files, a failed run" "out.c out.h" graypack -header out.h -outfile out.c \
    seeds/pal1.bmp missing.bmp
grep -qx 'an older header' "$work/W/out.h" || { echo "FAILED: the failed run changed out.h"; exit 1; }
check "-header over older files" "out.c out.h" graypack -header out.h -outfile out.c -array seeds/pal1.bmp x.bmp
grep -q 'Num_bitmaps' "$work/W/out.h" || { echo "FAILED: out.h was not replaced"; exit 1; }
check "-header, the header unchanged" "out.c out.h" graypack -header out.h -outfile out.c -array seeds/pal1.bmp x.bmp
clean out.c out.h
check "-named_errors" "" graypack -named_errors seeds/pal1.bmp 'sub\gray.bmp' missing.bmp
check "-stem -table_prefix" "" graypack -stem -prefix p_ -array -table_prefix t_ seeds/pal1.bmp 'sub\gray.bmp'
check "-stem, a duplicate" "" graypack -stem seeds/pal4.bmp sub/pal4.png

# A directory as input: Linux opens it and its first read fails, the Windows
# C library does not open it at all, so the message is the one for a file
# that cannot be opened; status and standard output are the same.
directory() {  # NAME WINDOWS-MESSAGE TOOL ARGS...
    local name=$1 message=$2 tool=$3
    shift 3
    run L "$tool" "$@"
    run W "$tool" "$@"
    normalise_err "$tool"
    problems=()
    [ "$(<"$work/L.status")" = "$(<"$work/W.status")" ] ||
        problem "exit status $(<"$work/L.status") on Linux, $(<"$work/W.status") on Windows"
    cmp -s "$work/L.out" "$work/W.out" || problem "standard output differs"
    [ "$(<"$work/W.err")" = "$message" ] || problem "message on Windows '$(<"$work/W.err")', expected '$message'"
    verdict "$name"
}
directory "a directory as input" "Cant open 'gen'!" graypack gen
directory "a directory name" "Cant open 'gen/'!" graypack seeds/pal1.bmp gen/

# ---------------------------------------------------------------- output file is an input

# Refused, with nothing written, under the same name, another spelling of
# it, or a hard link to it.
refused() {  # OUTFILE ARGS...
    local out=$1
    shift
    check "-outfile $out $*" "" graypack -outfile "$out" "$@"
    expect "-outfile $out $*: refused" 1 "Output file '$out' is also an input!"
    unchanged x.bmp
    [ -s "$work/L.out" ] && echo "FAILED: -outfile $out $*: wrote to standard output" && failed=$((failed + 1))
    true
}
refused x.bmp x.bmp
refused ./x.bmp x.bmp
refused x.bmp ./x.bmp
refused sub/../x.bmp x.bmp
refused x.bmp sub/../x.bmp
refused link.bmp x.bmp
refused x.bmp link.bmp
refused x.bmp -to_bin x.bmp
refused ./link.bmp -array seeds/pal1.bmp seeds/pal4.bmp x.bmp
refused x.bmp -to_bin ./sub/.././link.bmp

# Accepted: an existing output that is another file, even one with the
# input's own bytes, is written over.
accepted() {  # OUTFILE PREVIOUS-CONTENT ARGS...
    local out=$1 previous=$2
    shift 2
    both "$out" "$previous"
    (cd "$work/L" && "$lin/graypack" "$@" >"$work/expected")
    check "-outfile $out (existing) $*" "$out" graypack -outfile "$out" "$@"
    expect "-outfile $out (existing) $*: accepted" 0 ""
    problems=()
    cmp -s "$work/W/$out" "$work/expected" || problem "$out is not the output"
    verdict "-outfile $out (existing) $*: written"
    clean "$out"
}
printf 'previous contents, longer than the output will be: %0800d\n' 0 >"$work/junk"
accepted out.c "$work/junk" x.bmp
accepted copy.bmp "$master/x.bmp" -to_bin x.bmp
accepted copy.bmp "$master/x.bmp" -array seeds/pal1.bmp x.bmp
accepted sub/out.bin "$work/junk" -to_bin ./x.bmp
unchanged x.bmp

# ---------------------------------------------------------------- graypack-view

for f in "$work"/L/gen/*.pxl; do
    f=gen/${f##*/}
    check "graypack-view $f" "" graypack-view "$f"
    check "graypack-view -lcdorder $f" "" graypack-view -lcdorder "$f"
done
check "graypack-view, missing file" "" graypack-view missing.bin
directory "graypack-view, a directory" "gen: cannot open" graypack-view gen
check "graypack-view, no file" "" graypack-view
check "graypack-view, only -lcdorder" "" graypack-view -lcdorder
check "graypack-view, two files" "" graypack-view gen/view_ok.pxl gen/view_ok.pxl
check "graypack-view, an option" "" graypack-view -x

# Every input as it was.
for side in L W; do
    (cd "$work/$side" && rm -f link.bmp)
    diff -r "$master" "$work/$side" >/dev/null || { echo "FAILED: inputs changed in the $side tree"; failed=$((failed + 1)); }
done

echo "$passed passed, $failed failed ($((SECONDS - start)) s)"
[ "$failed" -eq 0 ]
