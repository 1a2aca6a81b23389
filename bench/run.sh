#!/usr/bin/env bash
# Benchmarks of the release build in $1 (made by `./vellisk.sh bench`): lays out a temporary
# application folder, starts Vellisk headless and beside it on loopback nginx (the same songs as
# files), Icecast fed by ezstream (the same songs as a stream) and bare epoll writers, runs
# bench/loadgen against them and prints tables with the ratios. Measures and prints; asserts nothing.
#   VELLISK_BENCH_QUICK=1   smaller and shorter runs (for trying the script, not for figures)
#   VELLISK_BENCH_ONLY=a,b  only these sections: throughput carry storm atonce churn chain tick folder
#   VELLISK_BENCH_CARRY="1000 3000"  carried listener counts (default 1000 3000 10000)
#   VELLISK_BENCH_CHURN=N   connections in the churn (default 1000000), VELLISK_BENCH_CHURN_SECONDS=S
#                           its time limit (default 300)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
loadgen_bin=$build/bench/loadgen
tickcost=$build/bench/tick_cost
bare_bin=$build/bench/bare_writer
exe=$build/Vellisk/Vellisk
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
[ -x "$loadgen_bin" ] || { echo "no loadgen at $loadgen_bin" >&2; exit 1; }

quick=${VELLISK_BENCH_QUICK:-0}
only=${VELLISK_BENCH_ONLY:-throughput,carry,storm,atonce,churn,chain,tick,folder}
want() { [[ ",$only," == *",$1,"* ]]; }
fast_secs=4 fast_rounds=5 carry_window=10 atonce_wait=10 carry_sizes=${VELLISK_BENCH_CARRY:-"1000 3000 10000"} atonce_n=10000 burst_n=1000 small_read=4096
churn_count=${VELLISK_BENCH_CHURN:-1000000} churn_every=100000 churn_limit=${VELLISK_BENCH_CHURN_SECONDS:-300} peer_limit=60
peer_churn=100000 ice_churn=5000 chain_n=200 tick_churn=10000
if [ "$quick" = 1 ]; then
  fast_secs=2 fast_rounds=2 carry_window=6 atonce_wait=4 carry_sizes="200 500" atonce_n=500 burst_n=300
  churn_count=${VELLISK_BENCH_CHURN:-20000} churn_every=5000 peer_churn=5000 ice_churn=1000 chain_n=50
  tick_churn=2000
fi
max_n=${carry_sizes##* }
[ "$atonce_n" -gt "$max_n" ] && max_n=$atonce_n
# Carried listeners arrive at this many a second (Icecast listens with a backlog of 5: a crowd at
# once measures its SYN retries); the crowd at once is measured on its own.
ramp=100
rate=24000

# A Vellisk listener costs a socket (the songs' descriptors are shared); nginx opens the file for each
# request, so for it 10,000 listeners need a limit above 20,000. Root may raise the hard limit;
# otherwise the soft one goes up to it.
want_fds=$((2 * max_n + 2000))
if [ "$(id -u)" = 0 ] && [ "$(ulimit -Hn)" != unlimited ] && [ "$(ulimit -Hn)" -lt "$want_fds" ]; then
  ulimit -Hn "$want_fds" 2>/dev/null || true # a container may refuse even root
fi
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
fd_limit=$(ulimit -n)

# Each server on a core of its own and the load generator on four others, so runs compare (one
# thread each: Vellisk's loop and nginx's one worker; Icecast's threads share a core with ezstream).
# Without taskset or with few cores, no pinning.
pin_server="" pin_peer="" pin_load="" pin_ice="" server_cores="" load_cores=""
if command -v taskset >/dev/null && [ "$(nproc)" -ge 8 ]; then
  server_cores="1 2 5" load_cores="3 4 6 7"
  pin_server="taskset -c 1" pin_peer="taskset -c 2" pin_ice="taskset -c 5" pin_load="taskset -c 3,4,6,7"
elif command -v taskset >/dev/null && [ "$(nproc)" -ge 6 ]; then
  server_cores="1 2 5" load_cores="3 4"
  pin_server="taskset -c 1" pin_peer="taskset -c 2" pin_ice="taskset -c 5" pin_load="taskset -c 3,4"
fi

# The listeners' receive buffers are on this machine too. With 10,000 of them both ends' buffers
# pass the kernel's TCP memory pressure limit, which the server's side alone (listeners on their own
# machines) would not: the kernel then drops at the listeners and retries, for every server alike.
# For the run the limits are doubled, where root may, and set back at the end.
tcp_mem_file=/proc/sys/net/ipv4/tcp_mem tcp_mem_was="" tcp_mem_note="left as they are (not writable here)"
if [ -w "$tcp_mem_file" ] && read -r m1 m2 m3 <"$tcp_mem_file" &&
  echo "$((2 * m1)) $((2 * m2)) $((2 * m3))" >"$tcp_mem_file" 2>/dev/null; then
  tcp_mem_was="$m1 $m2 $m3"
  pg=$(getconf PAGESIZE)
  tcp_mem_note="doubled for the run: pressure from $((2 * m2 * pg >> 20)) MB (the system's $((m2 * pg >> 20)) MB)"
fi

tmp=$(mktemp -d /tmp/vellisk-bench.XXXXXX)
vpid="" npid="" ipid="" epid="" bpid="" fpid="" rpid=""
cleanup() {
  local p
  for p in "$fpid" "$rpid" "$epid" "$ipid" "$bpid" "$vpid" "$npid"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  [ -n "$tcp_mem_was" ] && echo "$tcp_mem_was" >"$tcp_mem_file"
  rm -rf "$tmp"
}
trap cleanup EXIT
stop() { # pid variable name: ends that process and forgets it
  local p=${!1}
  [ -n "$p" ] && kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true
  printf -v "$1" '%s' ""
}

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 20000))
    ss -Htln "sport = :$p" | grep -q . || { echo "$p"; return; }
  done
}
wait_listening() { # port
  for _ in $(seq 200); do
    ss -Htln "sport = :$1" | grep -q . && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}
