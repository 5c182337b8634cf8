#!/usr/bin/env bash
# Builds the Debian package from a finished build and judges what a user gets
# from it: the files and where they go, the control fields, the dependencies
# against the libraries the programs really load, the desktop entry and the
# AppStream metainfo as their own validators see them, the icon sizes, and
# the unpacked programs at work (the window program starts, splicora-join
# prints the version and joins two clips).
#
# Usage: check-package.sh BUILD_DIR VERSION CPACK FFMPEG FFPROBE
# Exits 77 (a skip for CTest) when a packaging tool is missing.
set -uo pipefail
build=$1 version=$2 cpack=$3 ffmpeg=$4 ffprobe=$5

for tool in dpkg-deb dpkg-shlibdeps dpkg-query desktop-file-validate appstreamcli identify readelf ldd; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The package, built into a folder of its own so that nothing else in the
# build tree is touched while other tests run.
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: cpack made ${#debs[@]} packages: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"
case "$(basename "$deb")" in splicora_"$version"_*.deb) ;; *) fail "file name does not carry version $version" ;; esac

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = splicora ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', CMake says $version"
depends=$(field Depends)
echo "Depends: $depends"
# Package names alone, one a line.
depends_names=$(tr ',' '\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//' | sort -u)
grep -qx qt6-qpa-plugins <<<"$depends_names" || fail "Depends lacks qt6-qpa-plugins (the window system plugin)"

