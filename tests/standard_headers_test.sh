#!/usr/bin/env bash
# The tool's sources, with every speed path's feature test off, compile as
# standard C++17 (-pedantic-errors) and include nothing but the C++ standard
# library's headers and their own: no POSIX, GNU or other system header.
# Arguments: the C++ compiler (GCC or Clang) and the directory of the sources.
set -euo pipefail
cxx=$1
util=$2
# Where this compiler's standard library headers are: beside <cstdio>.
stdlib=$(echo '#include <cstdio>' | "$cxx" -std=c++17 -x c++ -H -fsyntax-only - 2>&1 | sed -n '1s/^\. //p')
stdlib=$(dirname "$stdlib")
tree=$(mktemp)
trap 'rm -f "$tree"' EXIT
failed=0
for src in "$util"/*.cpp; do
    if ! "$cxx" -std=c++17 -pedantic-errors -fsyntax-only -H -DGRAYPACK_VERSION='"0"' -I"$util" "$src" 2>"$tree"; then
        cat "$tree"
        echo "FAILED: $src does not compile as standard C++17"; exit 1
    fi
    # -H lists every header, one dot per level of nesting: keep what the
    # project's own files include directly.
    bad=$(awk -v src="$src" -v util="$util" -v std="$stdlib" '
        /^\.+ / {
            depth = index($0, " ") - 1
            path = substr($0, depth + 2)
            at[depth] = path
            parent = depth == 1 ? src : at[depth - 1]
            if (index(parent, util) == 1 && index(path, util) != 1 && index(path, std) != 1)
                print parent " includes " path
        }' "$tree")
    if [ -n "$bad" ]; then
        echo "FAILED: headers beyond the C++ standard library:"; echo "$bad"; failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "1 passed, 0 failed"
