#!/usr/bin/env bash
# Size of the release uninstall.exe against its goal (140 KB), and what its
# bytes are: the linker's map summed by where each input came from, and the
# exe's sections.
# Usage: bench/exe_size.sh    BUILD_DIR picks another build tree.
#
# The bytes of the map's inputs do not add up to the file: the rest is the
# headers and the padding of each section to the file alignment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build/release}"
case "$build" in
    /*) ;;
    *) build="$PWD/$build" ;;
esac
if [ $# -gt 0 ]; then
    sed -n '2,8s/^# \{0,1\}//p' "$0"
    exit 2
fi

cd "$root"
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc)" --target uninstall >/dev/null
exe="$build/bin/uninstall.exe"
map="$build/uninstall.map"
size=$(stat -c %s "$exe")

# The goal: the whole exe, resources included, within 140 KB.
goal=143360
awk -v size="$size" -v goal="$goal" 'BEGIN {
    printf "uninstall.exe: %d bytes (%.1f KB); goal at most %d (%.0f KB): %s\n\n", size, size / 1024, goal,
        goal / 1024, size <= goal ? "met" : "missed by " (size - goal) " bytes"
}'

# Bytes of the map's input sections by origin, largest first; .bss takes no
# room in the file. The release link optimises our code across its files, so
# the map names it by the linker's temporary objects (*.ltrans.o).
rows=$(awk '
function hex(s,    n, i) {
    n = 0
    s = tolower(substr(s, 3))
    for (i = 1; i <= length(s); i++)
        n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return n
}
function origin(file) {
    if (section == ".rsrc") return "resources (images, icon, manifest, strings)"
    if (section == ".reloc") return "base relocations"
    if (file ~ /CMakeFiles\/uninstall\.dir\// || file ~ /\.ltrans\.o$/) return "our code, with the library templates it instantiates"
    if (file ~ /libstdc\+\+\.a\(/) return "C++ library"
    if (file ~ /libgcc(_eh)?\.a\(/) return "GCC runtime"
    if (file ~ /libpthread\.a\(/) return "winpthread"
    if (file ~ /(crt2u|crtbegin|crtend)\.o$/ || file ~ /lib(mingw32|mingwex|moldname)\.a\(/) return "C start-up (mingw-w64)"
    if (file ~ /\.a\(/) return "system DLL imports"
    return "made by the linker"
}
function add(bytes, file) {
    if (section != ".bss") total[origin(file)] += bytes
}
/^Linker script and memory map/ { inmap = 1; next }
!inmap { next }
/^\.[A-Za-z_]/ { section = $1; next }
# " .text  0xADDR  0xSIZE file"; a long section name puts the rest on the next line.
/^ [.*]/ && $1 != "*fill*" {
    if (NF >= 4 && $2 ~ /^0x/ && $3 ~ /^0x/) add(hex($3), $4)
    else pending = (NF == 1)
    next
}
pending && NF >= 3 && $1 ~ /^0x/ && $2 ~ /^0x/ { add(hex($2), $3) }
{ pending = 0 }
END { for (k in total) if (total[k] > 0) printf "%d\t%s\n", total[k], k }' "$map" | sort -n -r)

counted=0
printf '%9s  %s\n' bytes from
while IFS=$'\t' read -r bytes what; do
    printf '%9d  %s\n' "$bytes" "$what"
    counted=$((counted + bytes))
done <<<"$rows"
printf '%9d  %s\n' $((size - counted)) "headers and alignment"

echo
echo "sections (bytes in memory):"
i686-w64-mingw32-objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2, $3 }' | while read -r name hexsize; do
    printf '%9d  %s\n' $((16#$hexsize)) "$name"
done