# pid[,pid...]: time on a CPU (user + system) of all their threads together, in seconds: the
# nanoseconds of /proc/PID/task/*/schedstat (/proc/PID/stat counts in ticks of 10 ms, too coarse
# for a server that carries a thousand listeners with a few ms a second).
cpu_seconds() {
  local p files=()
  for p in ${1//,/ }; do files+=(/proc/"$p"/task/*/schedstat); done
  awk '{ t += $1 } END { printf "%.4f", t / 1e9 }' "${files[@]}"
}
status_kb() { # pid[,pid...] key: summed
  local p t=0 v
  for p in ${1//,/ }; do
    v=$(awk -v k="$2:" '$1 == k { print $2 }' "/proc/$p/status")
    t=$((t + ${v:-0}))
  done
  echo "$t"
}
fds() { find "/proc/${1%%,*}/fd" -mindepth 1 2>/dev/null | wc -l; } # every open descriptor
# Server-side sockets of a port still held by the server (a listener that left sits in CLOSE-WAIT
# until the server closes it).
held_sockets() { ss -Htn state established state close-wait "( sport = :$1 )" | wc -l; }
# Kernel memory of the server's sockets on a port, kB: receive queue + send queue + forward
# allocation (ss -m: r + w + f), summed over every established socket.
sock_mem_kb() {
  ss -Htmn state established "( sport = :$1 )" | grep -o 'skmem:([^)]*)' |
    awk -F'[(),]' '{ for (i = 2; i <= NF; ++i) { k = $i; sub(/[0-9]+$/, "", k); v = substr($i, length(k) + 1);
      if (k == "r" || k == "w" || k == "f") t += v } } END { printf "%.0f", t / 1024 }'
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
ratio() { # a b: a/b, or - when either is missing or b is 0
  case "$1$2" in *-*|"") echo - ;; *) awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }' ;; esac
}
field() { # line key
  tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'
}
# How busy the pinned cores were over one second (from /proc/stat), so a reader knows whether the
# figures after it were taken on idle cores.
cores_busy() {
  [ -n "$server_cores$load_cores" ] || { echo "(no pinning)"; return; }
  local a b c out="" busy noisy=0
  a=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  b=$(grep '^cpu[0-9]' /proc/stat)
  for c in $server_cores $load_cores; do
    busy=$(paste <(grep "^cpu$c " <<<"$a") <(grep "^cpu$c " <<<"$b") | awk '{ n = (NF - 2) / 2;
      for (i = 2; i <= n + 1; ++i) { d = $(i + n + 1) - $i; all += d; if (i == 5 || i == 6) idle += d }
      printf "%.0f", 100 * (all - idle) / (all + 1e-9) }')
    out+="$c:$busy% "
    [ "$busy" -ge 10 ] && noisy=1
  done
  echo "$out$([ "$noisy" = 1 ] && echo "NOT idle: figures below are noisy" || echo idle)"
}
section() { # title
  echo
  echo "=== $1   [cores busy in the second before (server 1 2 5, load ${load_cores// /,}): $(cores_busy)]"
}

# The application folder: executable, pictures, preferences, three songs of 192 kbps MP3.
app=$tmp/app
mkdir -p "$app/Songs" "$tmp/nginx"
cp "$exe" "$app/Vellisk"
cp -r "$build/Vellisk/Resources" "$app/Resources"
vport=$(free_port)
max_users=$((max_n + 2000))
printf '\r%s\r%s\r%s\r' "Bench" "$vport" "$max_users" >"$app/Vellisk Preferences"
for i in 1 2 3; do
  secs=$((40 + 30 * i))
  if command -v sox >/dev/null && command -v lame >/dev/null; then
    sox -q -n -r 44100 -c 2 -b 16 -t wav - synth "$secs" sine $((220 * i)) vol 0.5 2>/dev/null |
      lame --quiet --cbr -b 192 - "$app/Songs/song$i.mp3"
  else
    head -c $((secs * 24000)) /dev/urandom >"$app/Songs/song$i.mp3"
  fi
