#!/usr/bin/env bash
# Times splicora-join against the ffmpeg program doing the same merge, for
# .avi, .mpg, .wmv and .mov, then a probe against ffprobe and the preview's
# unpaced rendering rate. Prints a Markdown table (also kept in
# $work/results.md). Not part of the test suite.
#
# Usage: bash bench/run.sh
# Environment: SPLICORA_BENCH_BUILD (build folder, default build-bench),
#              SPLICORA_BENCH_WORK (inputs and outputs, default /tmp/splicora-bench),
#              SPLICORA_BENCH_REPEAT (runs per measurement, best kept; default 1),
#              SPLICORA_BENCH_ONLY (merge, smart, floor, hevc, or probe with the preview: that part alone; default all),
#              SPLICORA_BENCH_HEVC_SECONDS (length of each HEVC clip, default 120),
#              SPLICORA_BENCH_HEVC_SIZES (the HEVC pairs' sizes, default "640x360 1920x1080").
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${SPLICORA_BENCH_BUILD:-$here/build-bench}"
work="${SPLICORA_BENCH_WORK:-${TMPDIR:-/tmp}/splicora-bench}"
repeat="${SPLICORA_BENCH_REPEAT:-1}"
only="${SPLICORA_BENCH_ONLY:-}"
wanted() { [ -z "$only" ] || [ "$only" = "$1" ]; }
probes=30

bash "$here/scripts/install-deps.sh"
if [ ! -x /usr/bin/time ]; then
  echo "GNU time (/usr/bin/time) is missing: install the package 'time'" >&2
  exit 1
fi

# Release build of just what the benchmark runs.
mkdir -p "$work"
if ! { cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPLICORA_LAYERS="engine;cli" -DBUILD_TESTING=OFF &&
       cmake --build "$build" -j"$(nproc)" --target splicora-join splicora-bench-preview splicora-bench-preview-gaps \
         splicora-bench-preview-seek; } >"$work/build.log" 2>&1; then
  tail -30 "$work/build.log" >&2
  exit 1
fi
join="$build/cli/splicora-join"
preview="$build/bench/splicora-bench-preview"
gaps="$build/bench/splicora-bench-preview-gaps"
seek="$build/bench/splicora-bench-preview-seek"

cd "$work"

# Inputs: two 20 s 1280x720 30 fps H.264 + AAC clips, one 1920x1080 25 fps clip.
make_input() {  # name, video source, tone
  [ -s "$1" ] && return
  ffmpeg -nostdin -y -v error -f lavfi -i "$2" -f lavfi -i "sine=f=$3:r=48000:d=20" \
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 160k -ac 2 -shortest "part-$1"
  mv "part-$1" "$1"
}
make_input a720.mp4 "testsrc2=s=1280x720:r=30:d=20" 440
make_input b720.mp4 "testsrc=s=1280x720:r=30:d=20" 660
make_input c1080.mp4 "testsrc2=s=1920x1080:r=25:d=20" 550
# For the smart case: the same pictures encoded the way the output encodes
# H.264 (veryfast, CRF 23) with an IDR every 2 s, as cameras and phones do,
# so splicora-join can copy them.
# The same for .mpg (MPEG-2, quantiser 3, closed GOPs) and .avi (MPEG-4
# Part 2, quantiser 3; PCM sound, as the ffmpeg program's MP3 in AVI leaves
# a gap after the first picture).
make_smart_input() {  # name, video source, tone
  [ -s "$1" ] && return
  local codecs
  case "$1" in
    *.mpg) codecs="-c:v mpeg2video -q:v 3 -g 60 -flags +cgop -sc_threshold 1000000000 -c:a mp2 -b:a 192k" ;;
    *.avi) codecs="-c:v mpeg4 -q:v 3 -g 60 -c:a pcm_s16le" ;;
    *) codecs="-c:v libx264 -preset veryfast -crf 23 -g 60 -c:a aac -b:a 160k" ;;
  esac
  # shellcheck disable=SC2086
  ffmpeg -nostdin -y -v error -f lavfi -i "$2" -f lavfi -i "sine=f=$3:r=48000:d=20" \
    $codecs -pix_fmt yuv420p -ac 2 -shortest "part-$1"
  mv "part-$1" "$1"
}
for ext in mp4 mpg avi; do
  make_smart_input "s720a.$ext" "testsrc2=s=1280x720:r=30:d=20" 440
  make_smart_input "s720b.$ext" "testsrc=s=1280x720:r=30:d=20" 660
