#!/usr/bin/env bash
# Makes a fresh tree of small files for the deletion benchmark.
# Usage: make_tree.sh FOLDER FILES [SHAPE]   (FOLDER must not exist)
#
# SHAPE tree (the default; FILES a multiple of 50): files sit 50 to a folder in
# folders three deep (FOLDER/d0/d3/d7), the leaf folders numbered in decimal so
# that 2,000 and 20,000 files share one shape.
# SHAPE flat: FILES files in FOLDER itself.
# SHAPE chain: a chain of FILES folders, one inside the other (FOLDER/d/d/...),
# one file in each.
set -eu

folder=$1
files=$2
shape=${3:-tree}
per_folder=50
if [ -e "$folder" ] || [ "$files" -le 0 ] || { [ "$shape" = tree ] && [ $((files % per_folder)) -ne 0 ]; }; then
    echo "make_tree.sh: FOLDER must be new and FILES positive (for a tree a multiple of $per_folder)" >&2
    exit 2
fi

case "$shape" in
    tree)
        for ((leaf = 0; leaf < files / per_folder; leaf++)); do
            dir="$folder/d$((leaf / 100))/d$((leaf / 10 % 10))/d$((leaf % 10))"
            mkdir -p "$dir"
            for ((i = 0; i < per_folder; i++)); do
                printf 'bench %d\n' "$i" > "$dir/f$i.txt"
            done
        done
        ;;
    flat)
        mkdir "$folder"
        for ((i = 0; i < files; i++)); do
            printf 'bench %d\n' "$i" > "$folder/f$i.txt"
        done
        ;;
    chain)
        mkdir "$folder"
        dir=$folder
        for ((i = 0; i < files; i++)); do
            dir="$dir/d"
            mkdir "$dir"
            printf 'bench %d\n' "$i" > "$dir/f.txt"
        done
        ;;
    *)
        echo "make_tree.sh: SHAPE is tree, flat or chain" >&2
        exit 2
        ;;
esac