done
song_bytes=$(cat "$app"/Songs/*.mp3 | wc -c)

start_vellisk() {
  QT_QPA_PLATFORM=offscreen $pin_server "$app/Vellisk" >>"$tmp/vellisk.log" 2>&1 &
  vpid=$!
  wait_listening "$vport"
}
start_vellisk

nport=$(free_port)
cat >"$tmp/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
worker_rlimit_nofile $((max_n * 2 + 2000));
error_log $tmp/nginx/error.log warn;
pid $tmp/nginx/nginx.pid;
events { worker_connections $((max_n + 2000)); use epoll; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000000;
  keepalive_timeout 120s;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  types { audio/mpeg mp3; }
  server { listen 127.0.0.1:$nport backlog=4096; root $app/Songs; }
}
EOF
$pin_peer nginx -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/error.log" &
npid=$!
wait_listening "$nport"
paths=/song1.mp3,/song2.mp3,/song3.mp3

# Icecast 2.4 on its own port, fed by ezstream with the same three songs in turn (as they are, paced
# at their bitrate). Icecast will not run as root: then it drops to its own user.
iport=$(free_port)
icecast_xml() { # dir port clients loglevel [extra xml]
  mkdir -p "$1/log"
  local owner=""
  if [ "$(id -u)" = 0 ] && id icecast2 >/dev/null 2>&1; then
    owner="<security><changeowner><user>icecast2</user><group>$(id -gn icecast2)</group></changeowner></security>"
    chmod 755 "$tmp"
    chown -R icecast2 "$1"
  fi
  cat >"$1/icecast.xml" <<EOF
<icecast>
  <limits><clients>$3</clients><sources>4</sources>
    <queue-size>524288</queue-size><burst-size>65536</burst-size></limits>
  <authentication><source-password>bench</source-password><admin-user>admin</admin-user>
    <admin-password>bench</admin-password><relay-password>bench</relay-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$2</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths><basedir>$1</basedir><logdir>$1/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><errorlog>error.log</errorlog><loglevel>$4</loglevel></logging>
  $owner
  ${5:-}
</icecast>
EOF
}
icecast_xml "$tmp/icecast" "$iport" $((max_n + 2000)) 1
ls "$app"/Songs/*.mp3 >"$tmp/playlist.m3u"
cat >"$tmp/ezstream.xml" <<EOF
<ezstream>
  <servers><server><hostname>127.0.0.1</hostname><port>$iport</port><password>bench</password></server></servers>
  <streams><stream><mountpoint>/stream.mp3</mountpoint><format>MP3</format></stream></streams>
  <intakes><intake><filename>$tmp/playlist.m3u</filename></intake></intakes>
</ezstream>
EOF
chmod 600 "$tmp/ezstream.xml"
wait_mount() { # port mount: true once Icecast lists it
  for _ in $(seq 100); do
    curl -s -m 1 "http://127.0.0.1:$1/status-json.xsl" 2>/dev/null | grep -q "$2" && return 0
    sleep 0.1
  done
  return 1
}
have_icecast=0
if command -v icecast2 >/dev/null && command -v ezstream >/dev/null; then
  $pin_ice icecast2 -c "$tmp/icecast/icecast.xml" >"$tmp/icecast.out" 2>&1 &
  ipid=$!
  if wait_listening "$iport"; then
    $pin_ice ezstream -c "$tmp/ezstream.xml" >"$tmp/ezstream.out" 2>&1 &
    epid=$!
    wait_mount "$iport" stream.mp3 && have_icecast=1
  fi
fi
[ "$have_icecast" = 1 ] || echo "(Icecast with ezstream did not start: its columns stay empty)" >&2

loadgen() { $pin_load "$loadgen_bin" "$@"; }
settle() { sleep 1; } # let the server drop the listeners of the run before

echo "Vellisk benchmark  $(date -u '+%Y-%m-%d %H:%M UTC')  $(nproc) cores  $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)   descriptor limit: $fd_limit   Max Users: $max_users"
echo "songs: 3 files of 192 kbps (24,000 B/s), $song_bytes bytes; nginx 1 worker, sendfile on, keep-alive,"
echo "  the same files in turn; Icecast $(icecast2 -v 2>/dev/null | awk '{ print $2 }') fed by ezstream."
echo "Pinned: Vellisk core 1, nginx core 2, Icecast with ezstream core 5, the load generator ${load_cores// /,}."
echo "CPU of a server: user + system time of all its processes and threads, from /proc/PID/task/*/schedstat"
echo "  (Icecast: icecast2 with ezstream), read before and after the window measured."
echo "Not shown: the Currently Playing tab. The headless program cannot be clicked and nothing from outside"
echo "  selects the tab, so the figures here are with the connection log shown; bench/tick_cost measures"
echo "  the tick inside the program with the tab shown."
echo "Kernel TCP memory limits (tcp_mem, both ends' buffers on this one machine) $tcp_mem_note."

# --- throughput -----------------------------------------------------------------------------
# Full-speed loopback figures move with whatever else the machine's host runs, by 30 % from one
# minute to the next. So the servers take turns in short rounds (Vellisk, nginx, the bare writers for
# each number of listeners) and the table gives the medians over the rounds; a ratio is the median
# of the rounds' own ratios, each taken from runs seconds apart.
if want throughput; then
  section "throughput: listeners reading as fast as they can, $fast_rounds rounds of ${fast_secs} s each"
  echo "MB/s: bytes all listeners read / time. CPU s/GB: the server's CPU seconds over the run / GB sent."
  echo "Each round runs Vellisk, nginx and the bare writers one after another for 1, 16 and 256 listeners,"
  echo "  each server on core ${server_cores%% *}; figures are medians over the rounds, x columns the median of"
  echo "  each round's ratio."
  echo "loadgen s/GB: the load generator's own CPU per GB (1 MiB reads, edge-triggered epoll, bodies never"
  echo "  looked at). At full speed a loopback sender also pays for much of the receiving side, so its cost"
  echo "  per GB depends on the pace: compare the carrying rows (equal paced work) for the servers' real cost."
  fast_run() { # pid port n [loadgen options...]: "MB/s CPU-s/GB loadgen-s/GB failed"
    local pid=$1 port=$2 n=$3 c0 c1 out
    shift 3
    c0=$(cpu_seconds "$pid")
    out=$(loadgen --port "$port" --mode fast --listeners "$n" --seconds "$fast_secs" \
      --threads $((n >= 16 ? 4 : 1)) "$@")
    c1=$(cpu_seconds "$pid")
    echo "$(field "$out" mb_per_s) $(calc %.3f "($c1 - $c0) / ($(field "$out" bytes) / 1e9 + 1e-12)")" \
      "$(field "$out" loadgen_s_per_gb) $(field "$out" failed)"
  }
  bare_run() { # chunk n: the bare writer's "MB/s CPU-s/GB"
    local bport r
    bport=$(free_port)
    $pin_server "$bare_bin" --port "$bport" --chunk "$1" &
    bpid=$!
    wait_listening "$bport"
    r=$(fast_run "$bpid" "$bport" "$2")
    stop bpid
    echo "${r% * *}"
  }
  med() { # format "values": their median
    tr ' ' '\n' <<<"$2" | grep -v '^$' | sort -g | awk -v f="$1\n" '{ v[NR] = $1 } END { if (NR == 0) print "-";
      else printf f, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
  }
  declare -A vm vg nm ng lv ln mx cx bm bg br
  failed=0
  # Here every server runs on Vellisk's core, one at a time: how near a core is to the load
  # generator's (their shared caches) moves a full-speed loopback stream by half.
  [ -n "$pin_server" ] && taskset -pc "${server_cores%% *}" "$npid" >/dev/null
  for ((round = 1; round <= fast_rounds; ++round)); do
    for n in 1 16 256; do
      read -r m g l f < <(fast_run "$vpid" "$vport" "$n")
      settle
      read -r m2 g2 l2 _ < <(fast_run "$npid" "$nport" "$n" --paths "$paths")
      settle
      vm[$n]+=" $m" vg[$n]+=" $g" lv[$n]+=" $l" nm[$n]+=" $m2" ng[$n]+=" $g2" ln[$n]+=" $l2"
      mx[$n]+=" $(calc %.3f "$m / ($m2 + 1e-9)")" cx[$n]+=" $(calc %.3f "$g / ($g2 + 1e-9)")"
      failed=$((failed + f))
      for chunk in 2048 65536; do
        case "$n,$chunk" in 1,* | 16,65536) ;; *) continue ;; esac
        read -r m3 g3 < <(bare_run "$chunk" "$n")
        bm[$n,$chunk]+=" $m3" bg[$n,$chunk]+=" $g3" br[$n,$chunk]+=" $(calc %.3f "$g / ($g3 + 1e-9)")"
        settle
      done
    done
  done
  printf '%-24s %12s %9s %10s %9s %8s %7s %12s\n' "" "Vellisk MB/s" "CPU s/GB" "nginx MB/s" \
    "CPU s/GB" "MB/s x" "CPU x" "loadgen s/GB"
  for n in 1 16 256; do
    printf '%-24s %12s %9s %10s %9s %8s %7s %12s\n' "  $n listeners" "$(med %.1f "${vm[$n]}")" \
      "$(med %.3f "${vg[$n]}")" "$(med %.1f "${nm[$n]}")" "$(med %.3f "${ng[$n]}")" \
      "$(med %.2f "${mx[$n]}")" "$(med %.2f "${cx[$n]}")" "$(med %.3f "${lv[$n]}")/$(med %.3f "${ln[$n]}")"
    echo "    MB/s x by round:${mx[$n]}"
  done
  [ "$failed" = 0 ] || echo "  Vellisk: $failed listeners failed"
  echo "bare epoll writer (one thread, chunks from memory, one send per chunk): the limit for a server that copies"
  printf '%-24s %16s %10s %14s %14s\n' "" "Vellisk CPU s/GB" "bare MB/s" "bare CPU s/GB" "Vellisk / bare"
  for key in 1,2048 1,65536 16,65536; do
    n=${key%,*}
    printf '%-24s %16s %10s %14s %14s\n' "  $n, ${key#*,} B a send" "$(med %.3f "${vg[$n]}")" \
      "$(med %.1f "${bm[$key]}")" "$(med %.3f "${bg[$key]}")" "$(med %.2f "${br[$key]}")"
    echo "    Vellisk / bare by round:${br[$key]}"
  done
  echo "  (goal: Vellisk's CPU per GB at most 1.5 x the bare writer's with 65536 B a send)"
  [ -n "$pin_peer" ] && taskset -pc "${pin_peer##* }" "$npid" >/dev/null
