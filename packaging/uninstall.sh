#!/bin/sh
# Removes what install.sh put into the home folder. The profile (settings, history,
# bookmarks, site data) stays; its folders are listed at the end.
set -eu
home=${HOME:?HOME nincs beállítva}
data=${XDG_DATA_HOME:-}
case $data in /*) ;; *) data=$home/.local/share ;; esac
lib=$home/.local/lib/velko
bin=$home/.local/bin

if [ -L "$bin/velko" ] && [ "$(readlink "$bin/velko")" = "$lib/velko" ]; then rm -f "$bin/velko"; fi
rm -f "$data/applications/velko.desktop" "$data/metainfo/hu.velko.Velko.metainfo.xml"
for f in "$data"/icons/hicolor/*/apps/velko.png "$data"/icons/hicolor/scalable/apps/velko.svg; do
  if [ -e "$f" ]; then rm -f "$f"; fi
done
rm -rf "$lib"
if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database -q "$data/applications" || true; fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then gtk-update-icon-cache -q -t "$data/icons/hicolor" || true; fi

echo "VELKO eltávolítva. A profil megmaradt: $data/velko, ${XDG_CONFIG_HOME:-$home/.config}/velko, ${XDG_CACHE_HOME:-$home/.cache}/velko"