done

# A fade from 1 s before to 1 s after the cut, total length 40 s: the first
# clip holds its last frame and the second its first frame for the second
# each lacks (no handles in the files), the sound crosses over the same
# window with silence for the missing part.
graph="[0:v]fps=30,tpad=stop_mode=clone:stop_duration=1[a];\
[1:v]fps=30,tpad=start_mode=clone:start_duration=1[b];\
[a][b]xfade=transition=fade:duration=2:offset=19,format=yuv420p[v];\
[0:a]aresample=48000,apad=pad_dur=1[x];[1:a]aresample=48000,adelay=1000:all=1[y];\
[x][y]acrossfade=d=2:c1=qsin:c2=qsin[s]"

codecs() {
  case "$1" in
    avi) echo "-c:v mpeg4 -q:v 3 -c:a libmp3lame -b:a 192k" ;;
    mpg) echo "-c:v mpeg2video -q:v 3 -c:a mp2 -b:a 192k" ;;
    wmv) echo "-c:v wmv2 -q:v 3 -c:a wmav2 -b:a 192k" ;;
    mov) echo "-c:v libx264 -crf 23 -preset veryfast -c:a aac -b:a 160k" ;;
  esac
}

# Runs a command under GNU time; prints "wall_s peak_kb cpu_s".
measure() {
  local stats
  stats="$(mktemp)"
  if ! /usr/bin/time -f "%e %M %U %S" -o "$stats" "$@" >/dev/null 2>"$work/last.log"; then
    echo "failed: $*" >&2
    cat "$work/last.log" >&2
    rm -f "$stats"
    exit 1
  fi
  awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$stats"
  rm -f "$stats"
}

# Keeps the best wall time (with its CPU time) and the largest peak memory.
keep_best() {  # current-best ("" at first), new "wall kb cpu"
  if [ -z "$1" ]; then echo "$2"; return; fi
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    w = (y[1] < x[1]) ? y[1] " " y[3] : x[1] " " x[3]; split(w, z, " ")
    print z[1], (y[2] > x[2] ? y[2] : x[2]), z[2] }'
}

duration() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
size_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1048576 }'; }
# The video quality a file really has: the quantiser the decoder reports for
# most macroblocks of its first 50 pictures (MPEG-4 Part 2, MPEG-2, WMV8;
# the MPEG-2 decoder reports the scale doubled), or x264's crf= option.
quality() {
  local crf
  crf="$(grep -a -o -m1 'crf=[0-9.]*' "$1" | head -1 || true)"
  if [ -n "$crf" ]; then echo "$crf"; return; fi
  ffmpeg -nostdin -threads 1 -debug qp -i "$1" -an -frames:v 50 -f null - 2>&1 |
    grep -E '^\[[a-z0-9_]+ @ 0x[0-9a-f]+\]( +[0-9]+)+$' | sed 's/^[^]]*\]//' | tr -s ' ' '\n' | grep . |
    sort | uniq -c | sort -rn | awk 'NR == 1 { print "q " $2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "missed") }'; }

results="$work/results.md"
{
  echo "Run $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), FFmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3), best of $repeat, load average before: $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| merge | ffmpeg wall s | splicora wall s | wall ratio (goal) | ffmpeg CPU s | splicora CPU s | ffmpeg peak MB | splicora peak MB | memory ratio (goal 1) | lengths s | video quality | file MB |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
} | tee "$results"

