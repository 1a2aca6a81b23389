#!/usr/bin/env bash
# Benchmarks of the release build in $1 (made by `./vellisk.sh bench`): lays out a temporary
# application folder, starts Vellisk headless and beside it on loopback nginx (the same songs as
# files), Icecast fed by ezstream (the same songs as a stream) and a bare epoll writer, runs
# bench/loadgen against them and prints one table with the ratios. Measures and prints; asserts nothing.
#   VELLISK_BENCH_QUICK=1  shorter runs (for trying the script, not for figures)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
loadgen_bin=$build/bench/loadgen
tickcost=$build/bench/tick_cost
bare_bin=$build/bench/bare_writer
exe=$build/Vellisk/Vellisk
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
[ -x "$loadgen_bin" ] || { echo "no loadgen at $loadgen_bin" >&2; exit 1; }

quick=${VELLISK_BENCH_QUICK:-0}
fast_secs=10 paced_secs=35 churn_count=10000 paced_n=1000 burst_n=1000 small_read=4096
# Carried listeners arrive at this many a second (Icecast listens with a backlog of 5: a crowd at
# once would measure its SYN retries); the storm of connections is measured on its own below.
ramp=100
if [ "$quick" = 1 ]; then fast_secs=3 paced_secs=20 churn_count=1000; fi
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
# Each server on a core of its own and the load generator on two others, so runs compare (one thread
# each: Vellisk's loop and nginx's one worker; Icecast's threads share a core with ezstream).
# Without taskset or with few cores, no pinning.
pin_server="" pin_peer="" pin_load="" pin_ice=""
if command -v taskset >/dev/null && [ "$(nproc)" -ge 6 ]; then
  pin_server="taskset -c 1" pin_peer="taskset -c 2" pin_load="taskset -c 3,4" pin_ice="taskset -c 5"
fi

tmp=$(mktemp -d /tmp/vellisk-bench.XXXXXX)
vpid="" npid="" ipid="" epid="" bpid=""
cleanup() {
  local p
  for p in "$epid" "$ipid" "$bpid" "$vpid" "$npid"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null && wait "$p" 2>/dev/null
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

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
cpu_seconds() { # pid[,pid...]: their CPU time together
  local p files=()
  for p in ${1//,/ }; do files+=("/proc/$p/stat"); done
  awk -v hz="$(getconf CLK_TCK)" '{ t += $14 + $15 } END { printf "%.3f", t / hz }' "${files[@]}"
}
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/${1%%,*}/status"; }
fds() { ls -l "/proc/$1/fd" | grep -c -E -e '-> (socket:|/[^dp])'; } # sockets and files
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
ratio() { # a b: a/b, or - when either is missing
  case "$1$2" in *-*|"") echo - ;; *) calc %.2f "$1 / ($2 + 1e-9)" ;; esac
}
field() { # line key
  tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'
}

# The application folder: executable, pictures, preferences, three songs of 192 kbps MP3.
app=$tmp/app
mkdir -p "$app/Songs" "$tmp/nginx"
cp "$exe" "$app/Vellisk"
cp -r "$build/Vellisk/Resources" "$app/Resources"
vport=$(free_port)
printf '\r%s\r%s\r%s\r' "Bench" "$vport" 2000 >"$app/Vellisk Preferences"
for i in 1 2 3; do
  secs=$((40 + 30 * i))
  if command -v sox >/dev/null && command -v lame >/dev/null; then
    sox -q -n -r 44100 -c 2 -b 16 -t wav - synth "$secs" sine $((220 * i)) vol 0.5 2>/dev/null |
      lame --quiet -b 192 - "$app/Songs/song$i.mp3"
  else
    head -c $((secs * 24000)) /dev/urandom >"$app/Songs/song$i.mp3"
  fi
