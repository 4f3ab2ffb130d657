#!/usr/bin/env bash
# Many small files over FTP on loopback: a tree of 1,000 files of 1 to 64 KiB (random bytes from a
# fixed seed) in 10 folders, downloaded and uploaded whole by Tessaly's command line (`tessaly
# mirror` over 1 and 4 connections) and `lftp mirror` (--parallel=1 and =4), against pyftpdlib
# and vsftpd; then one 1 GiB file both ways, `tessaly get/put` against curl. Several runs each,
# taking turns; every copy is checked (sha256 of the whole tree). Prints the median wall time of
# each and Tessaly's ratios to its peers from the same run (above 1 means slower). Installs curl,
# lftp, pyftpdlib and vsftpd with apt-get when missing.
#
# curl moves a list of files file by file over one connection (one curl, -K with a url/output or
# upload-file/url pair per file). curl 7.88 waits up to a second before it opens a reused
# connection's next data connection, so it takes the first CURL_FILES files of the tree, in the
# first run only, and its figure is given per file beside Tessaly's.
#
#   bench/ftp_many_files.sh                 # 3 runs each
#   RUNS=5 FILES=300 BIG_MB=256 CURL_FILES=50 bench/ftp_many_files.sh
#   SERVERS=pyftpdlib bench/ftp_many_files.sh
#
# vsftpd runs from a configuration written here, as the user who starts the script, on a free
# port: listen=YES with run_as_launching_user=YES, anonymous logins only, uploads into pub/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HARBEL_BUILD_DIR:-$root/build}
runs=${RUNS:-3}
files=${FILES:-1000}
big_mb=${BIG_MB:-1024}
curl_files=${CURL_FILES:-100}
servers=${SERVERS:-"pyftpdlib vsftpd"}

# shellcheck source=bench/common.sh
source "$root/bench/common.sh"
ensure_tools curl=curl lftp=lftp py:pyftpdlib=python3-pyftpdlib /usr/sbin/vsftpd=vsftpd
tool="$build/bin/tessaly"
[ -x "$tool" ] || { HARBEL_BUILD_DIR=$build "$root/scripts/build" >&2; }

# Files live in memory when there is room, so the figures measure the transfers and not the disk.
base=${WORK_DIR:-/tmp}
if [ -z "${WORK_DIR:-}" ] && [ -d /dev/shm ]; then
  free_mb=$(df -Pm /dev/shm | awk 'NR==2 {print $4}')
  [ "${free_mb:-0}" -gt $((big_mb * 6 + 1024)) ] && base=/dev/shm
fi
work=$(mktemp -d "$base/harbel-manyfiles.XXXXXX")
cleanup() {
  stop_servers
  rm -rf "$work"
}
trap cleanup EXIT

echo "Making $files files in 10 folders and a ${big_mb} MiB file..." >&2
make_small_tree "$work/tree" "$files"
(cd "$work/tree" && find . -type f | sed 's|^\./||' | sort) > "$work/list"
head -n "$curl_files" "$work/list" > "$work/curl.list"
mkdir -p "$work/curltree"
(cd "$work/tree" && xargs -a "$work/curl.list" cp --parents -t "$work/curltree")
head -c $((big_mb * 1024 * 1024)) /dev/urandom > "$work/big.bin"

tree_want=$(tree_sum "$work/tree")
curl_want=$(tree_sum "$work/curltree")
big_want=$(sha256sum < "$work/big.bin" | cut -d' ' -f1)

# The servers: each serves a folder in which src/ holds the tree, big/ the big file, and up/ takes
# uploads.
start_vsftpd() {  # DIR: anonymous vsftpd serving DIR (not writable; DIR/pub is); sets ftp_port
  local dir=$1
  ftp_port=$(free_port)
  mkdir -p "$work/vsftpd-empty"
  cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$ftp_port
background=NO
run_as_launching_user=YES
anonymous_enable=YES
no_anon_password=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_world_readable_only=NO
anon_umask=022
anon_root=$dir
secure_chroot_dir=$work/vsftpd-empty
seccomp_sandbox=NO
xferlog_enable=NO
max_clients=100
max_per_ip=100
CONF
  /usr/sbin/vsftpd "$work/vsftpd.conf" > "$work/vsftpd.log" 2>&1 &
  bench_pids+=($!)
  for _ in $(seq 50); do
    curl -s -o /dev/null "ftp://127.0.0.1:$ftp_port/" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "vsftpd did not start" >&2
  cat "$work/vsftpd.log" >&2
  return 1
}

