#!/usr/bin/env bash
# Fetches the real-media corpus listed in corpus.tsv from Debian packages:
# `apt-get download` for each package, `dpkg-deb -x`, then each file is
# checked against its sha256 and kept as CACHE/files/<id>. Files already in
# the cache with the right sha256 are not fetched again.
#
# Usage: fetch-corpus.sh MANIFEST [CACHE]
#   CACHE defaults to $SPLICORA_CORPUS_CACHE, else $XDG_CACHE_HOME/splicora-corpus
#   (~/.cache/splicora-corpus).
#
# Writes CACHE/status.tsv, one line per manifest row: id, state, message, with
# state one of ok, mismatch (the package now holds another file: it is not
# used), unreachable (the package could not be downloaded) or missing (the
# package no longer holds that path). Exits 0 when every file is there, 77
# when none could be fetched because the registry cannot be reached, 1 else.
set -uo pipefail

manifest="${1:?usage: fetch-corpus.sh MANIFEST [CACHE]}"
cache="${2:-${SPLICORA_CORPUS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/splicora-corpus}}"
mkdir -p "$cache/files" || exit 1

# Test processes run side by side; one fetches while the others wait.
exec 9>"$cache/.lock"
flock 9

declare -A state message pkgof pathof sumof
ids=()
while IFS=$'\t' read -r id pkg path sum _rest; do
  [[ -z "$id" || "$id" == \#* ]] && continue
  ids+=("$id")
  pkgof[$id]="$pkg"
  pathof[$id]="$path"
  sumof[$id]="$sum"
done <"$manifest"

sha() { sha256sum "$1" | cut -d' ' -f1; }

# Packages found unreachable in the last ten minutes are not tried again:
# every test process runs this, and a machine without the registry would
# otherwise wait for each of them.
declare -A unreachable_before
if [[ -n "$(find "$cache/status.tsv" -mmin -10 -newer "$manifest" 2>/dev/null)" ]]; then
  while IFS=$'\t' read -r id st msg; do
    [[ "$st" == unreachable ]] && unreachable_before[$id]="$msg"
  done <"$cache/status.tsv"
fi

# Which packages are still needed.
declare -A wanted
for id in "${ids[@]}"; do
  if [[ -f "$cache/files/$id" && "$(sha "$cache/files/$id")" == "${sumof[$id]}" ]]; then
    state[$id]=ok
    message[$id]="in the cache"
  elif [[ -n "${unreachable_before[$id]:-}" ]]; then
    state[$id]=unreachable
    message[$id]="${unreachable_before[$id]}"
  else
    wanted[${pkgof[$id]}]=1
  fi
done

work="$(mktemp -d "$cache/fetch.XXXXXX")" || exit 1
trap 'rm -rf "$work"' EXIT
updated=0
apt_options=(-q -o Acquire::Retries=1 -o Acquire::http::Timeout=20 -o Acquire::https::Timeout=20)

download() {
  (cd "$work" && apt-get download "${apt_options[@]}" "$1") >"$work/apt.log" 2>&1
}

for pkg in "${!wanted[@]}"; do
  ok=0
  if download "$pkg"; then
    ok=1
  elif [[ $updated -eq 0 && $(id -u) -eq 0 ]]; then
    # The package lists may be missing or old; read them once and retry.
    updated=1
    apt-get update -qq "${apt_options[@]}" >>"$work/apt.log" 2>&1 && download "$pkg" && ok=1
  fi
  deb=$(ls "$work"/"${pkg}"_*.deb 2>/dev/null | head -n1)
  why=""
  if [[ $ok -eq 0 || -z "$deb" ]]; then
    why="apt-get download $pkg failed: $(grep -A1 -E '^(E|Err):' "$work/apt.log" | head -n2 | tr -s ' \n' ' ')"
  elif ! dpkg-deb -x "$deb" "$work/tree-$pkg" 2>"$work/dpkg.log"; then
    why="dpkg-deb -x $(basename "$deb") failed: $(head -n1 "$work/dpkg.log")"
  fi
  version=$(basename "${deb:-none}" .deb)
  for id in "${ids[@]}"; do
    [[ "${pkgof[$id]}" == "$pkg" && -z "${state[$id]:-}" ]] || continue
    if [[ -n "$why" ]]; then
      state[$id]=unreachable
      message[$id]="$why"
      continue
    fi
    file="$work/tree-$pkg${pathof[$id]}"
    if [[ ! -f "$file" ]]; then
      state[$id]=missing
      message[$id]="$version has no ${pathof[$id]}"
      continue
    fi
    got=$(sha "$file")
    if [[ "$got" != "${sumof[$id]}" ]]; then
      state[$id]=mismatch
      message[$id]="${pathof[$id]} in $version has sha256 $got, not ${sumof[$id]}"
      continue
    fi
    cp "$file" "$cache/files/$id.part" && mv "$cache/files/$id.part" "$cache/files/$id"
    state[$id]=ok
    message[$id]="fetched from $version"
  done
  rm -rf "$work/tree-$pkg" "$deb"
done

: >"$cache/status.tsv.part"
fetched=0 unreachable=0 other=0
for id in "${ids[@]}"; do
  printf '%s\t%s\t%s\n' "$id" "${state[$id]}" "${message[$id]}" >>"$cache/status.tsv.part"
  case "${state[$id]}" in
    ok) fetched=$((fetched + 1)) ;;
    unreachable) unreachable=$((unreachable + 1)) ;;
    *) other=$((other + 1)) ;;
  esac
  [[ "${state[$id]}" == ok ]] || echo "corpus: $id: ${state[$id]}: ${message[$id]}" >&2
done
mv "$cache/status.tsv.part" "$cache/status.tsv"
echo "corpus: $fetched of ${#ids[@]} files ready in $cache/files"
if [[ $fetched -eq ${#ids[@]} ]]; then exit 0; fi
if [[ $fetched -eq 0 && $unreachable -gt 0 ]]; then exit 77; fi
exit 1
