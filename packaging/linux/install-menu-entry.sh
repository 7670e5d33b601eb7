#!/usr/bin/env bash
# Puts the Tarnis launcher of a game folder into the desktop's menu, for the
# user who runs it: the menu entry ~/.local/share/applications/tarnis-launcher.desktop
# (from tarnis-launcher.desktop.in beside this script), which starts the
# launcher in its game folder, and the launcher's icon in the sizes of the
# icon theme under ~/.local/share/icons/hicolor/. Run it again after moving
# the game; --remove takes the entry and the icon away.
#
#   install-menu-entry.sh [--remove] [--] [GAMEFOLDER]
#
# GAMEFOLDER is the folder that holds tarnis-launcher, beside the game's
# tarnis.exe; by default the folder above this script's own (where it is
# when the launcher's archive was unpacked into the game folder).
# XDG_DATA_HOME, when set, takes the place of ~/.local/share.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
me=install-menu-entry.sh
sizes=(16 22 24 32 48 64 128 256)

usage() {
    cat <<EOF
usage: $me [--remove] [--] [GAMEFOLDER]
Adds the Tarnis launcher in GAMEFOLDER to the desktop's menu (for this user):
the menu entry and the launcher's icon, under ${XDG_DATA_HOME:-~/.local/share}.
GAMEFOLDER holds tarnis-launcher, beside the game's tarnis.exe (default: the
folder above this script's, $(dirname "$here")).
  --remove   takes the menu entry and the icon away again
  --help     this text
EOF
}

fail() { echo "$me: $*" >&2; exit 1; }
usage_error() { echo "$me: $*" >&2; echo "usage: $me [--remove] [GAMEFOLDER]; $me --help tells more" >&2; exit 2; }

remove=0
folder=""
options=1
for arg in "$@"; do
    if ((options)); then
        case $arg in
            --help|-h) usage; exit 0 ;;
            --remove) remove=1; continue ;;
            --) options=0; continue ;;
            -*) usage_error "unknown option $arg" ;;
        esac
    fi
    [[ -z $folder ]] || usage_error "one game folder only ($folder and $arg)"
    folder=$arg
done

# Where the user's menu entries and icons live.
data=${XDG_DATA_HOME:-}
if [[ $data != /* ]]; then
    [[ -n ${HOME:-} ]] || fail "neither HOME nor XDG_DATA_HOME is set"
    data=$HOME/.local/share
fi
entry=$data/applications/tarnis-launcher.desktop
icons=$data/icons/hicolor

# Tells the desktop that its menu and icons changed, where it has the tools.
refresh() {
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$data/applications" 2>/dev/null || true
    fi
    [[ -d $icons ]] && touch "$icons" 2>/dev/null || true
}

if ((remove)); then
    rm -f "$entry"
    for size in "${sizes[@]}"; do rm -f "$icons/${size}x${size}/apps/tarnis-launcher.png"; done
    refresh
    echo "$me: the menu entry $entry and its icon are gone"
    exit 0
fi

if [[ -z $folder ]]; then
    folder=$(dirname "$here")
    [[ -e $folder/tarnis-launcher ]] ||
        usage_error "no tarnis-launcher in $folder: name the game folder that holds it"
fi
[[ -d $folder ]] || fail "$folder is not a folder"
game=$(cd "$folder" && pwd -P)
[[ -f $game/tarnis-launcher && -x $game/tarnis-launcher ]] ||
    fail "no tarnis-launcher in $game: copy it there first, beside the game's tarnis.exe"

# A menu entry is UTF-8 text of one line a key: a folder whose name is not
# UTF-8, or holds a line break or another control character, cannot be
# written into one so that every desktop reads it back the same.
if command -v iconv >/dev/null && ! printf '%s' "$game" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    fail "the game folder's name is not UTF-8, which a menu entry cannot hold: $game"
fi
if [[ $game == *[[:cntrl:]]* ]]; then
    fail "the game folder's name holds a line break or another control character, which a menu entry cannot hold: $game"
fi

# A value of the entry as a string: a backslash is written \\, and a space
# that ends the value \s (a reader may drop white space at a line's end).
desktop_string() {
    local s=$1
    s=${s//'\'/'\\'}
    [[ $s == *' ' ]] && s="${s% }\\s"
    printf '%s' "$s"
}

# The program as an argument of Exec: in double quotes, with ", `, $ and \
# escaped by a backslash and % doubled (a field code otherwise); the whole
# value is then a string, as above.
exec_argument() {
    local s=$1
    s=${s//'\'/'\\'}
    s=${s//'"'/'\"'}
    s=${s//'`'/'\`'}
    s=${s//'$'/'\$'}
    s=${s//'%'/'%%'}
    desktop_string "\"$s\""
}

# GLib (GNOME's menus) looks for the program of Exec before it expands the
# field codes, so a program whose path holds a doubled % is never found and
# the entry never shows. There env starts the program: env is the one
# looked for, and the launcher gets its path with the % expanded as it runs.
exec=$(exec_argument "$game/tarnis-launcher")
[[ $game == *%* ]] && exec="env $exec"

template=$here/tarnis-launcher.desktop.in
[[ -f $template ]] || fail "no menu entry template at $template"
for size in "${sizes[@]}"; do
    [[ -f $here/icons/hicolor/${size}x${size}/apps/tarnis-launcher.png ]] ||
        fail "no icon at $here/icons/hicolor/${size}x${size}/apps/tarnis-launcher.png"
done

mkdir -p "$data/applications"
for size in "${sizes[@]}"; do
    install -D -m 644 "$here/icons/hicolor/${size}x${size}/apps/tarnis-launcher.png" \
        "$icons/${size}x${size}/apps/tarnis-launcher.png"
done

# Written beside the entry and then moved over it, so a desktop that reads
# the folder meanwhile sees the old entry or the new one, never half of one.
new=$(mktemp "$data/applications/.tarnis-launcher.XXXXXX")
trap 'rm -f "$new"' EXIT
while IFS= read -r line || [[ -n $line ]]; do
    case $line in
        'Exec=@EXEC@') printf 'Exec=%s\n' "$exec" ;;
        'TryExec=@TRYEXEC@') printf 'TryExec=%s\n' "$(desktop_string "$game/tarnis-launcher")" ;;
        'Path=@PATH@') printf 'Path=%s\n' "$(desktop_string "$game")" ;;
        *) printf '%s\n' "$line" ;;
    esac
done <"$template" >"$new"
chmod 644 "$new"
mv -f "$new" "$entry"
trap - EXIT
refresh
echo "$me: menu entry $entry: starts $game/tarnis-launcher in its folder"
