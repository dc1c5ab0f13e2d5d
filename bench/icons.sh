#!/usr/bin/env bash
# Fetches (once, then cached) a Debian icon theme, real 48 x 48 and
# 256 x 256 PNG icons with soft alpha edges, for the morph benchmark:
# `oxygen` (the default) or `gnome`; or `photos`, the photos that Debian's
# python3-skimage ships (bench/photos.py makes a 256-px pair of them). The
# package is only unpacked (dpkg -x runs none of its scripts); apt checks it
# against the archive's signed index. Prints the icons' base folder
# (holding 48x48/ and 256x256/; for photos, the photos).
set -euo pipefail

theme=${1:-oxygen}
case $theme in
  oxygen) package=oxygen-icon-theme; folder=usr/share/icons/oxygen/base; suffix= ;;
  gnome) package=gnome-icon-theme; folder=usr/share/icons/gnome; suffix=-gnome ;;
  photos) package=python3-skimage; folder=usr/lib/python3/dist-packages/skimage/data; suffix=-photos ;;
  *) echo "icons.sh: unknown theme '$theme' (oxygen, gnome or photos)" >&2; exit 2 ;;
esac
cache=${GLIMMORA_ICON_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/glimmora-icons}$suffix
base=$cache/root/$folder
if [ -f "$cache/.complete" ]; then echo "$base"; exit 0; fi

rm -rf "$cache"
mkdir -p "$cache/download"
(cd "$cache/download" && { apt-get download -q -o APT::Sandbox::User=root "$package" ||
  { apt-get update -q && apt-get download -q -o APT::Sandbox::User=root "$package"; }; }) >&2
dpkg -x "$cache"/download/*.deb "$cache/root"
rm -rf "$cache/download"
if [ "$theme" = photos ]; then
  [ -f "$base/astronaut.png" ] || { echo "$package has no astronaut.png under $base" >&2; exit 1; }
else
  [ -d "$base/256x256" ] || { echo "$package has no 256x256 icons under $base" >&2; exit 1; }
fi
touch "$cache/.complete"
echo "$base"