declare -A url served
for server in $servers; do
  case $server in
    pyftpdlib)
      served[$server]=$work/py
      mkdir -p "${served[$server]}/src"
      start_pyftpd "${served[$server]}" "$work" --user bench --password bench
      url[$server]="ftp://bench:bench@127.0.0.1:$ftp_port"
      ;;
    vsftpd)
      # The anonymous root may not be writable by the session; pub/ is.
      served[$server]=$work/vs/pub
      mkdir -p "${served[$server]}/src"
      chmod 755 "$work/vs"
      chmod 777 "${served[$server]}"
      start_vsftpd "$work/vs"
      url[$server]="ftp://127.0.0.1:$ftp_port/pub"
      ;;
    *) echo "unknown server $server" >&2; exit 2 ;;
  esac
  cp -a "$work/tree/." "${served[$server]}/src/"
  mkdir -p "${served[$server]}/big"
  cp "$work/big.bin" "${served[$server]}/big/big.bin"
done

# curl's list of files: one url/output (download) or upload-file/url (upload) pair per file.
curl_lists() {  # SERVER
  local u=${url[$1]} f
  : > "$work/curl.down"; : > "$work/curl.up"
  while read -r f; do
    printf 'url = "%s/src/%s"\noutput = "%s/down/%s"\n' "$u" "$f" "$work" "$f" >> "$work/curl.down"
    printf 'upload-file = "%s/tree/%s"\nurl = "%s/up/%s"\n' "$work" "$f" "$u" "$f" >> "$work/curl.up"
  done < "$work/curl.list"
}

now() { date +%s.%N; }

# One run of TOOL in DIRECTION (down, up, bigdown, bigup) against SERVER: prints the seconds, or
# "fail" when the command failed or the copy differs.
run_one() {
  local t=$1 dir=$2 server=$3 u=${url[$3]} srv=${served[$3]} t0 t1 ok=0
  rm -rf "$work/down" "$srv/up" "$work/big.down"
  mkdir -p "$srv/up"
  chmod 777 "$srv/up"
  t0=$(now)
  case "$t.$dir" in
    tessaly1.down) "$tool" mirror --quiet --parallel 1 "$u/src" "$work/down" ;;
    tessaly4.down) "$tool" mirror --quiet --parallel 4 "$u/src" "$work/down" ;;
    tessaly1.up)   "$tool" mirror --reverse --quiet --parallel 1 "$work/tree" "$u/up" ;;
    tessaly4.up)   "$tool" mirror --reverse --quiet --parallel 4 "$work/tree" "$u/up" ;;
    lftp1.down)    lftp -c "set net:max-retries 1; open $u; mirror --parallel=1 src $work/down" ;;
    lftp4.down)    lftp -c "set net:max-retries 1; open $u; mirror --parallel=4 src $work/down" ;;
    lftp1.up)      lftp -c "set net:max-retries 1; open $u; mirror -R --parallel=1 $work/tree up" ;;
    lftp4.up)      lftp -c "set net:max-retries 1; open $u; mirror -R --parallel=4 $work/tree up" ;;
    curl.down)     curl -s --create-dirs -K "$work/curl.down" ;;
    curl.up)       curl -s --ftp-create-dirs -K "$work/curl.up" ;;
    tessaly.bigdown) "$tool" get --quiet "$u/big/big.bin" "$work/big.down" ;;
    tessaly.bigup)   "$tool" put --quiet "$work/big.bin" "$u/up/big.bin" ;;
    curl.bigdown)  curl -s -o "$work/big.down" "$u/big/big.bin" ;;
    curl.bigup)    curl -s -T "$work/big.bin" "$u/up/big.bin" ;;
  esac >/dev/null 2>"$work/err" || ok=1
  t1=$(now)
  local want=$tree_want
  [ "$t" = curl ] && want=$curl_want
  if [ $ok -eq 0 ]; then
    case $dir in
      down) [ "$(tree_sum "$work/down")" = "$want" ] || ok=2 ;;
      up) [ "$(tree_sum "$srv/up")" = "$want" ] || ok=2 ;;
      bigdown) [ "$(sha256sum < "$work/big.down" | cut -d' ' -f1)" = "$big_want" ] || ok=2 ;;
      bigup) [ "$(sha256sum < "$srv/up/big.bin" | cut -d' ' -f1)" = "$big_want" ] || ok=2 ;;
    esac
  fi
  case $ok in
    0) echo "$t1 - $t0" | bc -l ;;
    1) echo "  $t $dir on $server failed: $(head -3 "$work/err")" >&2; echo fail ;;
    2) echo "  $t $dir on $server: the copy differs from the source" >&2; echo fail ;;
  esac
}

