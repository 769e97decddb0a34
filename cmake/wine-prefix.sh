#!/bin/sh
# wine-prefix.sh WINE WINESERVER: makes the tests' Wine prefix ($WINEPREFIX)
# and leaves its server running for them.  Wine's own processes (the
# server, winedevice.exe) outlive the set-up: their streams go to a log
# beside the prefix, never to the test runner's pipes, which they would
# hold open.  The set-up is bounded in time and tried twice.
wine=$1
server=$2
log="$WINEPREFIX.log"
: > "$log"
ok=1
for try in 1 2; do
  if timeout 300 "$wine" wineboot -i < /dev/null >> "$log" 2>&1; then
    ok=0
    break
  fi
  echo "wineboot failed (try $try)" >> "$log"
  "$server" -k < /dev/null >> "$log" 2>&1
done
if [ "$ok" -ne 0 ]; then
  cat "$log"
  exit 1
fi
# Let the set-up's server end, then start the one the tests share.
"$server" -k < /dev/null >> "$log" 2>&1
timeout 60 "$server" -w < /dev/null >> "$log" 2>&1
"$server" -p < /dev/null >> "$log" 2>&1
exit 0