done
song_bytes=$(cat "$app"/Songs/*.mp3 | wc -c)

QT_QPA_PLATFORM=offscreen $pin_server "$app/Vellisk" >"$tmp/vellisk.log" 2>&1 &
vpid=$!
wait_listening "$vport"

nport=$(free_port)
cat >"$tmp/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
worker_processes 1;
worker_rlimit_nofile 20000;
error_log $tmp/nginx/error.log warn;
pid $tmp/nginx/nginx.pid;
events { worker_connections 8192; use epoll; }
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
  server { listen 127.0.0.1:$nport; root $app/Songs; }
}
EOF
$pin_peer nginx -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/error.log" &
npid=$!
wait_listening "$nport"
paths=/song1.mp3,/song2.mp3,/song3.mp3

# Icecast 2.4 on its own port, fed by ezstream with the same three songs in turn (as they are, paced
# at their bitrate). Icecast will not run as root: then it drops to its own user.
iport=$(free_port)
mkdir -p "$tmp/icecast/log"
owner=""
if [ "$(id -u)" = 0 ] && id icecast2 >/dev/null 2>&1; then
  owner="<security><changeowner><user>icecast2</user><group>$(id -gn icecast2)</group></changeowner></security>"
  chmod 755 "$tmp"
  chown -R icecast2 "$tmp/icecast"
fi
cat >"$tmp/icecast/icecast.xml" <<EOF
<icecast>
  <limits><clients>$((paced_n + burst_n + 100))</clients><sources>2</sources>
    <queue-size>524288</queue-size><burst-size>65536</burst-size></limits>
  <authentication><source-password>bench</source-password><admin-user>admin</admin-user>
    <admin-password>bench</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$iport</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths><basedir>$tmp/icecast</basedir><logdir>$tmp/icecast/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
  <logging><errorlog>error.log</errorlog><loglevel>1</loglevel></logging>
  $owner
</icecast>
EOF
ls "$app"/Songs/*.mp3 >"$tmp/playlist.m3u"
cat >"$tmp/ezstream.xml" <<EOF
<ezstream>
  <servers><server><hostname>127.0.0.1</hostname><port>$iport</port><password>bench</password></server></servers>
  <streams><stream><mountpoint>/stream.mp3</mountpoint><format>MP3</format></stream></streams>
  <intakes><intake><filename>$tmp/playlist.m3u</filename></intake></intakes>
</ezstream>
EOF
chmod 600 "$tmp/ezstream.xml"
have_icecast=0
if command -v icecast2 >/dev/null && command -v ezstream >/dev/null; then
  $pin_ice icecast2 -c "$tmp/icecast/icecast.xml" >"$tmp/icecast.out" 2>&1 &
  ipid=$!
  if wait_listening "$iport"; then
    $pin_ice ezstream -c "$tmp/ezstream.xml" >"$tmp/ezstream.out" 2>&1 &
    epid=$!
    for _ in $(seq 100); do # the mount exists once ezstream is connected
      if curl -s -m 1 "http://127.0.0.1:$iport/status-json.xsl" 2>/dev/null | grep -q stream.mp3; then
        have_icecast=1
        break
      fi
      sleep 0.1
    done
  fi
fi
[ "$have_icecast" = 1 ] || echo "(Icecast with ezstream did not start: its columns stay empty)" >&2

# The bare epoll writer: the floor for one fast listener.
bport=$(free_port)
$pin_peer "$bare_bin" --port "$bport" &
bpid=$!
wait_listening "$bport"
loadgen() { $pin_load "$loadgen_bin" "$@"; }
settle() { sleep 1; } # let the server drop the listeners of the run before

echo "Vellisk benchmark  $(date '+%Y-%m-%d %H:%M')  $(nproc) cores  $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "songs: 3 files, $song_bytes bytes; nginx 1 worker, sendfile on, keep-alive, same files in turn;"
echo "Icecast $(icecast2 -v 2>/dev/null | awk '{ print $2 }') fed by ezstream (CPU and memory: Icecast's with ezstream's CPU)"
echo

# --- throughput -----------------------------------------------------------------------------
printf '%-28s %12s %12s %12s %12s %8s %8s\n' "throughput (${fast_secs} s, as fast as read)" \
  "Vellisk MB/s" "CPU s/GB" "nginx MB/s" "CPU s/GB" "MB/s x" "CPU x"
for n in 1 16 256; do
  threads=$((n >= 16 ? 2 : 1))
  c0=$(cpu_seconds "$vpid")
  out=$(loadgen --port "$vport" --mode fast --listeners "$n" --seconds "$fast_secs" --threads "$threads")
  c1=$(cpu_seconds "$vpid")
  settle
  d0=$(cpu_seconds "$npid")
  nout=$(loadgen --port "$nport" --mode fast --listeners "$n" --seconds "$fast_secs" --threads "$threads" --paths "$paths")
  d1=$(cpu_seconds "$npid")
  vb=$(field "$out" bytes) nb=$(field "$nout" bytes)
  vm=$(field "$out" mb_per_s) nm=$(field "$nout" mb_per_s)
  vg=$(calc %.2f "($c1 - $c0) / ($vb / 1e9 + 1e-12)") ng=$(calc %.2f "($d1 - $d0) / ($nb / 1e9 + 1e-12)")
  printf '%-28s %12s %12s %12s %12s %8s %8s\n' "  $n listeners" "$vm" "$vg" "$nm" "$ng" \
    "$(calc %.3f "$vm / ($nm + 1e-9)")" "$(calc %.2f "$vg / ($ng + 1e-9)")"
  [ "$(field "$out" failed)" = 0 ] || echo "    Vellisk: $(field "$out" failed) listeners failed"
  if [ "$n" = 1 ]; then
    one_listener=$vm
  fi
  settle
done
bout=$(loadgen --port "$bport" --mode fast --listeners 1 --seconds "$fast_secs")
bm=$(field "$bout" mb_per_s)
printf '%-28s %12s %12s %12s %12s %8s\n' "  1, bare epoll writer" "$one_listener" "" "$bm" "" \
  "$(calc %.3f "$one_listener / ($bm + 1e-9)")"
kill "$bpid" 2>/dev/null && wait "$bpid" 2>/dev/null || true
bpid=""
echo

# --- carrying -------------------------------------------------------------------------------
echo "carrying $paced_n x 24000 B/s, ${paced_secs} s, $ramp arriving a second (small reads: at most $small_read B a read)"
# Three windows of the server's CPU: the whole run (from before loadgen starts until it has ended and
# closed its listeners), connecting (from the start until loadgen reports every listener has its
# first bytes) and carrying (from then until a second before loadgen closes the listeners).
carry() { # pid port [paths...]
  local pid=$1 port=$2
  shift 2
  local r0 c0 t0 out c1 t1 r1 ca ta cb tb
  r0=$(status_kb "$pid" VmRSS)
  c0=$(cpu_seconds "$pid")
  t0=$(date +%s.%N)
  loadgen --port "$port" --mode paced --listeners "$paced_n" --rate 24000 --seconds "$paced_secs" \
    --threads 2 --ramp "$ramp" "$@" >"$tmp/carry.out" &
  local lg=$!
  local steady_end
  steady_end=$(calc %.3f "$t0 + $paced_secs - 1")
  ca="" ta=""
  while [ "$(calc %d "($(date +%s.%N) < $steady_end)")" = 1 ]; do
    if grep -q '^all_connected_at=' "$tmp/carry.out"; then
      ca=$(cpu_seconds "$pid") ta=$(date +%s.%N)
      break
    fi
    sleep 0.01
  done
  if [ -n "$ca" ]; then
    local now
    now=$(date +%s.%N)
    sleep "$(calc %.3f "($steady_end > $now ? $steady_end - $now : 0)")"
    cb=$(cpu_seconds "$pid") tb=$(date +%s.%N)
  fi
  r1=$(status_kb "$pid" VmRSS)
  wait "$lg"
  c1=$(cpu_seconds "$pid")
  t1=$(date +%s.%N)
  out=$(tail -n 1 "$tmp/carry.out")
  local conn="-" steady="-" conn_s="-" steady_s="-"
  if [ -n "$ca" ]; then
    conn=$(calc %.2f "100 * ($ca - $c0) / ($ta - $t0)") conn_s=$(calc %.1f "$ta - $t0")
    steady=$(calc %.2f "100 * ($cb - $ca) / ($tb - $ta)") steady_s=$(calc %.1f "$tb - $ta")
  fi
  echo "$(calc %.2f "100 * ($c1 - $c0) / ($t1 - $t0)")" "$(calc %.1f "$(status_kb "$pid" VmHWM) / 1024")" \
    "$(calc %.1f "($r1 - $r0) / $paced_n")" "$(field "$out" at_rate_share)" "$(field "$out" worst_share)" \
    "$conn" "$conn_s" "$steady" "$steady_s"
}
run_carry() { # name pid port [loadgen options...]: the carry figures into c_<name>_<field>
  local name=$1
  shift
  local f
  f=($(carry "$@"))
  local keys=(cpu hwm per share worst conn conn_s steady steady_s) i
  for i in "${!keys[@]}"; do
    printf -v "c_${name}_${keys[$i]}" '%s' "${f[$i]:--}"
  done
  settle
}
small="--read-size $small_read"
run_carry v "$vpid" "$vport"
run_carry vs "$vpid" "$vport" $small
ice_get="--get /stream.mp3"
if [ "$have_icecast" = 1 ]; then
  run_carry i "$ipid,$epid" "$iport" $ice_get
  run_carry is "$ipid,$epid" "$iport" $ice_get $small
fi
run_carry n "$npid" "$nport" --paths "$paths"
row() { # label field
  local r="" k v
  for k in v vs i is n; do
    v=c_${k}_$2
    r+=$(printf ' %12s' "${!v:--}")
  done
  printf '%-28s%s\n' "$1" "$r"
}
printf '%-28s %12s %12s %12s %12s %12s\n' "" "Vellisk" "small reads" "Icecast" "small reads" "nginx"
row "  CPU, % of one core" cpu
row "    connecting, %" conn
row "      (until all served, s)" conn_s
row "    carrying, %" steady
row "      (window, s)" steady_s
row "  peak memory (VmHWM), MB" hwm
row "  memory per listener, kB" per
row "  listeners at >= 95 % rate" share
row "  slowest listener's share" worst
if [ "$have_icecast" = 1 ]; then
  printf '%-28s %12s %12s\n' "  carrying CPU, Vellisk/Icecast" "$(ratio "$c_v_steady" "$c_i_steady")" \
    "$(ratio "$c_vs_steady" "$c_is_steady")"
fi
echo

# --- connecting at once ---------------------------------------------------------------------
vb=$(loadgen --port "$vport" --mode burst --listeners "$burst_n" --seconds 30)
settle
nb=$(loadgen --port "$nport" --mode burst --listeners "$burst_n" --seconds 30 --paths "$paths")
settle
printf '%-28s %12s %12s %8s\n' "$burst_n connecting at once" "Vellisk" "nginx" "x"
burst_row() { # label field
  local v n
  v=$(field "$vb" "$2") n=$(field "$nb" "$2")
  printf '%-28s %12s %12s %8s\n' "$1" "$v" "$n" "$(calc %.1f "$v / ($n + 1e-9)")"
}
burst_row "  all served after, s" all_served_s
burst_row "  median first byte, s" median_s
printf '%-28s %12s %12s\n' "  served" "$(field "$vb" served)" "$(field "$nb" served)"
echo

# --- churn ----------------------------------------------------------------------------------
sleep 1
f0=$(fds "$vpid") r0=$(status_kb "$vpid" VmRSS)
vc=$(loadgen --port "$vport" --mode churn --count "$churn_count")
sleep 2
f1=$(fds "$vpid") r1=$(status_kb "$vpid" VmRSS)
nc=$(loadgen --port "$nport" --mode churn --count "$churn_count" --paths "$paths")
printf '%-28s %12s %12s\n' "churn: $churn_count one after another" "Vellisk" "nginx"
printf '%-28s %12s %12s\n' "  connections per second" "$(field "$vc" per_s)" "$(field "$nc" per_s)"
printf '%-28s %12s\n' "  failed" "$(field "$vc" failed)"
printf '%-28s %12s\n' "  open sockets+files before" "$f0"
printf '%-28s %12s\n' "  open sockets+files after" "$f1"
printf '%-28s %12s\n' "  memory grown (VmRSS), kB" "$((r1 - r0))"
echo

kill "$vpid" 2>/dev/null && wait "$vpid" 2>/dev/null || true
vpid=""

# --- in-process: window cost, and what churn leaves behind ---------------------------------
if [ -x "$tickcost" ]; then
  $pin_server "$tickcost" --loadgen "$loadgen_bin" --listeners 1000 --churn "$churn_count"
else
  echo "(no $tickcost: the window's cost was not measured)"
fi

# --- song choice in a Songs folder of thousands of entries ---------------------------------------
if [ -x "$build/bench/folder_choice" ]; then echo; "$build/bench/folder_choice" --exe "$exe"; fi
