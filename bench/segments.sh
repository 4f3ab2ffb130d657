#!/usr/bin/env bash
# Parallel segments, over even and uneven links, and FTP retrieval speed on loopback.
#
# 1. even: nginx serves a file with a per-connection rate limit (limit_rate). Pellanor over one
#    connection and over six segments (`pellanor --download --segments`) is compared with
#    `aria2c -x6 -s6` and `axel -n 6`. Six segments should be about six times faster than one.
#    nginx sends a rate-limited reply in pieces of up to 2 MiB (sendfile_max_chunk), the first one
#    at once: every new request starts with a free piece. With small files this bonus decides the
#    result (a tool that makes many short requests wins whole seconds), so the defaults use a file
#    large enough that each connection's steady rate dominates; SIZE_MB=64 RATE=2m shows the other
#    regime.
# 2. ftp: pyftpdlib serves a 1 GiB file; Pellanor (active and passive data connection) is compared
#    with curl and wget, one connection each.
# 3. uneven: bench/uneven_server.py serves the file of case 1 over links of different speeds, as
#    mirrors' links are: one connection runs at FAST_RATE, every other one at SLOW_RATE, each for
#    its whole life (further requests on a kept-alive connection included). Pellanor with six
#    segments is compared with `aria2c -x6 -s6`, `axel -n 6` and with the time the links allow
#    together: the file's size over FAST_RATE + 5 x SLOW_RATE (4.3 s with the defaults 256 MiB, 40m
#    and 4m). Only a tool that moves the work of the slow connections to the fast one, while keeping
#    that connection, comes near that time.
#    The fast link is the connection that most recently began a reply from byte 0 of the file (a
#    GET without Range or a range starting at 0); a newer such reply takes it over. So every tool
#    gets it for the connection that fetches the start of the file, whatever it probes first:
#    Pellanor's `Range: bytes=-` is refused with 416 as nginx does, its second probe `bytes=0-` is
#    dropped after its head and its first segment `bytes=0-...` takes the link; aria2c keeps its
#    first connection (a GET of the whole file) for the first part; axel drops its `bytes=0-` probe
#    and its first connection `bytes=0-...` takes the link. A connection closed is a link lost: a
#    new connection is slow. Each run's stderr line gives the connections and requests it made.
# Every download is checked byte for byte against its source. Prints the median wall time of each
# tool and the ratios. CASES chooses the cases (default "even ftp uneven"). Installs aria2, axel,
# curl, wget, nginx-light, python3-pyftpdlib, GNU time and bc with apt-get when they are missing.
#
#   bench/segments.sh                       # 1 run each
#   RUNS=3 SIZE_MB=256 RATE=8m FTP_MB=1024 bench/segments.sh
#   CASES=uneven RUNS=3 SIZE_MB=256 FAST_RATE=40m SLOW_RATE=4m bench/segments.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HARBEL_BUILD_DIR:-$root/build}
runs=${RUNS:-1}
size_mb=${SIZE_MB:-256}
rate=${RATE:-8m}
ftp_mb=${FTP_MB:-1024}
fast_rate=${FAST_RATE:-40m}
slow_rate=${SLOW_RATE:-4m}
cases=" ${CASES:-even ftp uneven} "
for c in $cases; do
  case $c in
    even | ftp | uneven) ;;
    *) echo "unknown case in CASES: $c (known: even ftp uneven)" >&2; exit 2 ;;
  esac
done
has_case() { [[ $cases == *" $1 "* ]]; }

# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
ensure_tools curl=curl wget=wget aria2c=aria2 axel=axel /usr/bin/time=time bc=bc /usr/sbin/nginx=nginx-light \
  py:pyftpdlib=python3-pyftpdlib
[ -x "$build/bin/pellanor" ] || HARBEL_BUILD_DIR=$build "$root/scripts/build" >&2

work=$(mktemp -d /tmp/harbel-segbench.XXXXXX)
cleanup() {
  local rc=$?
  stop_servers
  rm -rf "$work"
  exit "$rc"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/out" "$work/home" "$work/ftp"
if has_case even || has_case uneven; then
  echo "Making a ${size_mb} MiB file of random bytes..." >&2
  head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/www/file.bin"
fi
if has_case ftp; then
  echo "Making a ${ftp_mb} MiB file of random bytes..." >&2
  head -c $((ftp_mb * 1024 * 1024)) /dev/urandom > "$work/ftp/big.bin"
fi
has_case even && start_nginx "$work/www" "$work" "$rate"
has_case ftp && start_pyftpd "$work/ftp" "$work"
has_case uneven && start_uneven "$work/www/file.bin" "$work" "$fast_rate" "$slow_rate"

out="$work/out/file.bin"
export HARBEL_HOME="$work/home" HARBEL_REGISTRY="$work/home/registry.reg"
declare -A cmd source
tools=()
if has_case even; then
  url="http://127.0.0.1:$nginx_port/file.bin"
  cmd+=(
    [pellanor_1]="$build/bin/pellanor --download $url -o $out --overwrite"
    [pellanor_6]="$build/bin/pellanor --download $url -o $out --overwrite --segments"
    [aria2c_6]="aria2c -q -x6 -s6 -k1M --allow-overwrite=true --file-allocation=none -d $work/out -o file.bin $url"
    [axel_6]="axel -q -n 6 -o $out $url"
  )
  tools+=(pellanor_1 pellanor_6 aria2c_6 axel_6)
fi
if has_case ftp; then
  furl="ftp://tess:secret@127.0.0.1:$ftp_port/big.bin"
  cmd+=(
    [pellanor_ftp]="$build/bin/pellanor --download $furl -o $out --overwrite"
    [pellanor_pasv]="$build/bin/pellanor --download $furl -o $out --overwrite --passive"
    [curl_ftp]="curl -s -o $out $furl"
    [wget_ftp]="wget -q -O $out $furl"
  )
  tools+=(pellanor_ftp pellanor_pasv curl_ftp wget_ftp)
fi
if has_case uneven; then
  uurl="http://127.0.0.1:$uneven_port/file.bin"
  cmd+=(
    [pellanor_uneven]="$build/bin/pellanor --download $uurl -o $out --overwrite --segments"
    [aria2c_uneven]="aria2c -q -x6 -s6 -k1M --allow-overwrite=true --file-allocation=none -d $work/out -o file.bin $uurl"
    [axel_uneven]="axel -q -n 6 -o $out $uurl"
  )
  tools+=(pellanor_uneven aria2c_uneven axel_uneven)
fi
for t in "${tools[@]}"; do
  case $t in
    *_ftp | *_pasv) source[$t]=$work/ftp/big.bin ;;
    *) source[$t]=$work/www/file.bin ;;
  esac
