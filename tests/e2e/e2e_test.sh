#!/usr/bin/env bash
# End-to-end test of the shipped program: the real binary with its real host names, pointed at
# the loopback service double inside private mount and network namespaces, driven with xdotool
# as a person would, and checked by the double's request log, X screenshots and files.
#
#   e2e_test.sh TRELVANO_BINARY SERVICE_DOUBLE_BINARY [ARTIFACT_DIR]
#
# Exit 0: passed; 77: cannot run here (not root, or no namespaces) - counted as skipped.
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  trelvano=$(readlink -f "$1")
  double=$(readlink -f "$2")
  artifacts=$(readlink -m "${3:-$(pwd)/e2e-artifacts}")
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the end-to-end test needs root for its private namespaces"
    exit 77
  fi
  if ! unshare --mount --net true 2>/dev/null; then
    echo "SKIP: private mount and network namespaces are not available here"
    exit 77
  fi
  for tool in Xvfb xdotool import ip dbus-daemon playerctl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
  done
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  exec unshare --mount --net --fork bash "$0" --inside "$trelvano" "$double" "$artifacts"
fi

trelvano=$2
double=$3
artifacts=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/trelvano-e2e.XXXXXX)
log=$work/requests.log
failures=0
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 1
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  cp -f "$log" "$artifacts/requests.log" 2>/dev/null || true
  cp -f "$work/trelvano.out" "$artifacts/trelvano.out" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '%s\n' "$*"; }
# Every xdotool call is bounded: its --sync waits would otherwise wait for ever.
xdo() { timeout 10 xdotool "$@"; }
fail() { say "FAIL: $*"; failures=$((failures + 1)); }
pass() { say "ok: $*"; }

# Waits up to $1 seconds for command "${@:2}" to succeed.
wait_for() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

count_requests() { grep -c -- "^GET $1" "$log" 2>/dev/null || true; }
has_request() { grep -q -- "^GET $1" "$log" 2>/dev/null; }
at_least() { [ "$(count_requests "$1")" -ge "$2" ]; }

# --- the private network: loopback only, with the service's names mapped onto it -------------
mount --make-rprivate /
ip link set lo up
ip addr add 127.0.0.2/8 dev lo
hosts_names="creator.douyin.com www.iesdouyin.com v.douyin.com www.douyin.com p3.douyinpic.com"
printf '127.0.0.1 localhost %s\n::1 localhost ip6-localhost\n' "$hosts_names" > "$work/hosts"
mount --bind "$work/hosts" /etc/hosts

# --- the service double on port 443, trusted through the system's CA bundle -----------------
"$double" --port 443 --address 127.0.0.1 --dns "${hosts_names// /,}" \
  --host-name www.iesdouyin.com --ca-out "$work/ca.pem" --log "$log" \
  --media-dir "$work/media" > "$work/double.out" 2>&1 &
pids+=($!)
wait_for 60 grep -q '^ready' "$work/double.out" || { cat "$work/double.out"; exit 1; }
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" > "$work/ca-bundle.crt"
mount --bind "$work/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

# --- a stand-in default handler that records what it is asked to open -----------------------
mkdir -p "$work/bin"
cat > "$work/bin/xdg-open" <<STUB
#!/bin/sh
printf '%s\n' "\$*" >> "$work/opened.txt"
STUB
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

# --- the display -----------------------------------------------------------------------------
# Xvfb picks a free display itself: X sockets live in /tmp, which this namespace shares.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$work/display" || { fail "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

shot() { import -window root "$artifacts/$1.png" 2>/dev/null || true; }

