# Sourced by demo.sh: the demo's sample game installation inside a build
# tree's own Wine prefix, with its uninstall entry and its two side files.
# Nothing outside these few paths of that prefix is ever touched.

sample_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\UninstallerDemo'

# Where everything lies, as Windows and as Unix paths. Needs WINEPREFIX.
sample_paths() {
    local user
    user=$(id -un)
    [ -d "$WINEPREFIX/drive_c/users/$user" ] || user=Public
    sample_name='示例游戏 Demo Game'
    sample_win="C:\\Program Files (x86)\\$sample_name"
    sample_unix="$WINEPREFIX/drive_c/Program Files (x86)/$sample_name"
    sample_exe_win="$sample_win\\uninstall.exe"
    sample_shortcut_win="C:\\users\\Public\\Desktop\\$sample_name.lnk"
    sample_shortcut_unix="$WINEPREFIX/drive_c/users/Public/Desktop/$sample_name.lnk"
    sample_ini_win="C:\\users\\$user\\AppData\\Roaming\\示例游戏\\local.ini"
    sample_ini_unix="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/示例游戏/local.ini"
    # Registry files go through the prefix folder, where Wine can read and write them.
    sample_export="$WINEPREFIX/sample-entry.reg"
}

# Refuses any path that does not lie inside the prefix's drive C: as a real
# folder chain (the prefix script replaces links that lead out of it).
sample_check_inside() {
    local parent
    parent=$(readlink -m "$(dirname "$1")")
    case "$parent" in
        "$(readlink -m "$WINEPREFIX/drive_c")"/*) ;;
        *) echo "refusing to touch $1: not inside the prefix" >&2; return 1 ;;
    esac
}

sample_remove() {
    sample_check_inside "$sample_unix"
    sample_check_inside "$sample_shortcut_unix"
    sample_check_inside "$sample_ini_unix"
    rm -rf "$sample_unix"
    rm -f "$sample_shortcut_unix" "$sample_ini_unix"
    wine reg delete "$sample_key" /f /reg:32 >/dev/null 2>&1 || true
}

# Makes the installation afresh from the uninstaller at $1.
sample_create() {
    local exe=$1 reg
    sample_remove
    mkdir -p "$sample_unix/data/关卡 1/地图" "$sample_unix/data/关卡 2" "$sample_unix/launcher/logs" \
             "$sample_unix/save games/存档 & 备份" "$sample_unix/(x86) tools"
    printf 'game\n' > "$sample_unix/Game.exe"
    printf 'launcher\n' > "$sample_unix/launcher/登陆器.exe"
    printf 'log\n' > "$sample_unix/launcher/logs/today.log"
    printf 'world\n' > "$sample_unix/data/关卡 1/地图/world.map"
    printf 'readme\n' > "$sample_unix/data/关卡 1/说明.txt"
    printf 'level 2\n' > "$sample_unix/data/关卡 2/level.dat"
    printf 'slot 1\n' > "$sample_unix/save games/存档 & 备份/slot 1.sav"
    printf 'tool\n' > "$sample_unix/(x86) tools/patch.exe"
    # Wine shows dot files as hidden, and files without write permission as read-only.
    printf '[settings]\n' > "$sample_unix/.hidden settings.ini"
    printf 'pak\n' > "$sample_unix/data/readonly.pak"
    chmod a-w "$sample_unix/data/readonly.pak"
    cp "$exe" "$sample_unix/uninstall.exe"

    mkdir -p "$(dirname "$sample_shortcut_unix")" "$(dirname "$sample_ini_unix")"
    printf 'shortcut\n' > "$sample_shortcut_unix"
    printf '[local]\n' > "$sample_ini_unix"

    # UTF-16, so the Chinese names survive any locale.
    reg="$sample_export"
    {
        printf '\xff\xfe'
        iconv -f UTF-8 -t UTF-16LE <<EOF
Windows Registry Editor Version 5.00

[${sample_key/HKLM/HKEY_LOCAL_MACHINE}]
"DisplayName"="$sample_name"
"UninstallString"="${sample_exe_win//\\/\\\\}"
"local_ini_path"="${sample_ini_win//\\/\\\\}"
"shortcut_path"="${sample_shortcut_win//\\/\\\\}"
EOF
    } > "$reg"
    wine reg import "$reg" /reg:32 >/dev/null 2>&1
    rm -f "$reg"
}

# Prints the installation, its side files and its uninstall entry.
sample_show() {
    echo "Sample installation:"
    echo "  Windows: $sample_win"
    echo "  Unix:    $sample_unix"
    if [ -d "$sample_unix" ]; then
        (cd "$sample_unix" && find . -mindepth 1 -printf '    %M  %P\n' | sort -k2)
    else
        echo "    (the folder is gone)"
    fi
    echo "Side files named by the entry:"
    local file
    for file in "$sample_ini_unix" "$sample_shortcut_unix"; do
        if [ -e "$file" ]; then
            echo "    present  $file"
        else
            echo "    gone     $file"
        fi
    done
    echo "Uninstall entry (32-bit view, wine reg query):"
    local entry
    if entry=$(wine reg query "$sample_key" /reg:32 2>/dev/null); then
        printf '%s\n' "$entry" | tr -d '\r' | sed '/^$/d; s/^/    /'
        # reg query prints Chinese as "?"; an export keeps every character.
        echo "  exported exactly:"
        wine reg export "$sample_key" "$sample_export" /reg:32 /y >/dev/null 2>&1
        iconv -f UTF-16 -t UTF-8 "$sample_export" | tr -d '\r' | sed '1d; /^$/d; s/^/    /'
        rm -f "$sample_export"
    else
        echo "    (the entry is gone)"
    fi
}
