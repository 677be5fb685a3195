#!/usr/bin/env bash
# Which BMP files graypack reads, shown with real image writers: small
# pictures are written by ImageMagick, GraphicsMagick, netpbm, ffmpeg and
# Pillow in every form each offers, each file goes through graypack -to_bin,
# and graypack's gray levels are compared with the levels computed from the
# writer's own decode of that same file (levels.py does the byte work).
# Every file is decoded by the other four too: where they see it otherwise
# the row says so.  Where the writer's own decode drops alpha the file
# carries, the levels come from the first decoder that shows it; where it
# widens fields narrower than 8 bits by a plain shift (a full 4-bit field as
# 240), from its values widened again by repeating their bits.
# Prints a Markdown table; exits 1 when a file that converts gives other
# levels (a file graypack refuses is reported, not failed).
#
# The files of tests/fixtures/writers were picked from a KEEP_DIR and
# renamed after what they hold.
#
# Usage: make_table.sh GRAYPACK [KEEP_DIR]
#   GRAYPACK   the graypack executable
#   KEEP_DIR   where to copy every file that matches, beside its NAME.levels
#              (the form tests/fixtures/writers/ holds)
#
# Installs with apt-get whichever writer the machine lacks.  Pillow is that of
# the system python3, /usr/bin/python3.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 GRAYPACK [KEEP_DIR]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd -P)
graypack=$(cd "$(dirname "$1")" && pwd -P)/$(basename "$1")
[ -x "$graypack" ] || { echo "no executable $1" >&2; exit 2; }
keep=
if [ $# -eq 2 ]; then
    mkdir -p "$2"
    keep=$(cd "$2" && pwd -P)
fi
py=/usr/bin/python3

updated=0
install() {  # install PACKAGE...
    echo "installing $*" >&2
    if [ "$updated" -eq 0 ]; then
        apt-get update -qq
        updated=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}
need() {  # need COMMAND-OR-FILE PACKAGE...
    { command -v "$1" || [ -e "$1" ]; } >/dev/null || install "${@:2}"
}
need /usr/bin/convert imagemagick
need gm graphicsmagick
need ppmtobmp netpbm
need ffmpeg ffmpeg
need "$py" python3
"$py" -c 'import PIL' 2>/dev/null || install python3-pil

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$py" "$here/levels.py" pictures "$work"

matched=0 differed=0 refused=0 unwritten=0 same=0
rows=()

# entry NAME WRITER FORM DECODER COMMAND...: COMMAND, run in the work
# directory, writes NAME.bmp there; DECODER is the writer's own decoder.
# With same_as set to the name of a file written before, a form that gives
# the same bytes as that one is reported as no form of its own.
same_as=
entry() {
    local name=$1 writer=$2 form=$3 decoder=$4 msg row rc
    shift 4
    rm -f "$work/$name.bmp"
    if ! msg=$(cd "$work" && "$@" 2>&1) || [ ! -s "$work/$name.bmp" ]; then
        msg=$(printf '%s' "$msg" | tail -n 1 | sed 's/|/\\|/g')
        rows+=("| $writer | $form | not written: ${msg:-no file} | — | — | — | |")
        unwritten=$((unwritten + 1))
        return
    fi
    if [ -n "$same_as" ] && cmp -s "$work/$name.bmp" "$work/$same_as.bmp"; then
        rows+=("| $writer | $form | not offered: the same bytes as $same_as | — | — | — | |")
        same=$((same + 1))
        return
    fi
    rc=0
    row=$("$py" "$here/levels.py" check "$graypack" "$work" "$name" "$writer" "$form" "$decoder" ${keep:+"$keep"}) || rc=$?
    rows+=("$row")
    case $rc in
        0) matched=$((matched + 1)) ;;
        3) refused=$((refused + 1)) ;;
        *) differed=$((differed + 1)) ;;
    esac
}

# ---------------------------------------------------------------- ImageMagick
im=/usr/bin/convert  # ImageMagick itself: a convert earlier on PATH may be something else
I() { entry "$1" ImageMagick "$2" ImageMagick "${@:3}"; }
I im_bmp_rgb 'BMP: (default), RGB' $im ramp.png BMP:im_bmp_rgb.bmp
I im_bmp2_rgb 'BMP2:, RGB' $im ramp.png BMP2:im_bmp2_rgb.bmp
I im_bmp3_rgb 'BMP3:, RGB' $im ramp.png BMP3:im_bmp3_rgb.bmp
I im_bmp_rgba 'BMP: (default), RGBA' $im ramp_rgba.png BMP:im_bmp_rgba.bmp
I im_bmp2_rgba 'BMP2:, RGBA' $im ramp_rgba.png BMP2:im_bmp2_rgba.bmp
I im_bmp3_rgba 'BMP3:, RGBA' $im ramp_rgba.png BMP3:im_bmp3_rgba.bmp
for sub in RGB565 RGB555; do
    lower=${sub,,}
    I "im_$lower" "BMP: -define bmp:subtype=$sub" $im ramp.png -define "bmp:subtype=$sub" "BMP:im_$lower.bmp"
    I "im_bmp3_$lower" "BMP3: -define bmp:subtype=$sub" $im ramp.png -define "bmp:subtype=$sub" \
        "BMP3:im_bmp3_$lower.bmp"
