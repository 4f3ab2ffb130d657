#!/usr/bin/env bash
# FTP transfer speed on loopback: a 1 GiB file uploaded to and downloaded from pyftpdlib by
# Tessaly's command line (tessaly get / tessaly put), curl and lftp, several runs each, taking turns.
# Prints the median wall time of each and the component's ratio to curl and lftp (above 1 means
# slower). Every copy is checked byte for byte. Installs curl and lftp with apt-get when missing.
#
#   bench/ftp_transfer.sh             # 3 runs each
#   RUNS=5 SIZE_MB=512 bench/ftp_transfer.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HARBEL_BUILD_DIR:-$root/build}
runs=${RUNS:-3}
size_mb=${SIZE_MB:-1024}

# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
ensure_tools curl=curl lftp=lftp py:pyftpdlib=python3-pyftpdlib
tool="$build/bin/tessaly"
[ -x "$tool" ] || { HARBEL_BUILD_DIR=$build "$root/scripts/build" >&2; }

# Files live in memory when there is room, so the figures measure the transfer and not the disk's
# write-back (WORK_DIR chooses another place).
base=${WORK_DIR:-/tmp}
if [ -z "${WORK_DIR:-}" ] && [ -d /dev/shm ]; then
  free_mb=$(df -Pm /dev/shm | awk 'NR==2 {print $4}')
  [ "${free_mb:-0}" -gt $((size_mb * 5)) ] && base=/dev/shm
fi
work=$(mktemp -d "$base/harbel-ftpbench.XXXXXX")
cleanup() {
  stop_servers
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/server" "$work/local"
echo "Making a ${size_mb} MiB file of random bytes..." >&2
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/local/source.bin"
cp "$work/local/source.bin" "$work/server/source.bin"
sum=$(cksum < "$work/local/source.bin")

start_pyftpd "$work/server" "$work" --user bench --password bench
port=$ftp_port
url="ftp://bench:bench@127.0.0.1:$port"

now() { date +%s.%N; }
check() {  # file
  [ "$(cksum < "$1")" = "$sum" ] || { echo "MISMATCH: $1" >&2; exit 1; }
}

run_one() {  # client direction -> prints seconds
  local client=$1 dir=$2 t0 t1
  rm -f "$work/local/down.bin" "$work/server/up.bin"
  t0=$(now)
  case "$client.$dir" in
    tessaly.down) "$tool" get --quiet "$url/source.bin" "$work/local/down.bin" ;;
    tessaly.up)   "$tool" put --quiet "$work/local/source.bin" "$url/up.bin" ;;
    curl.down)    curl -s -o "$work/local/down.bin" "$url/source.bin" ;;
    curl.up)      curl -s -T "$work/local/source.bin" "$url/up.bin" ;;
    lftp.down)    lftp -c "set net:max-retries 1; open $url; get source.bin -o $work/local/down.bin" ;;
    lftp.up)      lftp -c "set net:max-retries 1; open $url; put $work/local/source.bin -o up.bin" ;;
  esac
  t1=$(now)
  if [ "$dir" = down ]; then check "$work/local/down.bin"; else check "$work/server/up.bin"; fi
  echo "$t1 - $t0" | bc -l
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A results
for dir in down up; do
  for client in tessaly curl lftp; do : > "$work/times.$client.$dir"; done
  for r in $(seq "$runs"); do
    for client in tessaly curl lftp; do
      t=$(run_one "$client" "$dir")
      echo "$t" >> "$work/times.$client.$dir"
      printf '  run %d %-8s %-4s %6.2f s\n' "$r" "$client" "$dir" "$t" >&2
    done
  done
  for client in tessaly curl lftp; do
    results[$client.$dir]=$(median < "$work/times.$client.$dir")
  done
done

echo
printf '%-10s %12s %12s\n' "client" "download s" "upload s"
for client in tessaly curl lftp; do
  printf '%-10s %12.2f %12.2f\n' "$client" "${results[$client.down]}" "${results[$client.up]}"
done
echo
for other in curl lftp; do
  printf 'tessaly/%s: download %.2f, upload %.2f\n' "$other" \
    "$(echo "${results[tessaly.down]} / ${results[$other.down]}" | bc -l)" \
    "$(echo "${results[tessaly.up]} / ${results[$other.up]}" | bc -l)"
done
