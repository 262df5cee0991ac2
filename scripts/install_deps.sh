#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, as root
# or through sudo; does nothing when they are all there.
# Usage: install_deps.sh [PACKAGE...]   packages named install just those
# (a benchmark's own tools, e.g. nsis) instead.
set -eu

packages=(
    cmake make
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
    googletest
    wine wine64 wine32:i386
    xvfb xauth xdotool x11-utils
    fonts-wqy-microhei
    imagemagick
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
