#!/usr/bin/env bash
# A quick session of three readings, driven from a shell script through kelvaro's control
# socket: limits set, a session started, three boards measured and logged, the report made.
# Start the program first:  kelvaro --simulate --control "$XDG_RUNTIME_DIR/kelvaro.sock"
# then:                     docs/examples/remote-session.sh "$XDG_RUNTIME_DIR/kelvaro.sock"
set -euo pipefail
socket="${1:?usage: remote-example.sh SOCKET}"
ctl() { "${KELVARO_CTL:-kelvaro-ctl}" --socket "$socket" "$@"; }

ctl '*IDN?'
ctl 'CONF:AUTO OFF' 'CONF:LIM 95,105' SESS:QUICK
for serial in SN-1001 SN-1002 SN-1003; do
  # LOG answers once a fresh acquisition has completed and is logged; READ? then shows it.
  ctl "SESS:SERIAL $serial" LOG 'READ?'
done
ctl SESS:END