median() { grep -v fail | sort -g | awk '{a[NR]=$1} END {if (NR==0) print "nan"; else print a[int((NR+1)/2)]}'; }

declare -A results
measure() {  # SERVER DIRECTION TOOL...
  local server=$1 dir=$2 t r s
  shift 2
  for t in "$@"; do : > "$work/times.$t"; done
  for r in $(seq "$runs"); do
    for t in "$@"; do
      # curl's share of small files runs once (see above).
      if [ "$t" = curl ] && [ "$r" -gt 1 ] && { [ "$dir" = down ] || [ "$dir" = up ]; }; then
        continue
      fi
      s=$(run_one "$t" "$dir" "$server")
      echo "$s" >> "$work/times.$t"
      [ "$s" = fail ] || printf '  run %d %-9s %-8s %-9s %7.3f s\n' "$r" "$server" "$dir" "$t" "$s" >&2
    done
  done
  for t in "$@"; do results[$server.$dir.$t]=$(median < "$work/times.$t"); done
}

ratio() { echo "${results[$1]} / ${results[$2]}" | bc -l 2>/dev/null || echo nan; }

for server in $servers; do
  curl_lists "$server"
  for dir in down up; do
    measure "$server" "$dir" tessaly1 lftp1 tessaly4 lftp4 curl
  done
  for dir in bigdown bigup; do
    measure "$server" "$dir" tessaly curl
  done
done

echo
echo "$files files ($(du -sk "$work/tree" | cut -f1) KiB) in 10 folders; one file of ${big_mb} MiB; median of $runs runs, seconds"
for server in $servers; do
  echo
  printf '%-10s %-9s %10s %10s\n' "$server" tool download upload
  for t in tessaly1 lftp1 tessaly4 lftp4; do
    printf '%-10s %-9s %10.3f %10.3f\n' "" "$t" "${results[$server.down.$t]}" "${results[$server.up.$t]}"
  done
  printf '%-10s %-9s %10.3f %10.3f   (%s files, one run)\n' "" curl "${results[$server.down.curl]}" "${results[$server.up.curl]}" "$curl_files"
  for t in tessaly curl; do
    printf '%-10s %-9s %10.3f %10.3f   (%s MiB)\n' "" "$t" "${results[$server.bigdown.$t]}" "${results[$server.bigup.$t]}" "$big_mb"
  done
  printf '  tessaly 1 / lftp --parallel=1: download %.2f, upload %.2f   (goal: at most 1.5)\n' \
    "$(ratio "$server.down.tessaly1" "$server.down.lftp1")" "$(ratio "$server.up.tessaly1" "$server.up.lftp1")"
  printf '  tessaly 4 / lftp --parallel=4: download %.2f, upload %.2f   (goal: at most 1.2)\n' \
    "$(ratio "$server.down.tessaly4" "$server.down.lftp4")" "$(ratio "$server.up.tessaly4" "$server.up.lftp4")"
  printf '  per file, ms: tessaly 1 %.1f / %.1f, lftp 1 %.1f / %.1f, curl %.1f / %.1f (download / upload)\n' \
    "$(echo "${results[$server.down.tessaly1]} * 1000 / $files" | bc -l)" "$(echo "${results[$server.up.tessaly1]} * 1000 / $files" | bc -l)" \
    "$(echo "${results[$server.down.lftp1]} * 1000 / $files" | bc -l)" "$(echo "${results[$server.up.lftp1]} * 1000 / $files" | bc -l)" \
    "$(echo "${results[$server.down.curl]} * 1000 / $curl_files" | bc -l)" "$(echo "${results[$server.up.curl]} * 1000 / $curl_files" | bc -l)"
  printf '  tessaly / curl, %s MiB: download %.2f, upload %.2f   (goal: at most 1)\n' "$big_mb" \
    "$(ratio "$server.bigdown.tessaly" "$server.bigdown.curl")" "$(ratio "$server.bigup.tessaly" "$server.bigup.curl")"
done
