#!/usr/bin/env bash
# Benchmarks of the release build in $1 (made by `./vellisk.sh bench`): lays out a temporary
# application folder, starts Vellisk headless and nginx beside it on loopback, runs bench/loadgen
# against both and prints one table. Measures and prints; asserts nothing.
#   VELLISK_BENCH_QUICK=1  shorter runs (for trying the script, not for figures)
set -euo pipefail
build=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
loadgen_bin=$build/bench/loadgen
tickcost=$build/bench/tick_cost
exe=$build/Vellisk/Vellisk
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
[ -x "$loadgen_bin" ] || { echo "no loadgen at $loadgen_bin" >&2; exit 1; }

quick=${VELLISK_BENCH_QUICK:-0}
fast_secs=10 paced_secs=30 churn_count=10000 paced_n=1000 burst_n=1000
if [ "$quick" = 1 ]; then fast_secs=3 paced_secs=8 churn_count=1000; fi
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
# Each server on a core of its own and the load generator on two others, so runs compare (one thread
# each: Vellisk's loop and nginx's one worker). Without taskset or with few cores, no pinning.
pin_server="" pin_peer="" pin_load=""
if command -v taskset >/dev/null && [ "$(nproc)" -ge 5 ]; then
  pin_server="taskset -c 1" pin_peer="taskset -c 2" pin_load="taskset -c 3,4"
fi

tmp=$(mktemp -d /tmp/vellisk-bench.XXXXXX)
vpid="" npid=""
cleanup() {
  [ -n "$vpid" ] && kill "$vpid" 2>/dev/null && wait "$vpid" 2>/dev/null
  [ -n "$npid" ] && kill "$npid" 2>/dev/null && wait "$npid" 2>/dev/null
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
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"; }
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
fds() { ls -l "/proc/$1/fd" | grep -c -E -e '-> (socket:|/[^dp])'; } # sockets and files
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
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
loadgen() { $pin_load "$loadgen_bin" "$@"; }
settle() { sleep 1; } # let the server drop the listeners of the run before

echo "Vellisk benchmark  $(date '+%Y-%m-%d %H:%M')  $(nproc) cores  $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "songs: 3 files, $song_bytes bytes; nginx 1 worker, sendfile on, keep-alive, same files in turn"
echo

# --- throughput -----------------------------------------------------------------------------
printf '%-28s %12s %12s %12s %12s %8s\n' "throughput (${fast_secs} s, as fast as read)" \
  "Vellisk MB/s" "CPU s/GB" "nginx MB/s" "CPU s/GB" "ratio"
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
  printf '%-28s %12s %12s %12s %12s %8s\n' "  $n listeners" "$vm" \
    "$(calc %.2f "($c1 - $c0) / ($vb / 1e9 + 1e-12)")" "$nm" \
    "$(calc %.2f "($d1 - $d0) / ($nb / 1e9 + 1e-12)")" "$(calc %.3f "$vm / ($nm + 1e-9)")"
  [ "$(field "$out" failed)" = 0 ] || echo "    Vellisk: $(field "$out" failed) listeners failed"
  settle
done
echo

# --- carrying -------------------------------------------------------------------------------
printf '%-28s %12s %12s\n' "carrying $paced_n x 24000 B/s, ${paced_secs} s" "Vellisk" "nginx"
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
    --threads 2 "$@" >"$tmp/carry.out" &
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
read -r vcpu vhwm vper vshare vworst vconn vconn_s vsteady vsteady_s <<<"$(carry "$vpid" "$vport")"
settle
read -r ncpu nhwm nper nshare nworst nconn nconn_s nsteady nsteady_s <<<"$(carry "$npid" "$nport" --paths "$paths")"
settle
printf '%-28s %12s %12s\n' "  CPU, % of one core" "$vcpu" "$ncpu"
printf '%-28s %12s %12s\n' "    connecting, %" "$vconn" "$nconn"
printf '%-28s %12s %12s\n' "      (until all served, s)" "$vconn_s" "$nconn_s"
printf '%-28s %12s %12s\n' "    carrying, %" "$vsteady" "$nsteady"
printf '%-28s %12s %12s\n' "      (window, s)" "$vsteady_s" "$nsteady_s"
printf '%-28s %12s %12s\n' "  peak memory (VmHWM), MB" "$vhwm" "$nhwm"
printf '%-28s %12s %12s\n' "  memory per listener, kB" "$vper" "$nper"
printf '%-28s %12s %12s\n' "  listeners at >= 95 % rate" "$vshare" "$nshare"
printf '%-28s %12s %12s\n' "  slowest listener's share" "$vworst" "$nworst"
echo

# --- connecting at once ---------------------------------------------------------------------
vb=$(loadgen --port "$vport" --mode burst --listeners "$burst_n" --seconds 30)
settle
nb=$(loadgen --port "$nport" --mode burst --listeners "$burst_n" --seconds 30 --paths "$paths")
settle
printf '%-28s %12s %12s\n' "$burst_n connecting at once" "Vellisk" "nginx"
printf '%-28s %12s %12s\n' "  all served after, s" "$(field "$vb" all_served_s)" "$(field "$nb" all_served_s)"
printf '%-28s %12s %12s\n' "  median first byte, s" "$(field "$vb" median_s)" "$(field "$nb" median_s)"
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