fi

# --- carrying -------------------------------------------------------------------------------
# One paced run against one server: listeners arrive $ramp a second, then all are carried for
# $carry_window s. Prints one line of key=value figures:
#  cpu_conn: % of a core from the start until every listener has its first bytes;
#  cpu_carry: % of a core from when they all should have had them (the same moment for every
#  server; later if one was not done by then) until a second before the listeners leave (the window);
#  us_per_ls: CPU microseconds per listener-second in the window; s_per_gb: CPU s / GB in the window
#  (the listeners at rate read N x rate x window bytes: equal paced work for every server);
#  mem_kb: (VmRSS at the window's end - VmRSS before) / N; sock_kb: kernel memory of the server's
#  sockets at the window's end (ss -m: r + w + f) / their number; fds: descriptors open then;
#  drop_s: from the load generator's exit until the server holds no listener's socket.
carry() { # pid port n ramp [loadgen options...]
  local pid=$1 port=$2 n=$3 rmp=$4
  shift 4
  local secs arrive
  arrive=$([ "$rmp" = 0 ] && echo "$atonce_wait" || calc %.0f "$n / $rmp + 2")
  secs=$((arrive + carry_window + 1))
  local r0 c0 t0 ca ta cb tb mem sock fdn socks out h0 t1 drop="-"
  h0=$(held_sockets "$port")
  r0=$(status_kb "${pid%%,*}" VmRSS)
  c0=$(cpu_seconds "$pid")
  t0=$(date +%s.%N)
  loadgen --port "$port" --mode paced --listeners "$n" --rate "$rate" --seconds "$secs" \
    --threads 4 --ramp "$rmp" "$@" >"$tmp/carry.out" &
  local lg=$! steady_end arrived_by all=1
  steady_end=$(calc %.3f "$t0 + $secs - 1")
  arrived_by=$(calc %.3f "$t0 + $arrive")
  # Connecting lasts until every listener has its first bytes, or until they all should have had
  # them (then its time is marked with a >). The carrying window starts when they all should have
  # had them, the same moment for every server: started when a server's own connecting ended, a
  # slower one's window would hold the filling of its last listeners' buffers, and be shorter.
  while :; do
    if grep -q '^all_connected_at=' "$tmp/carry.out"; then
      break
    elif [ "$(calc %d "($(date +%s.%N) >= $arrived_by)")" = 1 ]; then
      all=0
      break
    fi
    sleep 0.02
  done
  local cc tc now
  cc=$(cpu_seconds "$pid") tc=$(date +%s.%N)
  now=$(date +%s.%N)
  sleep "$(calc %.3f "($arrived_by > $now ? $arrived_by - $now : 0)")"
  ca=$(cpu_seconds "$pid") ta=$(date +%s.%N)
  now=$(date +%s.%N)
  sleep "$(calc %.3f "($steady_end > $now ? $steady_end - $now : 0)")"
  cb=$(cpu_seconds "$pid") tb=$(date +%s.%N)
  mem=$(status_kb "${pid%%,*}" VmRSS)
  sock=$(sock_mem_kb "$port")
  socks=$(held_sockets "$port")
  fdn=$(fds "$pid")
  wait "$lg"
  t1=$(date +%s.%N)
  local c1
  c1=$(cpu_seconds "$pid")
  for _ in $(seq 1200); do # at most 60 s
    if [ "$(held_sockets "$port")" -le "$h0" ]; then
      drop=$(calc %.2f "$(date +%s.%N) - $t1")
      break
    fi
    sleep 0.05
  done
  out=$(tail -n 1 "$tmp/carry.out")
  local served
  served=$(field "$out" served)
  echo "served=$served at_rate=$(field "$out" at_rate) worst=$(field "$out" worst_share)" \
    "late_min=$(field "$out" late_rate_min) first_med_ms=$(calc %.1f "1000 * $(field "$out" first_median_s)")" \
    "first_p99_ms=$(calc %.1f "1000 * $(field "$out" first_p99_s)")" \
    "first_max_ms=$(calc %.1f "1000 * $(field "$out" first_max_s)")" \
    "cpu_conn=$(calc %.1f "100 * ($cc - $c0) / ($tc - $t0)")" \
    "conn_s=$([ "$all" = 1 ] || echo ">")$(calc %.1f "$tc - $t0")" \
    "cpu_carry=$(calc %.1f "100 * ($cb - $ca) / ($tb - $ta)")" \
    "us_per_ls=$(calc %.1f "1e6 * ($cb - $ca) / ($tb - $ta) / ($served + 1e-9)")" \
    "s_per_gb=$(calc %.3f "($cb - $ca) / (($served * $rate * ($tb - $ta)) / 1e9 + 1e-12)")" \
    "window_s=$(calc %.1f "$tb - $ta")" \
    "cpu_run=$(calc %.1f "100 * ($c1 - $c0) / ($t1 - $t0)")" \
    "run_s_per_gb=$(calc %.3f "($c1 - $c0) / ($(field "$out" bytes) / 1e9 + 1e-12)")" \
    "mem_kb=$(calc %.1f "($mem - $r0) / $n")" "hwm_mb=$(calc %.1f "$(status_kb "${pid%%,*}" VmHWM) / 1024")" \
    "sock_kb=$([ "$socks" -gt 0 ] && calc %.1f "$sock / $socks" || echo -)" "socks=$socks" "fds=$fdn" "drop_s=$drop"
}
carry_table() { # title n ramp reads (small|drain)
  local title=$1 n=$2 rmp=$3 reads=$4 opts=() k
  [ "$reads" = small ] && opts=(--read-size "$small_read")
  local v i="" ng
  v=$(carry "$vpid" "$vport" "$n" "$rmp" "${opts[@]}")
  settle
  ng=$(carry "$npid" "$nport" "$n" "$rmp" --paths "$paths" "${opts[@]}")
  settle
  if [ "$have_icecast" = 1 ]; then
    i=$(carry "$ipid,$epid" "$iport" "$n" "$rmp" --get /stream.mp3 "${opts[@]}")
    settle
  fi
  echo "$title"
  printf '  %-36s %10s %10s %10s %11s %11s\n' "" Vellisk nginx Icecast "V / nginx" "V / Icecast"
  local rows=(
    "served|served" "at >= 95 % of the rate|at_rate" "slowest listener's share|worst"
    "slowest, second half, B/s|late_min" "first byte median, ms|first_med_ms" "first byte p99, ms|first_p99_ms"
    "first byte max, ms|first_max_ms" "CPU connecting, % of a core|cpu_conn" "  (until all had bytes, s)|conn_s"
    "CPU carrying, % of a core|cpu_carry" "  per listener, us/s|us_per_ls" "  per GB carried, s|s_per_gb"
    "  (window, s)|window_s" "CPU over the whole run, % of a core|cpu_run" "  per GB read in the whole run, s|run_s_per_gb" "process memory per listener, kB|mem_kb" "peak process memory, MB|hwm_mb"
    "kernel socket memory per listener, kB|sock_kb" "server sockets held|socks" "descriptors open|fds"
    "dropped after leaving, s|drop_s")
  local r label key a b c
  for r in "${rows[@]}"; do
    label=${r%%|*} key=${r##*|}
    a=$(field "$v" "$key") b=$(field "$ng" "$key") c=$(field "$i" "$key")
    case $key in
      cpu_carry | us_per_ls | s_per_gb | cpu_run | run_s_per_gb | mem_kb | sock_kb | fds | first_med_ms | first_p99_ms | drop_s | cpu_conn)
        printf '  %-36s %10s %10s %10s %11s %11s\n' "$label" "${a:--}" "${b:--}" "${c:--}" \
          "$(ratio "${a:--}" "${b:--}")" "$(ratio "${a:--}" "${c:--}")" ;;
      *) printf '  %-36s %10s %10s %10s\n' "$label" "${a:--}" "${b:--}" "${c:--}" ;;
    esac
  done
}
if want carry; then
  section "carrying paced listeners: $rate B/s each, $ramp arriving a second, then ${carry_window} s carried"
  echo "Small reads: one read of $small_read B each time the rate allows $small_read B more, as a player decodes."
  echo "at rate: a listener read >= 95 % of rate x (time since its first byte). First byte: from the listener's"
  echo "own connect to its first read that returned bytes. Memory per listener: VmRSS grown over the run / N;"
  echo "kernel socket memory: ss -m (receive + send queue + forward allocation) of the server's own sockets."
  echo "nginx hands each socket a whole file at once (sendfile into a send buffer the kernel grows to MBs):"
  echo "  it may then do nothing for the whole carrying window; its whole-run CPU per GB read counts that push."
  echo "Descriptors: Vellisk one a listener and one a song played; nginx a socket and a file each (10,000"
  echo "  listeners: about 20,100); the limit here is $fd_limit."
  for n in $carry_sizes; do
    carry_table "$n listeners, small reads" "$n" "$ramp" small
    if [ "$n" = "${carry_sizes%% *}" ]; then
      carry_table "$n listeners, each wake-up drains what the rate allows" "$n" "$ramp" drain
    fi
  done