done

# One run: the wall time of the command, checked byte for byte against the source.
measure() {
  rm -f "$out" "$out.st" "$out.pellanor"
  sync
  /usr/bin/time -f "%e" -o "$work/time.txt" ${cmd[$1]} >/dev/null 2>&1 || { echo "fail"; return; }
  if ! cmp -s "$out" "${source[$1]}"; then
    echo "$1: $(cmp "$out" "${source[$1]}" 2>&1 | head -1); sizes $(stat -c %s "$out") $(stat -c %s "${source[$1]}")" >&2
    echo "corrupt"
    return
  fi
  cat "$work/time.txt"
}

# The connections and requests the last run made to the uneven server, from its log.
uneven_traffic() {
  awk '{c[$1]} END {printf "%d connections, %d requests", length(c), NR}' "$work/uneven.log"
}

declare -A walls
for r in $(seq "$runs"); do
  for t in "${tools[@]}"; do
    has_case uneven && : > "$work/uneven.log"
    res=$(measure "$t")
    if [ "$res" = fail ] || [ "$res" = corrupt ]; then
      echo "run $r: $t: $res" >&2
      continue
    fi
    walls[$t]+="$res "
    case $t in
      *_uneven) echo "run $r: $t: wall ${res}s ($(uneven_traffic))" >&2 ;;
      *) echo "run $r: $t: wall ${res}s" >&2 ;;
    esac
  done
done

median() { tr ' ' '\n' | { grep -v '^$' || true; } | sort -g | awk '{a[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
# Bytes per second from nginx's notation of a rate: 512k, 4m or a plain number of bytes.
rate_bytes() {
  case $1 in
    *[kK]) echo $((${1%?} * 1024)) ;;
    *[mM]) echo $((${1%?} * 1024 * 1024)) ;;
    *) echo $(($1)) ;;
  esac
}
declare -A mw
echo
printf "%-16s %10s   (median of %d runs)\n" tool wall_s "$runs"
for t in "${tools[@]}"; do
  mw[$t]=$(echo "${walls[$t]:-}" | median)
  printf "%-16s %10s\n" "$t" "${mw[$t]}"
done
if has_case uneven; then
  links=$(($(rate_bytes "$fast_rate") + 5 * $(rate_bytes "$slow_rate")))
  mw[links_allow]=$(printf "%.2f" "$(echo "$size_mb * 1024 * 1024 / $links" | bc -l)")
  printf "%-16s %10s\n" links_allow "${mw[links_allow]}"
fi
ratio() {
  if [ "${mw[$1]}" = nan ] || [ "${mw[$2]}" = nan ]; then echo "n/a"; else echo "scale=2; ${mw[$1]} / ${mw[$2]}" | bc -l; fi
}
echo
if has_case even; then
  echo "HTTP, $size_mb MiB, limit_rate $rate per connection:"
  echo "  six segments vs one connection (speed-up):  $(ratio pellanor_1 pellanor_6)x   (goal: at least 5)"
  echo "  Pellanor time / aria2c -x6 time:            $(ratio pellanor_6 aria2c_6)   (goal: at most 1.10)"
  echo "  Pellanor time / axel -n 6 time:             $(ratio pellanor_6 axel_6)"
fi
if has_case ftp; then
  echo "FTP, $ftp_mb MiB from pyftpdlib, one connection:"
  echo "  Pellanor (active) time / curl time:         $(ratio pellanor_ftp curl_ftp)"
  echo "  Pellanor (active) time / wget time:         $(ratio pellanor_ftp wget_ftp)"
  echo "  Pellanor (passive) time / curl time:        $(ratio pellanor_pasv curl_ftp)"
fi
if has_case uneven; then
  # The server's own CPU time shows it never limited the downloads.
  cpu="?"
  if [ -r "/proc/$uneven_pid/stat" ]; then
    read -r user system < <(awk '{print $14, $15}' "/proc/$uneven_pid/stat")
    cpu=$(printf "%.1f" "$(echo "($user + $system) / $(getconf CLK_TCK)" | bc -l)")
  fi
  echo "HTTP, $size_mb MiB, one connection at $fast_rate and the others at $slow_rate (server CPU ${cpu}s in all):"
  echo "  Pellanor time / time the links allow:       $(ratio pellanor_uneven links_allow)   (goal: at most 1.10)"
  echo "  Pellanor time / aria2c -x6 time:            $(ratio pellanor_uneven aria2c_uneven)   (goal: below 1.00)"
  echo "  Pellanor time / axel -n 6 time:             $(ratio pellanor_uneven axel_uneven)   (goal: below 1.00)"
fi
