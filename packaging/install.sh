#!/bin/sh
# Installs VELKO for the current user, without root: the program into ~/.local/lib/velko/,
# the command ~/.local/bin/velko, and the desktop entry, icons and metainfo under
# $XDG_DATA_HOME (~/.local/share). An installed version is replaced as a whole: the new
# folder is made beside it and the two are swapped with renames. The profile is not touched.
set -eu
src=$(cd "$(dirname "$0")" && pwd)
home=${HOME:?HOME nincs beállítva}
data=${XDG_DATA_HOME:-}
case $data in /*) ;; *) data=$home/.local/share ;; esac
lib=$home/.local/lib/velko
bin=$home/.local/bin
version=$(cat "$src/VERSION")

mkdir -p "$home/.local/lib" "$bin" "$data/applications" "$data/metainfo"
stage=$lib.new.$$
old=$lib.old.$$
trap 'rm -rf "$stage"' EXIT
rm -rf "$stage"
mkdir "$stage"
cp -p "$src/velko" "$src/VERSION" "$src/LICENSE" "$src/NOTICE" "$src/uninstall.sh" "$stage/"
cp -Rp "$src/share" "$stage/share"
if [ -e "$lib" ]; then mv "$lib" "$old"; fi
mv "$stage" "$lib"
rm -rf "$old"
ln -sfn "$lib/velko" "$bin/velko"

# The menu starts the program by its full path: ~/.local/bin is not on every session's PATH.
# Inside the quotes of an Exec key, " ` $ and \ are escaped with \, and % is doubled.
exec_path=$(printf '%s' "$bin/velko" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g')
while IFS= read -r line; do
  case $line in
    "Exec=velko "*) printf 'Exec="%s" %s\n' "$exec_path" "${line#Exec=velko }" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$src/share/applications/velko.desktop" >"$data/applications/velko.desktop.new"
mv "$data/applications/velko.desktop.new" "$data/applications/velko.desktop"
(cd "$src/share" && find icons -type f) | while IFS= read -r f; do
  mkdir -p "$data/$(dirname "$f")"
  cp -p "$src/share/$f" "$data/$f"
done
cp -p "$src/share/metainfo/hu.velko.Velko.metainfo.xml" "$data/metainfo/hu.velko.Velko.metainfo.xml"
if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database -q "$data/applications" || true; fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then gtk-update-icon-cache -q -t "$data/icons/hicolor" || true; fi

echo "VELKO $version telepítve: $bin/velko (eltávolítás: $lib/uninstall.sh)"
case ":${PATH:-}:" in
  *":$bin:"*) ;;
  *) echo "Megjegyzés: $bin nincs a PATH-ban; a menüből indítható, vagy add hozzá a PATH-hoz." ;;
esac
