#!/usr/bin/env bash
# Fetches (once, then cached) Debian's Oxygen icon theme, real 48 x 48 and
# 256 x 256 PNG icons with soft alpha edges, for the morph benchmark. The
# package is only unpacked (dpkg -x runs none of its scripts); apt checks
# it against the archive's signed index. Prints the icons' base folder.
set -euo pipefail

package=oxygen-icon-theme
cache=${GLIMMORA_ICON_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/glimmora-icons}
base=$cache/root/usr/share/icons/oxygen/base
if [ -f "$cache/.complete" ]; then echo "$base"; exit 0; fi

rm -rf "$cache"
mkdir -p "$cache/download"
(cd "$cache/download" && { apt-get download -q -o APT::Sandbox::User=root "$package" ||
  { apt-get update -q && apt-get download -q -o APT::Sandbox::User=root "$package"; }; }) >&2
dpkg -x "$cache"/download/*.deb "$cache/root"
rm -rf "$cache/download"
[ -d "$base/256x256" ] || { echo "$package has no 256x256 icons under $base" >&2; exit 1; }
touch "$cache/.complete"
echo "$base"