done
# A subtype this ImageMagick does not know gives its default file.
same_as=im_bmp_rgba
for sub in ARGB4444 ARGB1555 RGBA5551; do
    lower=${sub,,}
    I "im_$lower" "BMP: -define bmp:subtype=$sub, RGBA" $im ramp_rgba.png -define "bmp:subtype=$sub" \
        "BMP:im_$lower.bmp"
done
same_as=
I im_palette8 'BMP: -type Palette, 91 colours' $im ramp.png -type Palette BMP:im_palette8.bmp
I im_palette8_plain 'BMP: -type Palette -compress None' $im ramp.png -type Palette -compress None \
    BMP:im_palette8_plain.bmp
I im_palette4 'BMP: -type Palette, 16 colours' $im few.png -type Palette BMP:im_palette4.bmp
I im_bmp_bw 'BMP: (default), 1-bit PNG' $im bw1.png BMP:im_bmp_bw.bmp
I im_bmp3_palette8 'BMP3: -type Palette' $im ramp.png -type Palette BMP3:im_bmp3_palette8.bmp
I im_bmp2_palette4 'BMP2: -type Palette, 16 colours' $im few.png -type Palette BMP2:im_bmp2_palette4.bmp
I im_palette_alpha 'BMP: -type PaletteAlpha, RGBA' $im ramp_rgba.png -type PaletteAlpha BMP:im_palette_alpha.bmp
I im_grayscale 'BMP: -type Grayscale' $im ramp.png -type Grayscale BMP:im_grayscale.bmp
I im_bilevel 'BMP: -type Bilevel' $im bw.png -type Bilevel BMP:im_bilevel.bmp
I im_bmp3_bilevel 'BMP3: -type Bilevel' $im bw.png -type Bilevel BMP3:im_bmp3_bilevel.bmp
I im_bmp2_bilevel 'BMP2: -type Bilevel' $im bw.png -type Bilevel BMP2:im_bmp2_bilevel.bmp
I im_truecolor_alpha 'BMP: -type TrueColorAlpha, RGB' $im ramp.png -type TrueColorAlpha BMP:im_truecolor_alpha.bmp
I im_bmp3_truecolor_alpha 'BMP3: -type TrueColorAlpha, RGB' $im ramp.png -type TrueColorAlpha BMP3:im_bmp3_truecolor_alpha.bmp
I im_rle8 'BMP: -compress RLE -type Palette' $im ramp.png -type Palette -compress RLE BMP:im_rle8.bmp
I im_rle_few 'BMP: -compress RLE -type Palette, 16 colours' $im few.png -type Palette -compress RLE BMP:im_rle_few.bmp
I im_bmp3_rle8 'BMP3: -compress RLE -type Palette' $im ramp.png -type Palette -compress RLE BMP3:im_bmp3_rle8.bmp

# ---------------------------------------------------------------- GraphicsMagick
G() { entry "$1" GraphicsMagick "$2" GraphicsMagick "${@:3}"; }
for f in BMP BMP2 BMP3; do
    lower=${f,,}
    G "gm_${lower}_rgb" "$f:, RGB" gm convert ramp.png "$f:gm_${lower}_rgb.bmp"
    G "gm_${lower}_rgba" "$f:, RGBA" gm convert ramp_rgba.png "$f:gm_${lower}_rgba.bmp"
done
G gm_palette4 'BMP: -type Palette, 16 colours' gm convert few.png -type Palette BMP:gm_palette4.bmp
G gm_bilevel 'BMP: -type Bilevel' gm convert bw.png -type Bilevel BMP:gm_bilevel.bmp
G gm_bmp_bw 'BMP:, 1-bit PNG' gm convert bw1.png BMP:gm_bmp_bw.bmp

# ---------------------------------------------------------------- netpbm
P() { entry "$1" netpbm "$2" netpbm sh -c "ppmtobmp $3 > $1.bmp"; }
for os in windows os2; do
    flag=-windows
    [ "$os" = os2 ] && flag=-os2
    P pnm_${os}_1 "ppmtobmp $flag -bpp 1" "$flag -bpp 1 bw.pbm"
    P pnm_${os}_4 "ppmtobmp $flag -bpp 4" "$flag -bpp 4 few.ppm"
    P pnm_${os}_8 "ppmtobmp $flag -bpp 8" "$flag -bpp 8 ramp.ppm"
    P pnm_${os}_24 "ppmtobmp $flag -bpp 24" "$flag -bpp 24 ramp.ppm"
done

# ---------------------------------------------------------------- ffmpeg
F() { entry "ff_$1" ffmpeg "-pix_fmt $1" ffmpeg ffmpeg -v error -y -i "$2" -pix_fmt "$1" "ff_$1.bmp"; }
F bgra ramp_rgba.png
for fmt in bgr24 rgb565le rgb555le rgb444le rgb8 bgr8 rgb4_byte bgr4_byte gray pal8; do
    F $fmt ramp.png
done
F monob bw.png

# ---------------------------------------------------------------- Pillow
L() { entry "pil_$1" Pillow "save, mode $2" Pillow "$py" "$here/levels.py" pil-save "$3" "$2" "pil_$1.bmp"; }
L 1 1 bw.png
L l L ramp.png
L p P ramp.png
same_as=pil_p
L p_transparency P+t ramp.png
same_as=
L rgb RGB ramp.png
L rgba RGBA ramp_rgba.png

echo "| writer | form | file (header, bpp, compression, order) | graypack | levels | decoded by | notes |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "$matched match, $differed differ, $refused refused by graypack, $unwritten not written," \
    "$same the same file as another form."
[ "$differed" -eq 0 ]
