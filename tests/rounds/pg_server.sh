#!/usr/bin/env bash
# A private PostgreSQL server for one test run: `start STATE` makes a cluster in a new temporary
# folder, starts it on a free port of 127.0.0.1 and writes its folder and connection URL into the
# file STATE; `stop STATE` stops it and removes the folder. As root the server runs as the
# postgres account the Debian package creates, since PostgreSQL refuses to run as root. A system
# cluster is never touched.
set -euo pipefail
action=$1 state=$2
as=()
[ "$(id -u)" -eq 0 ] && as=(runuser -u postgres --)

stop() {
  [ -f "$state" ] || return 0
  local dir
  dir=$(sed -n 1p "$state")
  if [ -d "$dir/data" ]; then
    "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir" "$state"
}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg_server: no PostgreSQL server programs in /usr/lib/postgresql/*/bin (scripts/bootstrap installs postgresql)" >&2
  exit 1
fi

case $action in
  start)
    stop
    dir=$(mktemp -d /tmp/rounds-pg.XXXXXX)
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '%s\npostgresql://postgres@127.0.0.1:%s/postgres\n' "$dir" "$port" >"$state"
    if ! "${as[@]}" "$bin/initdb" -D "$dir/data" -A trust -U postgres --no-sync >"$dir/initdb.log" 2>&1; then
      echo "pg_server: initdb failed in $dir:" >&2
      cat "$dir/initdb.log" >&2
      stop
      exit 1
    fi
    # A throwaway cluster: no fsync, few connections' worth of memory.
    if ! "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
        -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off" start >/dev/null; then
      echo "pg_server: the server did not start on 127.0.0.1:$port:" >&2
      cat "$dir/server.log" >&2
      stop
      exit 1
    fi
    echo "pg_server: PostgreSQL on 127.0.0.1:$port in $dir"
    ;;
  stop) stop ;;
  *) echo "usage: pg_server.sh start|stop STATE" >&2; exit 2 ;;
esac
