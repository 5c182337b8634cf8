#!/usr/bin/env bash
# The engine's folders are stages of one pipeline; each uses only the folders
# below it, so a change to a late stage never reaches an early one. Lists
# every include that points up or sideways and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each stage may use besides itself: output and preview both sit on
# compose and do not know each other; the bitstream readers know only common.
declare -A allowed=(
  [common]=""
  [input]="common"
  [timeline]="common input"
  [compose]="common input timeline"
  [output]="common input timeline compose"
  [bitstream]="common"
  [smart]="common input timeline compose output bitstream"
  [save]="common input timeline compose output bitstream smart"
  [preview]="common input timeline compose"
)
# The public headers belong to the stage that implements them.
declare -A public=(
  [EngineError]=common [FrameRate]=common [LibraryLog]=common
  [Probe]=input [Timeline]=timeline [Transitions]=timeline
  [Picture]=preview [PreviewJob]=preview [PosterFrame]=preview [SaveJob]=save [SmartSave]=smart
)

stage_of() {  # include text -> stage, or nothing for a system header
  local inc=$1
  case $inc in
    engine/*) local stem=${inc#engine/}; stem=${stem%.h}; echo "${public[$stem]:-?}" ;;
    */*) echo "${inc%%/*}" ;;
  esac
}

bad=0
check() {  # file, its stage
  local file=$1 own=$2 inc used
  while IFS= read -r inc; do
    used=$(stage_of "$inc")
    [[ -z $used || $used == "$own" ]] && continue
    if [[ $used == "?" || " ${allowed[$own]} " != *" $used "* ]]; then
      echo "$file: $own uses $used ($inc)"
      bad=1
    fi
  done < <(sed -n 's/^#include "\(.*\)"/\1/p' "$file")
}

for dir in engine/src/*/; do
  own=$(basename "$dir")
  [[ -n ${allowed[$own]+x} ]] || { echo "engine/src/$own: not a known stage"; bad=1; continue; }
  for file in "$dir"*; do check "$file" "$own"; done
done
for file in engine/include/engine/*.h; do
  stem=$(basename "$file" .h)
  check "$file" "${public[$stem]:-?}"
done
if compgen -G 'engine/src/*.[ch]*' >/dev/null; then
  echo "engine/src: files outside a stage folder"; bad=1
fi
[[ $bad == 0 ]] && echo "engine layers: every include points down"
exit $bad