# --- a session bus of its own, for the desktop's media controls --------------------------------
dbus-daemon --session --nofork --print-address=3 3> "$work/bus" > "$work/bus.log" 2>&1 &
pids+=($!)
wait_for 20 test -s "$work/bus" || { fail "the session bus did not start"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus")"
media_controls() { timeout 10 playerctl --player=trelvano "$@" 2>/dev/null; }

# --- the program ---------------------------------------------------------------------------------
mkdir -p "$work/home"
cd "$work/home"
# System libraries of the media stack keep allocations to the end; leaks are checked elsewhere.
# The settings it remembers go to the private home.
# The lock of the running copy goes to a folder of the test's, never to the login's.
unset XDG_CONFIG_HOME
mkdir -m 700 -p "$work/runtime"
export HOME="$work/home" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
"$trelvano" > "$work/trelvano.out" 2>&1 &
app=$!
pids+=("$app")
window=""
find_window() {
  # Top-level windows only: the player's picture is a native window that carries the title too.
  window=$(xdo search --onlyvisible --maxdepth 1 --name '^TrelvanoV2\.5  双击视频即可播放$' 2>/dev/null | head -n1)
  [ -n "$window" ]
}
wait_for 60 find_window || { cat "$work/trelvano.out"; fail "the window did not appear"; exit 1; }
pass "the window appeared"

# Window-relative coordinates of the layout; the window sits at 50, 50 with no frame.
read -r win_x win_y < <(xdo getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
click_at() { xdo mousemove --sync $((win_x + $1)) $((win_y + $2)) click 1; }
double_click_at() { xdo mousemove --sync $((win_x + $1)) $((win_y + $2)) click --repeat 2 --delay 60 1; }
tab_x=(36 108 182 254 324 402 474)  # centres of the seven tab captions
tab_y=13
row_y() { echo $((58 + 15 * $1)); }  # centre of list row $1
show_tab() { click_at "${tab_x[$1]}" "$tab_y"; sleep 0.3; }
# Dismisses the modal message box the program shows (it takes the keyboard focus).
# A top-level window titled with the program's name alone (the player's picture is a child
# window of the same name, and the main window's title goes on after it).
message_box() {
  local top
  top=$(xwininfo -root -children 2>/dev/null | awk '/"TrelvanoV2\.5":/ {print $1}')
  for candidate in $(xdo search --onlyvisible --name '^TrelvanoV2\.5$' 2>/dev/null); do
    for id in $top; do
      [ $((id)) -eq $((candidate)) ] && { echo "$candidate"; return; }
    done
  done
}
dismiss_message() {
  local box=""
  wait_for 10 test -n "$(message_box)" || { fail "no message box to dismiss"; return; }
  box=$(message_box)
  xdo windowfocus --sync "$box" key --clearmodifiers Return
  wait_for 5 test -z "$(message_box)" || fail "the message box did not close"
}
type_into_share_box() {
  click_at 239 68
  xdo key --clearmodifiers ctrl+a BackSpace
  local first=1
  for line in "$@"; do
    [ $first -eq 1 ] || xdo key Return
    xdo type --delay 5 "$line"
    first=0
  done
}

# 1. The four lists fill at start.
billboard="/aweme/v1/creator/data/billboard/?billboard_type="
if wait_for 60 at_least "${billboard}5" 1; then
  order=$(grep -o "^GET ${billboard}[0-9]*" "$log" | sed 's/.*=//' | tr '\n' ' ')
  [ "$order" = "1 9 4 5 " ] && pass "billboards requested in order: $order" || fail "billboard order: $order"
else
  fail "the four billboards were not requested"
fi
sleep 2
shot 1-start

# 2. A double-clicked video row plays, and the next row follows after its wait.
first_video=7204000000000000000
second_video=7204000000000000001
double_click_at 150 "$(row_y 0)"
if wait_for 15 has_request "/web/api/v2/aweme/iteminfo/?item_ids=$first_video"; then
  pass "the double-clicked video row was resolved"
else
  fail "no item-info request for the first video row"
fi
wait_for 20 has_request "/media/video.mp4?id=$first_video" && pass "the player fetched the video" ||
  fail "the player did not fetch the video"
sleep 1.5
shot 2-video-playing
# The desktop's media controls see it: the first row, or the next once its 3.3 s are over. Between
# the end of a row's 2 s clip and the next row the player stands stopped, so they are asked again
# until it plays (a single answer could fall into that pause), and the title asked then.
title=""
playing_title() {
  [ "$(media_controls status)" = Playing ] || return 1
  title=$(media_controls metadata title)
}
wait_for 10 playing_title && pass "the media controls say Playing" ||
  fail "the media controls say: $(media_controls status)"
case "$title" in
  "夏天的第一场雨 #1"|"城市夜景延时摄影 #2") pass "the media controls show the title $title" ;;
  *) fail "the media controls show the title: $title" ;;
esac
# Its length is 3000 ms: the next row comes 3.3 s after the first.
wait_for 15 has_request "/web/api/v2/aweme/iteminfo/?item_ids=$second_video" &&
  pass "the next row followed after its wait" || fail "the next row did not follow"

# 3. A song row plays (its run nests inside the video run's wait).
show_tab 3
double_click_at 100 "$(row_y 0)"
wait_for 15 has_request "/web/api/v2/music/info/?music_id=6900000000000000000" &&
  pass "the double-clicked song row was resolved" || fail "no music-info request"
wait_for 20 has_request "/media/song.mp3?id=6900000000000000000" && pass "the player fetched the song" ||
  fail "the player did not fetch the song"
sleep 1
shot 3-song-playing

# 4. "去下载" hands the URL in its edit box to the default handler.
click_at 464 632
song_url="https://www.iesdouyin.com/media/song.mp3?id=6900000000000000000"
if wait_for 10 grep -qxF "$song_url" "$work/opened.txt"; then
  pass "去下载 opened $song_url"
