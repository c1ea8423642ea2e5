#!/bin/sh
# Fetches the source of Dear ImGui 1.90.1 (Debian's source package imgui
# 1.90.1+ds-1, from the trixie suite) and unpacks it under DEST, for the
# build to compile with the project's own configuration. apt-get checks the
# package against the suite's signed index; a private apt configuration
# under DEST leaves the system's package lists as they are.
# Usage: tools/fetch-imgui.sh DEST   (does nothing when DEST already has it)
set -eu
dest=${1:?usage: fetch-imgui.sh DEST}
version=1.90.1
[ -f "$dest/imgui-$version/imgui.h" ] && exit 0
echo "fetching the Dear ImGui $version source package into $dest"
mkdir -p "$dest/apt/lists/partial" "$dest/apt/cache/archives/partial" "$dest/download"
dest=$(cd "$dest" && pwd)   # apt reads its paths from other folders: make them absolute
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
printf 'deb-src [signed-by=%s] http://deb.debian.org/debian trixie main\n' "$keyring" > "$dest/apt/sources.list"
set -- -o Dir::Etc::SourceList="$dest/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
       -o Dir::State::Lists="$dest/apt/lists" -o Dir::Cache="$dest/apt/cache" -o APT::Sandbox::User=root
apt-get "$@" -qq update
(cd "$dest/download" && apt-get "$@" -qq source --download-only "imgui=$version+ds-1")
tar -xJf "$dest/download/imgui_$version+ds.orig.tar.xz" -C "$dest"
[ -f "$dest/imgui-$version/imgui.h" ] || { echo "fetch-imgui: imgui.h missing from the source package" >&2; exit 1; }
echo "Dear ImGui $version unpacked in $dest/imgui-$version"
