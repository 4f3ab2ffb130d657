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

transfer_work ftpbench "$size_mb"
make_transfer_file "$size_mb"

start_pyftpd "$work/server" "$work" --user bench --password bench
port=$ftp_port
url="ftp://bench:bench@127.0.0.1:$port"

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

time_transfers tessaly curl lftp