else
  fail "去下载 opened: $(cat "$work/opened.txt" 2>/dev/null)"
fi

# 5. A share link is played at once.
show_tab 5
type_into_share_box "https://v.douyin.com/AbCd123/"
click_at 368 156
if wait_for 15 has_request "/web/api/v2/aweme/iteminfo/?item_ids=7300000000000000001"; then
  grep -q "^GET /AbCd123/" "$log" && pass "the share link was resolved through its redirect" ||
    fail "the short link itself was not requested"
else
  fail "the share link's item was not requested"
fi
wait_for 20 has_request "/media/video.mp4?mirror=1" && pass "the player fetched the shared video" ||
  fail "the player did not fetch the shared video"

# 6. Two share links are batch-added to the custom list.
type_into_share_box "https://v.douyin.com/AbCd123/" "https://v.douyin.com/XyZ7890/"
click_at 135 156
wait_for 15 has_request "/web/api/v2/aweme/iteminfo/?item_ids=7300000000000000002" &&
  pass "both batch links were resolved" || fail "the second batch link was not resolved"
sleep 1
shot 4-batch-added
dismiss_message

# 7. A user's 47 works are listed over three pages and exported.
show_tab 5
type_into_share_box "https://www.douyin.com/user/MS4wLjABAAAA_user47?from=share"
click_at 255 156
posts="/web/api/v2/aweme/post/?sec_uid=MS4wLjABAAAA_user47&count=21&max_cursor="
if wait_for 20 at_least "$posts" 3; then
  expected="${posts}&aid=1128&_signature=&dytk= ${posts}1700000000000&aid=1128&_signature=&dytk= ${posts}1699913600000&aid=1128&_signature=&dytk= "
  actual=$(grep -o "^GET ${posts}.*" "$log" | sed 's/^GET //' | tr '\n' ' ')
  [ "$actual" = "$expected" ] && pass "the works were listed over three pages" || fail "page requests: $actual"
else
  fail "the three pages of works were not requested"
fi
sleep 1
shot 5-user-works
dismiss_message
click_at 440 597
export_file="$work/home/小鱼的日常.txt"
if wait_for 10 test -s "$export_file"; then
  header=$(printf '序列号---标题---网址---评论数---点赞量---转发量---时长\r\n' | iconv -f UTF-8 -t GBK | xxd -p | tr -d '\n')
  first=$(printf '1---夏天的第一场雨 #1---https://www.douyin.com/video/7100000000000000000---10---1000---0---15000\r\n' |
    iconv -f UTF-8 -t GBK | xxd -p | tr -d '\n')
  last=$(printf '47---老街里的小吃 #47---https://www.douyin.com/video/7100000000000000046---56---1138---1---19600\r\n' |
    iconv -f UTF-8 -t GBK | xxd -p | tr -d '\n')
  bytes=$(xxd -p "$export_file" | tr -d '\n')
  lines=$(grep -c $'\r$' "$export_file")
  if [ "${bytes:0:${#header}}" = "$header" ] && [ "$lines" -eq 48 ] &&
     [[ "$bytes" == *"$header$first"* ]] && [ "${bytes: -${#last}}" = "$last" ]; then
    pass "the export holds the header and 47 GBK lines with CR LF"
  else
    fail "the export's bytes are not as expected ($lines lines)"
  fi
else
  fail "no export file was written"
fi
dismiss_message

# 8. Refresh empties the lists and fills them again.
show_tab 0
double_click_at 496 597
wait_for 30 at_least "${billboard}5" 2 && pass "Refresh requested the four billboards again" ||
  fail "Refresh did not reload"
sleep 2
shot 6-refreshed

# 9. Closing the window ends the program with exit code 0 (playback runs are still waiting).
# The toolkit may have replaced the window's native counterpart since the start (the player's
# picture came into being meanwhile), so it is looked up again.
find_window || fail "the window is gone before the close"
/usr/bin/python3 "$here/close_window.py" "$window"
code=124
for _ in $(seq 1 50); do
  if ! kill -0 "$app" 2>/dev/null; then
    wait "$app" && code=0 || code=$?
    break
  fi
  sleep 0.1
done
if [ "$code" -eq 0 ]; then
  pass "closing the window ended the program with exit code 0"
else
  fail "the program did not end with 0 after the close (code $code)"
  kill -9 "$app" 2>/dev/null || true
fi

# 10. What it remembers between runs went to the desktop's configuration folder.
settings="$work/home/.config/trelvano/trelvano.conf"
grep -q '^mode=0$' "$settings" 2>/dev/null && pass "the settings were written to $settings" ||
  fail "no settings were written to $settings"

say "end-to-end: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