# Every file where the README's install layout puts it, under /usr.
dpkg -c "$deb" | awk '{ print $6, $7, $8 }' | sed 's/ *$//' >"$work/list"
expected=(
  "./usr/bin/splicora -> ../lib/splicora/splicora"
  ./usr/bin/splicora-join
  ./usr/libexec/splicora/splicora-join-merge
  ./usr/lib/splicora/splicora
  ./usr/lib/splicora/Christmas_2006.skf
  ./usr/lib/splicora/help/help.html
  ./usr/lib/splicora/help/transition-window.png
  ./usr/share/doc/splicora/copyright
  ./usr/share/man/man1/splicora-join.1.gz
  ./usr/share/applications/splicora.desktop
  ./usr/share/icons/hicolor/scalable/apps/splicora.svg
)
sizes=(16 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/splicora.png"); done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/list" || fail "package lacks $path"
done
metainfo_count=$(grep -c '^\./usr/share/metainfo/.*\.metainfo\.xml$' "$work/list")
[ "$metainfo_count" -eq 1 ] || fail "package has $metainfo_count metainfo files"
grep -v '^\./usr/' "$work/list" | grep -v '^\./$' | sed 's/^/outside \/usr: /' | while read -r line; do echo "FAIL: $line"; done
outside=$(grep -v '^\./usr/' "$work/list" | grep -cv '^\./$')
[ "$outside" -eq 0 ] || fail "$outside entries outside /usr"
grep -qi test "$work/list" && fail "test programs in the package: $(grep -i test "$work/list" | head -3 | tr '\n' ' ')"

root="$work/root"
dpkg-deb -x "$deb" "$root"

# Desktop entry and metainfo, judged by the tools desktops and software
# centres use.
desktop=$root/usr/share/applications/splicora.desktop
# It exits 0 on some errors and on hints: any remark counts.
remarks=$(desktop-file-validate "$desktop" 2>&1)
status=$?
[ $status -eq 0 ] && [ -z "$remarks" ] || fail "desktop-file-validate: $remarks"
grep -qx 'Categories=AudioVideo;Video;AudioVideoEditing;' "$desktop" || fail "desktop entry categories: $(grep Categories "$desktop")"
grep -q '^Keywords=.' "$desktop" || fail "desktop entry has no keywords"
grep -q '^GenericName=.' "$desktop" || fail "desktop entry has no generic name"
grep -qx 'Exec=splicora %F' "$desktop" || fail "desktop entry does not start /usr/bin/splicora with the files"
for type in video/mp4 video/quicktime video/x-msvideo video/mpeg image/jpeg; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "desktop entry does not open $type"
done
grep -q '^License: GPL-3.0-or-later$' "$root/usr/share/doc/splicora/copyright" || fail "copyright does not say GPL-3.0-or-later"
grep -qx 'Icon=splicora' "$desktop" || fail "desktop entry does not name the splicora icon"
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml 2>/dev/null | head -1)
if [ -n "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo release is not $version"
  grep -q '<launchable type="desktop-id">splicora.desktop</launchable>' "$metainfo" ||
    fail "metainfo does not launch splicora.desktop"
  grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "metainfo licence is not GPL-3.0-or-later"
  grep -qi 'splicora\.org\|example\.' "$metainfo" && fail "metainfo carries a placeholder address"
fi

# Each hicolor PNG really has the size of its folder.
for size in "${sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/splicora.png
  [ -f "$png" ] || continue
  got=$(identify -format '%wx%h' "$png" 2>/dev/null)
  [ "$got" = "${size}x${size}" ] || fail "${size}x${size} icon is $got"
done

# The version everywhere a user can read it.
got=$("$root/usr/bin/splicora-join" --version 2>&1)
[ "$got" = "splicora-join $version" ] || fail "splicora-join --version printed '$got', CMake says $version"
man_page=$(gzip -dc "$root/usr/share/man/man1/splicora-join.1.gz" 2>&1)
grep -q "\"Splicora $version\"" <<<"$man_page" || fail "man page does not name version $version"

# Dependencies: every library a packaged program links directly must come
# from a package that Depends names (dpkg-shlibdeps made the list; this
# checks it against what the loader resolves here).
owner() {
  local path=$1 alt
  case "$path" in /usr/*) alt=${path#/usr} ;; *) alt=/usr$path ;; esac
  { dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$alt" 2>/dev/null; } | head -1 | cut -d: -f1
}
for program in usr/bin/splicora-join usr/libexec/splicora/splicora-join-merge usr/lib/splicora/splicora; do
  [ -f "$root/$program" ] || continue
  ldd "$root/$program" >"$work/ldd" 2>&1
  grep -q 'not found' "$work/ldd" && fail "$program: $(grep 'not found' "$work/ldd" | tr '\n' ' ')"
  for soname in $(readelf -d "$root/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    # "libx.so.1 => /path (...)", or "/path/ld-linux....so.2 (...)" for the loader.
    path=$(awk -v lib="$soname" '($1 == lib && $2 == "=>") { print $3; exit }
      (substr($1, 1, 1) == "/" && substr($1, length($1) - length(lib)) == "/" lib) { print $1; exit }' "$work/ldd")
    [ -n "$path" ] || { fail "$program: $soname is not resolved"; continue; }
    pkg=$(owner "$path")
    [ -n "$pkg" ] || { fail "$program: no package owns $path"; continue; }
    grep -qx "$pkg" <<<"$depends_names" || fail "$program needs $soname from $pkg, which Depends does not name"
  done
done

# The unpacked window program starts from its own folder with its skin, and
# writes nothing into the home folder.
home=$work/home
mkdir -p "$home"
report=$(env HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen \
  SPLICORA_TEST_REPORT=1 SPLICORA_OPEN_LOG="$work/open.log" \
  timeout 120 "$root/usr/bin/splicora" 2>"$work/splicora.err")
status=$?
[ $status -eq 0 ] || { cat "$work/splicora.err"; fail "the packaged program exited with $status"; }
grep -qx "programDirectory=$root/usr/lib/splicora/" <<<"$report" || fail "program directory: $report"
grep -qx 'skin=applied' <<<"$report" || fail "the skin was not applied: $report"

# The unpacked splicora-join finds its helper and joins two clips: 1 s and
# 2 s, so the movie lasts 3 s.
"$ffmpeg" -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 \
  -f lavfi -i sine=frequency=440:duration=1 -shortest "$work/a.mp4"
"$ffmpeg" -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 \
  -f lavfi -i sine=frequency=880:duration=2 -shortest "$work/b.mp4"
if "$root/usr/bin/splicora-join" --video1 "$work/a.mp4" --video2 "$work/b.mp4" -o "$work/joined.mov" \
  >"$work/join.log" 2>&1; then
  duration=$("$ffprobe" -v error -show_entries format=duration -of csv=p=0 "$work/joined.mov")
  awk -v d="$duration" 'BEGIN { exit !(d > 2.8 && d < 3.2) }' || fail "joined movie lasts $duration s, not 3"
  streams=$("$ffprobe" -v error -show_entries stream=codec_type -of csv=p=0 "$work/joined.mov" | sort | tr '\n' ' ')
  [ "$streams" = "audio video " ] || fail "joined movie has streams: $streams"
else
  cat "$work/join.log"
  fail "the packaged splicora-join could not join two clips"
fi

[ "$failures" -ne 0 ] && { echo "$failures failures"; exit 1; }
echo "package checked: $(wc -l <"$work/list") entries"
exit 0