for ext in avi mpg wmv mov; do
  wanted merge || continue
  goal=0.55
  [ "$ext" = mov ] && goal=0.85
  # The two take turns, so that a change of load on the machine hits both.
  theirs="" ours=""
  for _ in $(seq "$repeat"); do
    # shellcheck disable=SC2046
    theirs="$(keep_best "$theirs" "$(measure ffmpeg -nostdin -y -v error -i a720.mp4 -i b720.mp4 \
      -filter_complex "$graph" -map "[v]" -map "[s]" -s 1280x720 -r 30 $(codecs "$ext") -ar 48000 -ac 2 \
      "ffmpeg.$ext")")"
    ours="$(keep_best "$ours" "$(measure "$join" --video1 a720.mp4 --video2 b720.mp4 --transition fade \
      --tstart -1 --tend 1 --size 1280x720 --fps 30 --reencode -o "splicora.$ext")")"
  done
  read -r fw fk fc <<<"$theirs"
  read -r sw sk sc <<<"$ours"
  wr="$(ratio "$sw" "$fw")"
  mr="$(ratio "$sk" "$fk")"
  printf '| %s | %s | %s | %s (%s, %s) | %s | %s | %d | %d | %s (%s) | %.2f / %.2f | %s / %s | %s / %s |\n' \
    "$ext" "$fw" "$sw" "$wr" "$goal" "$(verdict "$wr" "$goal")" "$fc" "$sc" "$((fk / 1024))" "$((sk / 1024))" \
    "$mr" "$(verdict "$mr" 1)" "$(duration "ffmpeg.$ext")" "$(duration "splicora.$ext")" \
    "$(quality "ffmpeg.$ext")" "$(quality "splicora.$ext")" "$(size_mb "ffmpeg.$ext")" "$(size_mb "splicora.$ext")" |
    tee -a "$results"
done

# Smart: the same job from the two copyable clips, into .mov, .mp4, .mpg and .avi,
# against the ffmpeg program's full re-encode. The copied share is the
# movie's video packets found byte for byte in the sources.
packet_hashes() {
  ffprobe -v error -select_streams v -show_packets -show_data_hash md5 -show_entries packet=data_hash -of csv=p=0 "$@"
}
if wanted smart; then
  {
    echo
    echo "| smart | ffmpeg wall s | splicora wall s | wall ratio (goal 0.15) | ffmpeg CPU s | splicora CPU s | ffmpeg peak MB | splicora peak MB | memory ratio (goal 1) | copied | lengths s |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
  } | tee -a "$results"
  for ext in mov mp4 mpg avi; do
    theirs="" ours=""
    source=mp4 settings=mov
    case "$ext" in mpg | avi) source=$ext settings=$ext ;; esac
    for _ in $(seq "$repeat"); do
      # shellcheck disable=SC2046
      theirs="$(keep_best "$theirs" "$(measure ffmpeg -nostdin -y -v error -i "s720a.$source" -i "s720b.$source" \
        -filter_complex "$graph" -map "[v]" -map "[s]" -s 1280x720 -r 30 $(codecs "$settings") -ar 48000 -ac 2 \
        "ffmpeg-smart.$ext")")"
      ours="$(keep_best "$ours" "$(measure "$join" --video1 "s720a.$source" --video2 "s720b.$source" --transition fade \
        --tstart -1 --tend 1 --size 1280x720 --fps 30 -o "splicora-smart.$ext")")"
    done
    read -r fw fk fc <<<"$theirs"
    read -r sw sk sc <<<"$ours"
    wr="$(ratio "$sw" "$fw")"
    mr="$(ratio "$sk" "$fk")"
    copied="$({ packet_hashes "s720a.$source"; packet_hashes "s720b.$source"; } | sort -u >"$work/source.hashes"
      packet_hashes "splicora-smart.$ext" | awk -v list="$work/source.hashes" '
        BEGIN { while ((getline h < list) > 0) known[h] = 1 }
        { n++; if ($0 in known) c++ } END { printf "%d of %d (%.0f %%)", c, n, 100 * c / n }')"
    printf '| %s | %s | %s | %s (%s) | %s | %s | %d | %d | %s (%s) | %s | %.2f / %.2f |\n' \
      "$ext" "$fw" "$sw" "$wr" "$(verdict "$wr" 0.15)" "$fc" "$sc" "$((fk / 1024))" "$((sk / 1024))" \
      "$mr" "$(verdict "$mr" 1)" "$copied" "$(duration "ffmpeg-smart.$ext")" "$(duration "splicora-smart.$ext")" |
      tee -a "$results"
  done
