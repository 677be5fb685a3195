#!/usr/bin/env bash
# examples/make-demo builds with make from graypack's C source and header
# (-Wall -Wextra -Werror), and its program draws what expected.txt shows.
# Arguments: the source tree and the graypack to use.
set -euo pipefail
src=$(cd "$1" && pwd -P)
graypack=$(cd "$(dirname "$2")" && pwd -P)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/examples/host-demo"
cp -r "$src/examples/make-demo" "$work/examples/"
cp -r "$src/examples/host-demo/img" "$work/examples/host-demo/"
cd "$work/examples/make-demo"
make -s GRAYPACK="$graypack" CC="${CC:-cc}"
./demo >out.txt || { echo "FAILED: the demo's own checks"; exit 1; }
diff expected.txt out.txt || { echo "FAILED: the demo does not draw expected.txt"; exit 1; }
# A conversion that fails on its second image leaves no header behind.
make -s clean
head -c 100 ../host-demo/img/logo.bmp >cut.bmp
if make -s GRAYPACK="$graypack" IMAGES="../host-demo/img/logo.bmp cut.bmp" 2>err.txt; then
    echo "FAILED: make succeeded with a cut image"; exit 1
fi
grep -q "EOF reading: cut.bmp" err.txt || { echo "FAILED: no message for the cut image"; cat err.txt; exit 1; }
[ ! -e images.h ] || { echo "FAILED: a failed run left images.h"; exit 1; }
echo "1 passed, 0 failed"