fi

# --- a crowd at once ------------------------------------------------------------------------
if want storm; then
  section "$burst_n connecting at once (first bytes only)"
  vb=$(loadgen --port "$vport" --mode burst --listeners "$burst_n" --seconds 30)
  settle
  nb=$(loadgen --port "$nport" --mode burst --listeners "$burst_n" --seconds 30 --paths "$paths")
  settle
  printf '%-30s %10s %10s %8s\n' "" "Vellisk" "nginx" "x"
  burst_row() { # label field
    local v n
    v=$(field "$vb" "$2") n=$(field "$nb" "$2")
    printf '%-30s %10s %10s %8s\n' "$1" "$v" "$n" "$(ratio "$v" "$n")"
  }
  burst_row "  all served after, s" all_served_s
  burst_row "  median first byte, s" median_s
  burst_row "  own connect to first byte, p99 s" first_p99_s
  printf '%-30s %10s %10s\n' "  served" "$(field "$vb" served)" "$(field "$nb" served)"
fi
if want atonce; then
  section "$atonce_n paced listeners connecting at once, then carried"
  carry_table "$atonce_n at once, small reads" "$atonce_n" 0 small
fi

# --- churn ----------------------------------------------------------------------------------
churn_run() { # label pid port count every seconds [loadgen options...]
  local label=$1 pid=$2 port=$3 count=$4 every=$5 limit=$6 f0 f1 out
  shift 6
  f0=$(fds "$pid")
  out=$(loadgen --port "$port" --mode churn --count "$count" --report-every "$every" --watch "$pid" \
    --seconds "$limit" "$@")
  sleep 2
  f1=$(fds "$pid")
  echo "$out" | awk -v l="$label" '/^churn_at=/ { split($0, f, /[ =]/);
    printf "  %-9s %9s %13s %14s %12s %9s\n", l, f[2], f[4], f[6], f[8], f[10] }'
  local last
  last=$(tail -n 1 <<<"$out")
  if [ "$(field "$last" tail)" != 0 ]; then
    printf '  %-9s %9s %13s %30s\n' "$label" "+$(field "$last" tail)" "$(field "$last" tail_per_s)" \
      "(the segment left unfinished)"
  fi
  printf '  %-9s %s connections in %s s (%s/s), %s failed%s; last / first segment %s x; CPU %s ms a\n' \
    "$label" "$(field "$last" done)" "$(field "$last" seconds)" "$(field "$last" per_s)" "$(field "$last" failed)" \
    "$([ "$(field "$last" stopped_by_time)" = 1 ] && echo ", stopped at the time limit" || true)" \
    "$(ratio "$(field "$last" last_per_s)" "$(field "$last" first_per_s)")" "$(field "$last" cpu_ms_per_conn)"
  local after
  after=$(status_kb "${pid%%,*}" VmRSS)
  printf '  %-9s connection; VmRSS before %s kB, at the end %s, 2 s after %s (%+d kB); descriptors %s -> %s\n' "" \
    "$(field "$last" rss_before_kb)" "$(field "$last" rss_after_kb)" "$after" \
    $((after - $(field "$last" rss_before_kb))) "$f0" "$f1"
  # Whether a connection costs more as the run goes on, apart from the noise of single segments: the
  # least-squares line through every segment's CPU per connection, from the first segment to the last.
  echo "$out" | awk '/^churn_at=/ { split($0, f, /[ =]/); x = f[2]; y = f[6];
      if (n == 0) first = x; last = x; n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
    END { if (n < 3 || sy <= 0) exit; slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
      printf "  %-9s CPU a connection along the run, least squares over the segments: %+.0f %% first to last\n",
        "", 100 * slope * (last - first) / (sy / n) }'
}
if want churn; then
  section "churn: listeners one after another (connect, ask, take the header, leave)"
  echo "Per segment: connections a second, the server's CPU per connection (all threads, /proc), its VmRSS."
  echo "Each run stops after its count or ${churn_limit} s."
  printf '  %-9s %9s %13s %14s %12s %9s\n' server "done" "per second" "CPU ms/conn" "VmRSS kB" "at s"
  churn_run Vellisk "$vpid" "$vport" "$churn_count" "$churn_every" "$churn_limit"
  churn_run nginx "$npid" "$nport" "$peer_churn" $((peer_churn / 5)) "$peer_limit" --paths "$paths"
  if [ "$have_icecast" = 1 ]; then
    # Icecast hands a new listener to its source thread at the next block of the stream (about 6 a
    # second one after another), so its listeners come 32 side by side: its CPU per connection.
    churn_run Icecast "$ipid" "$iport" "$ice_churn" $((ice_churn / 5)) "$peer_limit" --get /stream.mp3 --threads 32
    echo "  (Icecast: 32 listeners side by side, each one after another; its CPU is icecast2's alone, as ezstream"
    echo "  streams the same whether listeners come or not)"
  fi