fi

# Floor: two 2-minute 1280x720 H.264 + AAC clips with an IDR every 2 s,
# joined with a 2 s fade into .mp4, against the least any program could
# take: the stream copy of both files plus the ffmpeg program encoding 4 s
# of pictures and sound alone with the output's settings (the last 4 s of
# the first clip: a clip of 120 s has no 4 s after 118 s). Peak memory
# against the larger of those two ffmpeg runs'. The copied shares are the
# movie's picture and sound packets found byte for byte in the sources.
stream_hashes() {  # v or a, files...
  local kind="$1"; shift
  for f in "$@"; do
    ffprobe -v error -select_streams "$kind" -show_packets -show_data_hash md5 -show_entries packet=data_hash -of csv=p=0 "$f"
  done
}
copied_share() {  # v or a, movie, sources...
  local kind="$1" movie="$2"; shift 2
  stream_hashes "$kind" "$@" | sort -u >"$work/floor.hashes"
  stream_hashes "$kind" "$movie" | awk -v list="$work/floor.hashes" '
    BEGIN { while ((getline h < list) > 0) known[h] = 1 }
    { n++; if ($0 in known) c++ } END { printf "%d of %d (%.1f %%)", c, n, 100 * c / n }'
}
if wanted floor; then
  make_long_input() {  # name, video source, tone
    [ -s "$1" ] && return
    ffmpeg -nostdin -y -v error -f lavfi -i "$2" -f lavfi -i "sine=f=$3:r=48000:d=120" \
      -c:v libx264 -preset veryfast -crf 23 -g 60 -keyint_min 60 -sc_threshold 0 -pix_fmt yuv420p \
      -c:a aac -b:a 160k -ac 2 -shortest "part-$1"
    mv "part-$1" "$1"
  }
  make_long_input long-a.mp4 "testsrc2=s=1280x720:r=30:d=120" 440
  make_long_input long-b.mp4 "testsrc=s=1280x720:r=30:d=120" 660
  printf "file '%s'\nfile '%s'\n" "$work/long-a.mp4" "$work/long-b.mp4" >"$work/long.list"
  copy="" stretch="" ours=""
  for _ in $(seq "$repeat"); do
    copy="$(keep_best "$copy" "$(measure ffmpeg -nostdin -y -v error -f concat -safe 0 -i "$work/long.list" -c copy floor-copy.mp4)")"
    stretch="$(keep_best "$stretch" "$(measure ffmpeg -nostdin -y -v error -ss 116 -i long-a.mp4 -t 4 \
      -c:v libx264 -preset veryfast -crf 23 -c:a aac -b:a 160k -ar 48000 -ac 2 floor-stretch.mp4)")"
    ours="$(keep_best "$ours" "$(measure "$join" --video1 long-a.mp4 --video2 long-b.mp4 --transition fade \
      --tstart -1 --tend 1 --size 1280x720 --fps 30 -o splicora-long.mp4)")"
  done
  # The floor is only as honest as the stretch it encodes is long.
  if ! awk -v d="$(duration floor-stretch.mp4)" 'BEGIN { exit !(d >= 3.9) }'; then
    echo "the floor's stretch is $(duration floor-stretch.mp4) s long, not 4 s" >&2
    exit 1
  fi
  read -r cw ck _ <<<"$copy"
  read -r ew ek _ <<<"$stretch"
  read -r sw sk sc <<<"$ours"
  floor="$(awk -v a="$cw" -v b="$ew" 'BEGIN { printf "%.2f", a + b }')"
  fk=$((ck > ek ? ck : ek))
  wr="$(ratio "$sw" "$floor")"
  mr="$(ratio "$sk" "$fk")"
  {
    echo
    echo "| floor, 2 x 2 min 720p into .mp4 | stream copy s | 4 s encode s | floor s | splicora wall s (CPU s) | wall ratio (goal 1.5) | ffmpeg peak MB | splicora peak MB | memory ratio (goal 1) | pictures copied (goal 98 %) | sound copied (goal 95 %) | lengths s |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    printf '| fade at 2:00 | %s | %s | %s | %s (%s) | %s (%s) | %d | %d | %s (%s) | %s | %s | %.2f / %.2f |\n' \
      "$cw" "$ew" "$floor" "$sw" "$sc" "$wr" "$(verdict "$wr" 1.5)" "$((fk / 1024))" "$((sk / 1024))" "$mr" \
      "$(verdict "$mr" 1)" "$(copied_share v splicora-long.mp4 long-a.mp4 long-b.mp4)" \
      "$(copied_share a splicora-long.mp4 long-a.mp4 long-b.mp4)" "$(duration floor-copy.mp4)" \
      "$(duration splicora-long.mp4)"
  } | tee -a "$results"
