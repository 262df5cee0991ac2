#!/usr/bin/env bash
# Makes a fresh tree of small files for the deletion benchmark.
# Usage: make_tree.sh FOLDER FILES   (FOLDER must not exist; FILES a multiple of 50)
#
# Files sit 50 to a folder in folders three deep (FOLDER/d0/d3/d7), the leaf
# folders numbered in decimal so that 2,000 and 20,000 files share one shape.
set -eu

folder=$1
files=$2
per_folder=50
if [ -e "$folder" ] || [ $((files % per_folder)) -ne 0 ] || [ "$files" -le 0 ]; then
    echo "make_tree.sh: FOLDER must be new and FILES a positive multiple of $per_folder" >&2
    exit 2
fi

for ((leaf = 0; leaf < files / per_folder; leaf++)); do
    dir="$folder/d$((leaf / 100))/d$((leaf / 10 % 10))/d$((leaf % 10))"
    mkdir -p "$dir"
    for ((i = 0; i < per_folder; i++)); do
        printf 'bench %d\n' "$i" > "$dir/f$i.txt"
    done
done
