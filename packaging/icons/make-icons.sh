#!/usr/bin/env bash
# Makes the launcher's icon as PNG files in the sizes of the desktop's icon
# theme (hicolor) from the program's own icon, launcher/res/tarnis.ico: its
# 16, 32, 48 and 256-pixel images as they are, the sizes between scaled down
# from the 256-pixel one. Run it again after the icon changes; the test
# packaging_icons checks that the files match the icon.
#
#   packaging/icons/make-icons.sh        (needs ImageMagick's convert)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ico=$here/../../launcher/res/tarnis.ico
png=(-strip -define png:exclude-chunks=date,time)

# The icon's images, by size: their index in the file.
declare -A index
while read -r i size; do index[$size]=$i; done < <(identify -format '%p %w\n' "$ico")

for size in 16 22 24 32 48 64 128 256; do
    out=$here/tarnis-launcher-$size.png
    if [[ -n ${index[$size]:-} ]]; then
        convert "$ico[${index[$size]}]" "${png[@]}" "PNG32:$out"
    else
        convert "$ico[${index[256]}]" -filter Lanczos -resize "${size}x${size}" "${png[@]}" "PNG32:$out"
    fi
done