fi

# HEVC: a pair of clips from the x265 defaults (open GOPs, a keyframe every
# 250 pictures or at a scene cut) for each size, joined into .mp4 at that
# size and 25 fps against the ffmpeg program's full libx265 re-encode (its
# defaults) of the same composition. A clip is copied from its first
# keyframe after the window, so the clips are long beside the 10 s GOP.
if wanted hevc; then
  hevc_seconds="${SPLICORA_BENCH_HEVC_SECONDS:-120}"
  make_hevc_input() {  # name, video source, tone
    [ -s "$1" ] && return
    ffmpeg -nostdin -y -v error -f lavfi -i "$2" -f lavfi -i "sine=f=$3:r=48000:d=$hevc_seconds" \
      -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p -c:a aac -b:a 160k -ac 2 -shortest "part-$1"
    mv "part-$1" "$1"
  }
  offset="$(awk -v s="$hevc_seconds" 'BEGIN { print s - 1 }')"
  {
    echo
    echo "| HEVC pair into .mp4, ${hevc_seconds} s each | ffmpeg wall s | splicora wall s | wall ratio (goal 0.05) | ffmpeg peak MB | splicora peak MB | copied (goal 90 %) | codec | path lines |"
    echo "|---|---|---|---|---|---|---|---|---|"
  } | tee -a "$results"
  for size in ${SPLICORA_BENCH_HEVC_SIZES:-640x360 1920x1080}; do
    first="hevc-$size-a-$hevc_seconds.mp4" second="hevc-$size-b-$hevc_seconds.mp4"
    make_hevc_input "$first" "testsrc2=s=$size:r=25:d=$hevc_seconds" 440
    make_hevc_input "$second" "testsrc=s=$size:r=25:d=$hevc_seconds" 660
    graph="[0:v]tpad=stop_mode=clone:stop_duration=1[a];[1:v]tpad=start_mode=clone:start_duration=1[b];\
[a][b]xfade=transition=fade:duration=2:offset=$offset,format=yuv420p[v];\
[0:a]apad=pad_dur=1[x];[1:a]adelay=1000:all=1[y];[x][y]acrossfade=d=2:c1=qsin:c2=qsin[s]"
    theirs="" ours=""
    for _ in $(seq "$repeat"); do
      theirs="$(keep_best "$theirs" "$(measure ffmpeg -nostdin -y -v error -i "$first" -i "$second" \
        -filter_complex "$graph" -map "[v]" -map "[s]" -c:v libx265 -x265-params log-level=error \
        -c:a aac -b:a 160k -ar 48000 -ac 2 "ffmpeg-hevc-$size.mp4")")"
      ours="$(keep_best "$ours" "$(measure "$join" --video1 "$first" --video2 "$second" --transition fade \
        --tstart -1 --tend 1 --size "$size" --fps 25 -o "splicora-hevc-$size.mp4")")"
    done
    read -r fw fk _ <<<"$theirs"
    read -r sw sk _ <<<"$ours"
    wr="$(ratio "$sw" "$fw")"
    copied="$({ packet_hashes "$first"; packet_hashes "$second"; } | sort -u >"$work/source.hashes"
      packet_hashes "splicora-hevc-$size.mp4" | awk -v list="$work/source.hashes" '
        BEGIN { while ((getline h < list) > 0) known[h] = 1 }
        { n++; if ($0 in known) c++ } END { printf "%d of %d (%.0f %%)", c, n, 100 * c / n }')"
    codec="$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,codec_tag_string -of csv=p=0 \
      "splicora-hevc-$size.mp4" | tr ',' ' ')"
    # The path lines, from one more (unmeasured) run.
    lines="$("$join" --video1 "$first" --video2 "$second" --transition fade --tstart -1 --tend 1 \
      --size "$size" --fps 25 -o "splicora-hevc-lines.mp4" 2>/dev/null | grep -E 'copied|re-encoded' | tr '\n' ' ' || true)"
    printf '| %s | %s | %s | %s (%s) | %d | %d | %s | %s | %s |\n' \
      "$size" "$fw" "$sw" "$wr" "$(verdict "$wr" 0.05)" "$((fk / 1024))" "$((sk / 1024))" "$copied" "$codec" "$lines" |
      tee -a "$results"
  done