fi

# --- beyond one machine ---------------------------------------------------------------------
if want chain; then
  section "beyond one machine: Vellisk -> ffmpeg -re -> Icecast -> $chain_n listeners of Icecast"
  if [ "$have_icecast" = 1 ] && command -v ffmpeg >/dev/null; then
    ffmpeg -nostdin -loglevel error -re -i "http://127.0.0.1:$vport/" -c copy -f mp3 -content_type audio/mpeg \
      "icecast://source:bench@127.0.0.1:$iport/chain.mp3" >"$tmp/ffmpeg.out" 2>&1 &
    fpid=$!
    if wait_mount "$iport" chain.mp3; then
      out=$(loadgen --port "$iport" --mode paced --get /chain.mp3 --listeners "$chain_n" --rate 48000 --seconds 24 --ramp 50 \
        --threads 2 --read-size "$small_read" | tail -n 1)
      echo "  ffmpeg reads Vellisk at the stream's own rate (-re) and feeds Icecast as a source. $chain_n listeners"
      echo "  of Icecast arriving 50 a second, each willing to read 48,000 B/s (twice the bit rate), 24 s:"
      echo "    served $(field "$out" served) of $chain_n; over the second half each read at least" \
        "$(field "$out" late_rate_min) B/s, median $(field "$out" late_rate_median) B/s (the stream: $rate B/s)"
    else
      echo "  ffmpeg did not become a source of Icecast: $(head -c 300 "$tmp/ffmpeg.out")"
    fi
    stop fpid
    # An Icecast relay pulling Vellisk directly: how fast it reads, and what its listeners get.
    rport=$(free_port)
    icecast_xml "$tmp/relay" "$rport" 200 3 "<relay><server>127.0.0.1</server><port>$vport</port><mount>/</mount>
      <local-mount>/relay.mp3</local-mount><on-demand>0</on-demand></relay>"
    $pin_ice icecast2 -c "$tmp/relay/icecast.xml" >"$tmp/relay.out" 2>&1 &
    rpid=$!
    if wait_listening "$rport" && wait_mount "$rport" relay.mp3; then
      pulled() { ss -Htin "( dport = :$vport )" | grep -o 'bytes_received:[0-9]*' | cut -d: -f2 | sort -n | tail -n 1; }
      p0=$(pulled) pt0=$(date +%s.%N)
      out=$(loadgen --port "$rport" --mode paced --get /relay.mp3 --listeners 20 --rate 48000 --seconds 10 \
        --read-size "$small_read" | tail -n 1)
      p1=$(pulled) pt1=$(date +%s.%N)
      behind=$(grep -c -i 'too far behind' "$tmp/relay/log/error.log" 2>/dev/null || true)
      echo "  An Icecast relay pulling Vellisk directly read it at $(calc %.1f "(${p1:-0} - ${p0:-0}) / ($pt1 - $pt0) / 1e6") MB/s"
      echo "  ($(calc %.0f "(${p1:-0} - ${p0:-0}) / ($pt1 - $pt0) / $rate") x the bit rate). 20 listeners of the relay, 10 s: served" \
        "$(field "$out" served), at rate $(field "$out" at_rate),"
      echo "  slowest over the second half $(field "$out" late_rate_min) B/s; the relay's log says \"fallen too far behind\" $behind times."
    else
      echo "  the relay did not start: $(tail -n 3 "$tmp/relay/log/error.log" 2>/dev/null)"
    fi
    stop rpid
    echo "  Why: Vellisk sends as fast as a listener reads (it does not pace the stream); a relay reads at"
    echo "  loopback or network speed, so its queue outruns its own listeners, who are dropped as fallen"
    echo "  too far behind. A source that reads at the stream's rate (ffmpeg -re) keeps Icecast in time."
  else
    echo "  (needs Icecast and ffmpeg)"
  fi
fi

stop vpid

# --- in-process: window cost, and what churn leaves behind ---------------------------------
if want tick; then
  if [ -x "$tickcost" ]; then
    section "the window's own costs, inside the program (bench/tick_cost)"
    $pin_server "$tickcost" --loadgen "$loadgen_bin" --rows 500,1000,3000,10000 --churn "$tick_churn"
  else
    echo "(no $tickcost: the window's cost was not measured)"
  fi
fi

# --- song choice in a Songs folder of thousands of entries ---------------------------------------
if want folder && [ -x "$build/bench/folder_choice" ]; then
  section "song choice in a large Songs folder (bench/folder_choice)"
  "$build/bench/folder_choice" --exe "$exe"
fi
