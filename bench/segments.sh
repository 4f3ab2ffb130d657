#!/usr/bin/env bash
# Parallel segments and FTP retrieval speed on loopback.
#
# 1. nginx serves a file with a per-connection rate limit (limit_rate). Pellanor over one
#    connection and over six segments (`pellanor --download --segments`) is compared with
#    `aria2c -x6 -s6` and `axel -n 6`. Six segments should be about six times faster than one.
#    nginx sends a rate-limited reply in pieces of up to 2 MiB (sendfile_max_chunk), the first one
#    at once: every new request starts with a free piece. With small files this bonus decides the
#    result (a tool that makes many short requests wins whole seconds), so the defaults use a file
#    large enough that each connection's steady rate dominates; SIZE_MB=64 RATE=2m shows the other
#    regime.
# 2. pyftpdlib serves a 1 GiB file; Pellanor (active and passive data connection) is compared with
#    curl and wget, one connection each.
# Every download is checked byte for byte against its source. Prints the median wall time of each
# tool and the ratios. Installs aria2, axel, curl, wget, nginx-light, python3-pyftpdlib, GNU time
# and bc with apt-get when they are missing.
#
#   bench/segments.sh                       # 1 run each
#   RUNS=3 SIZE_MB=256 RATE=8m FTP_MB=1024 bench/segments.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HARBEL_BUILD_DIR:-$root/build}
runs=${RUNS:-1}
size_mb=${SIZE_MB:-256}
rate=${RATE:-8m}
ftp_mb=${FTP_MB:-1024}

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
echo "Making a ${size_mb} MiB and a ${ftp_mb} MiB file of random bytes..." >&2
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/www/file.bin"
head -c $((ftp_mb * 1024 * 1024)) /dev/urandom > "$work/ftp/big.bin"
start_nginx "$work/www" "$work" "$rate"
start_pyftpd "$work/ftp" "$work"

url="http://127.0.0.1:$nginx_port/file.bin"
furl="ftp://tess:secret@127.0.0.1:$ftp_port/big.bin"
out="$work/out/file.bin"
export HARBEL_HOME="$work/home" HARBEL_REGISTRY="$work/home/registry.reg"
declare -A cmd=(
  [pellanor_1]="$build/bin/pellanor --download $url -o $out --overwrite"
  [pellanor_6]="$build/bin/pellanor --download $url -o $out --overwrite --segments"
  [aria2c_6]="aria2c -q -x6 -s6 -k1M --allow-overwrite=true --file-allocation=none -d $work/out -o file.bin $url"
  [axel_6]="axel -q -n 6 -o $out $url"
  [pellanor_ftp]="$build/bin/pellanor --download $furl -o $out --overwrite"
  [pellanor_pasv]="$build/bin/pellanor --download $furl -o $out --overwrite --passive"
  [curl_ftp]="curl -s -o $out $furl"
  [wget_ftp]="wget -q -O $out $furl"
)
declare -A source=(
  [pellanor_1]=$work/www/file.bin [pellanor_6]=$work/www/file.bin [aria2c_6]=$work/www/file.bin
  [axel_6]=$work/www/file.bin [pellanor_ftp]=$work/ftp/big.bin [pellanor_pasv]=$work/ftp/big.bin
  [curl_ftp]=$work/ftp/big.bin [wget_ftp]=$work/ftp/big.bin
)
tools=(pellanor_1 pellanor_6 aria2c_6 axel_6 pellanor_ftp pellanor_pasv curl_ftp wget_ftp)

# One run: the wall time of the command, checked byte for byte against the source.
measure() {
  rm -f "$out" "$out.st"
  sync
  /usr/bin/time -f "%e" -o "$work/time.txt" ${cmd[$1]} >/dev/null 2>&1 || { echo "fail"; return; }
  if ! cmp -s "$out" "${source[$1]}"; then
    echo "$1: $(cmp "$out" "${source[$1]}" 2>&1 | head -1); sizes $(stat -c %s "$out") $(stat -c %s "${source[$1]}")" >&2
    echo "corrupt"
    return
  fi
  cat "$work/time.txt"
}

declare -A walls
for r in $(seq "$runs"); do
  for t in "${tools[@]}"; do
    res=$(measure "$t")
    if [ "$res" = fail ] || [ "$res" = corrupt ]; then
      echo "run $r: $t: $res" >&2
      continue
    fi
    walls[$t]+="$res "
    echo "run $r: $t: wall ${res}s" >&2
  done
done

median() { tr ' ' '\n' | { grep -v '^$' || true; } | sort -g | awk '{a[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
declare -A mw
echo
printf "%-14s %10s   (median of %d runs)\n" tool wall_s "$runs"
for t in "${tools[@]}"; do
  mw[$t]=$(echo "${walls[$t]:-}" | median)
  printf "%-14s %10s\n" "$t" "${mw[$t]}"
done
ratio() {
  if [ "${mw[$1]}" = nan ] || [ "${mw[$2]}" = nan ]; then echo "n/a"; else echo "scale=2; ${mw[$1]} / ${mw[$2]}" | bc -l; fi
}
echo
echo "HTTP, $size_mb MiB, limit_rate $rate per connection:"
echo "  six segments vs one connection (speed-up):  $(ratio pellanor_1 pellanor_6)x   (goal: at least 5)"
echo "  Pellanor time / aria2c -x6 time:            $(ratio pellanor_6 aria2c_6)   (goal: at most 1.10)"
echo "  Pellanor time / axel -n 6 time:             $(ratio pellanor_6 axel_6)"
echo "FTP, $ftp_mb MiB from pyftpdlib, one connection:"
echo "  Pellanor (active) time / curl time:         $(ratio pellanor_ftp curl_ftp)"
echo "  Pellanor (active) time / wget time:         $(ratio pellanor_ftp wget_ftp)"
echo "  Pellanor (passive) time / curl time:        $(ratio pellanor_pasv curl_ftp)"