fi

# Probe, whole process (start-up included), many times over; prints
# "wall_ms cpu_ms" per process, the best of the repeats.
probe_loop() {
  local best="" line
  for _ in $(seq "$repeat"); do
    line="$(/usr/bin/time -f "%e %U %S" bash -c 'for _ in $(seq '"$probes"'); do "$@" >/dev/null; done' probe "$@" 2>&1 >/dev/null |
      awk -v n="$probes" '{ printf "%.1f %.1f", $1 * 1000 / n, ($2 + $3) * 1000 / n }')"
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then best="$line"; fi
  done
  echo "$best"
}
if wanted probe; then
read -r fp fpc < <(probe_loop ffprobe -v error -show_entries format=duration:stream=width,height,r_frame_rate c1080.mp4)
read -r sp spc < <(probe_loop "$join" --probe c1080.mp4)
pr="$(ratio "$sp" "$fp")"
read -r _ frames _ secs _ fps _ realtime < <("$preview" a720.mp4 b720.mp4 1280x720 30 -1 1)
# Paced play of 6 s of a720 and b720 from 14 s (far from its key picture),
# a fade from 5 s to 7 s, a seek from 2 s to 3.5 s.
read -r _ shown _ largest _ largestAt _ atFade _ afterSeek _ seekMs _ stalls _ limit < \
  <("$gaps" a720.mp4 b720.mp4 1280x720 30 6 2 3.5 14)
{
  echo
  echo "| measure | reference | splicora | ratio (goal) |"
  echo "|---|---|---|---|"
  echo "| probe of c1080.mp4, wall ms per process (mean of $probes) | ffprobe $fp (CPU $fpc) | $sp (CPU $spc) | $pr (0.5, $(verdict "$pr" 0.5)) |"
  echo "| preview rendering, 1280x720 unpaced, frames/s | real time 30 | $fps ($frames frames in $secs s) | ${realtime} x real time (3, $(awk -v r="$realtime" 'BEGIN { print (r >= 3 ? "met" : "missed") }')) |"
  echo "| preview at 1280x720 30 fps, largest gap at the fade's start, ms | two intervals $limit | $atFade | $(awk -v a="$atFade" -v l="$limit" 'BEGIN { print (a <= l ? "met" : "missed") }') |"
  echo "| the same run: largest gap anywhere (at s), after the seek, seek to picture, ms; gaps over $limit | | $largest (at $largestAt), $afterSeek, $seekMs; $stalls of $shown | |"
} | tee -a "$results"
# The position slider: a paused preview of s720a + s720b (1280x720, 2 s
# groups), ten seeks between key pictures, then a drag of 3 s.
read -r _ seekMedian _ seekMax _ dragRate _ dragFinal _ seekCpu < <("$seek" s720a.mp4 s720b.mp4 1280x720 30)
{
  echo "| slider at 1280x720, 2 s groups: seek to picture, ms, median / largest of 10 (CPU per seek) | | $seekMedian / $seekMax ($seekCpu) | goal 150 ($(awk -v a="$seekMax" 'BEGIN { print (a <= 150 ? "met" : "missed") }')) |"
  echo "| the same: pictures a second while dragging (a seek every 16 ms); last place to picture, ms | | $dragRate; $dragFinal | goal 8 ($(awk -v a="$dragRate" 'BEGIN { print (a >= 8 ? "met" : "missed") }')) |"
} | tee -a "$results"
fi
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)." | tee -a "$results"
