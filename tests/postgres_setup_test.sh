#!/usr/bin/env bash
# The README's steps that point a bench at a PostgreSQL server, run as written against a real
# PostgreSQL of its own: its code blocks are taken from the README and run in order, with the
# names of this machine put in (the server's name, port, network and folders; see `adapt`). The
# server listens on 127.0.0.1 only, and everything lives in a temporary folder, removed at the end.
#   tests/postgres_setup_test.sh PATH/TO/kelvaro-results README.md
# Needs PostgreSQL's server programs (initdb, pg_ctl; scripts/install-deps.sh --test) and openssl.
set -euo pipefail
tool="$(realpath "${1:?usage: postgres_setup_test.sh KELVARO_RESULTS README}")"
readme="$(realpath "${2:?usage: postgres_setup_test.sh KELVARO_RESULTS README}")"

bin=""
for dir in $(command -v initdb >/dev/null && dirname "$(realpath "$(command -v initdb)")") \
  $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
  if [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then bin="$dir"; break; fi
done
[ -n "$bin" ] || { echo "postgres_setup_test: no initdb and pg_ctl: install postgresql" >&2; exit 1; }
command -v openssl >/dev/null || { echo "postgres_setup_test: openssl is not installed" >&2; exit 1; }

work="$(mktemp -d /tmp/kpgsetup-XXXXXX)"   # short: the server's socket path must fit
data="$work/data"
sock="$work/s"
port=$((40000 + $$ % 10000))
as_server=()
if [ "$(id -u)" -eq 0 ]; then as_server=(runuser -u postgres --); fi
server_running=0
cleanup() {
  local status=$?
  if [ "$server_running" -eq 1 ]; then
    "${as_server[@]}" "$bin/pg_ctl" -D "$data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() {
  echo "postgres_setup_test: $*" >&2
  [ -f "$work/log/server.log" ] && tail -20 "$work/log/server.log" >&2
  exit 1
}

# The code blocks of the README's part on the server, in order, one file each (block1 ...), their
# list indentation taken off.
awk -v out="$work/block" '
  /^To point a fab.s benches at one server/ { on = 1 }
  /^\*\*`kelvaro-results`\*\*/ { on = 0 }
  !on { next }
  /^ *```/ {
    if (inside) { inside = 0; close(file); next }
    inside = 1; n++; file = out n; match($0, /^ */); indent = RLENGTH; printf "" > file; next
  }
  inside { print substr($0, indent + 1) >> file }
' "$readme"
blocks=$(ls "$work"/block* | wc -l)
[ "$blocks" -eq 9 ] || fail "the README's server part has $blocks code blocks, this test follows 9"

# What stands for the fab in the README, made this machine's.
adapt() {
  sed -e "s|dbhost:5432|localhost:$port|g" \
      -e "s|@dbhost/|@localhost:$port/|g" \
      -e "s|/etc/postgresql/15/main/|$data/|g" \
      -e "s|listen_addresses = '\*'|listen_addresses = '127.0.0.1'|" \
      -e "s|10\.20\.0\.0/16|127.0.0.1/32|g" \
      -e "s|/etc/kelvaro/|$work/etc-kelvaro/|g"
}
block() { adapt <"$work/block$1"; }
# Runs a block of commands in a shell of its own with no terminal, so a password prompt reads
# standard input. `sudo -u postgres` is the server's superuser over its socket.
run_block() {
  local n="$1"
  { cat <<EOF
sudo() {
  if [ "\$1" = -u ]; then shift 2; PGHOST="$sock" PGPORT="$port" PGUSER=postgres "\$@"; else "\$@"; fi
}
set -e
EOF
    block "$n"; } >"$work/run$n.sh"
  setsid -w bash "$work/run$n.sh"
}
psql_admin() { PGHOST="$sock" PGPORT="$port" "$bin/psql" -X -q -t -A -U postgres -d kelvaro -c "$1"; }
restart() {
  "${as_server[@]}" "$bin/pg_ctl" -D "$data" -l "$work/log/server.log" -w -t 30 restart >/dev/null ||
    fail "the server did not start again"
}

# --- A CA, and the server's certificate for the name "localhost" ---
mkdir -p "$sock" "$work/ca" "$work/bench" "$work/home"
cd "$work/ca"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kelvaro test CA" \
  -keyout ca.key -out ca.crt 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName = DNS:localhost\n' >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
  -out server.crt 2>/dev/null

# --- A PostgreSQL server in the temporary folder: local logins trusted, none over the network ---
mkdir -p "$work/log"
if [ "${#as_server[@]}" -gt 0 ]; then chmod 0755 "$work"; chown postgres: "$sock" "$work/log"; install -d -o postgres "$data"; fi
"${as_server[@]}" "$bin/initdb" -D "$data" -U postgres --auth-local=trust --auth-host=reject \
  --no-sync -E UTF8 --locale=C >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; fail "initdb failed"; }
# No other line for logins over the network, as for the benches' network on a server as installed.
sed -i '/^host/d' "$data/pg_hba.conf"
cat >>"$data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$sock'
port = $port
fsync = off
EOF
"${as_server[@]}" "$bin/pg_ctl" -D "$data" -l "$work/log/server.log" -w -t 30 start >/dev/null || fail "the server did not start"
server_running=1
# The certificate the README's postgresql.conf lines name, the key the server's alone.
install -m 0644 "$work/ca/server.crt" "$data/dbhost.crt"
install -m 0600 "$work/ca/server.key" "$data/dbhost.key"
install -m 0644 "$work/ca/ca.crt" "$data/fab-ca.crt"
if [ "${#as_server[@]}" -gt 0 ]; then chown postgres: "$data/dbhost.crt" "$data/dbhost.key" "$data/fab-ca.crt"; fi

# --- Step 1: the role and its database, the password typed at the prompt ---
PGPASS_TYPED="Bench-pass-$$"
printf '%s\n%s\n' "$PGPASS_TYPED" "$PGPASS_TYPED" | run_block 1 >"$work/step1.log" 2>&1 ||
  { cat "$work/step1.log" >&2; fail "step 1 (createuser, createdb) failed"; }
[ "$(psql_admin "SELECT rolcanlogin AND rolpassword LIKE 'SCRAM-SHA-256%' FROM pg_authid WHERE rolname = 'qa'")" = t ] ||
  fail "step 1 made no role qa that logs in with a password"
[ "$(psql_admin "SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'kelvaro'")" = qa ] ||
  fail "step 1 made no database kelvaro owned by qa"

# --- Step 2: listening, TLS, pg_hba.conf ---
block 2 >>"$data/postgresql.conf"
{ block 3; cat "$data/pg_hba.conf"; } >"$work/hba" && cat "$work/hba" >"$data/pg_hba.conf"
restart

# --- Steps 3 to 5 on the bench: the CA, the password, the server for every login ---
export HOME="$work/home"
cd "$work/bench"
cp "$work/ca/ca.crt" fab-ca.crt
run_block 4 || fail "step 3 (the CA's certificate) failed"
[ "$(stat -c %a "$work/etc-kelvaro/db-ca.crt")" = 644 ] || fail "step 3: the CA's certificate is not mode 0644"
# What the README says to type, as this machine's.
typed="$(sed -n 's/.*# type \([^,]*\),.*/\1/p' "$work/block5" | adapt | sed "s/PASSWORD/$PGPASS_TYPED/")"
[ -n "$typed" ] || fail "step 4 does not say what to type"
printf '%s\n' "$typed" | run_block 5 || fail "step 4 (~/.pgpass) failed"
[ "$(stat -c %a "$HOME/.pgpass")" = 600 ] || fail "step 4: ~/.pgpass is not mode 0600"
export KELVARO_SYSTEM_INI="$work/etc-kelvaro/kelvaro.ini"
block 6 >"$KELVARO_SYSTEM_INI"

# --- Step 6: a bench's earlier session log imported and sent ---
mkdir -p sessions/LOT-7
printf '%s\n' \
  'Serial,Timestamp,PASS/FAIL,Z Reading,Z Spec,Z Min,Z Max,Lower Limit,Upper Limit,IsDiff,FileName' \
  '"SN-1001","2026/DEC/16 05:10:42","PASS",99.895,100.000,99.144,100.640,95.000,105.000,1,sessions/LOT-7/readings/_20261216_051042-0.png' \
  '"SN-1002","2026/DEC/16 05:10:44","FAIL",99.837,100.000,99.209,100.410,95.000,105.000,1,sessions/LOT-7/readings/_20261216_051044-1.png' \
  >sessions/LOT-7/_log.csv
export PATH="$(dirname "$tool"):$PATH"
said="$(run_block 7 2>&1)" || fail "step 6 (import and push) failed: $said"
echo "$said" | grep -qx '3 records sent, 0 waiting' || fail "step 6 said: $said"
[ "$(psql_admin "SELECT string_agg(serial, ',' ORDER BY serial) FROM readings")" = SN-1001,SN-1002 ] ||
  fail "the readings are not on the server"
[ "$(psql_admin "SELECT pg_get_userbyid(relowner) FROM pg_class WHERE relname = 'readings'")" = qa ] ||
  fail "the tables were not made by the benches' role"

# What the README says each failure is named by, and that every one of them is needed.
expect_refused() {   # what, the text that names it, then the tool's arguments
  local what="$1" reason="$2" out
  shift 2
  if out="$(kelvaro-results "$@" 2>&1)"; then fail "$what: the login was taken"; fi
  echo "$out" | grep -qF "$reason" || fail "$what: not \"$reason\": $out"
  echo "$out" | grep -qF "$PGPASS_TYPED" && fail "$what: the password was shown"
  echo "refused as it should be: $what"
}
chmod 0644 "$HOME/.pgpass"
expect_refused "a ~/.pgpass others may read" "no password supplied" push
chmod 0600 "$HOME/.pgpass"
url="$(sed -n 's/^results = //p' "$KELVARO_SYSTEM_INI")"
expect_refused "the server named otherwise than its certificate" 'does not match host name "127.0.0.1"' \
  push --results "${url/localhost/127.0.0.1}"
expect_refused "a login without TLS" "no pg_hba.conf entry" push --results "${url%%\?*}?sslmode=disable"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Another CA" -keyout other.key -out other.crt 2>/dev/null
expect_refused "a server signed by another CA" "certificate verify failed" \
  push --results "${url%%\?*}?sslmode=verify-full&sslrootcert=$PWD/other.crt"
mv "$HOME/.pgpass" "$HOME/pgpass.kept"
printf 'localhost:%s:kelvaro:qa:not-the-password\n' "$port" >"$HOME/.pgpass"
chmod 0600 "$HOME/.pgpass"
expect_refused "a wrong password" "password authentication failed" push
mv "$HOME/pgpass.kept" "$HOME/.pgpass"

# --- Without passwords: the bench's client certificate ---
rm "$HOME/.pgpass"
grep -o "ssl_ca_file = '[^']*'" "$readme" | head -1 | adapt >>"$data/postgresql.conf"
install -m 0644 "$work/ca/ca.crt" "$data/fab-ca.crt"
{ block 8; grep -v '^hostssl' "$data/pg_hba.conf"; } >"$work/hba" && cat "$work/hba" >"$data/pg_hba.conf"
restart
cd "$work/ca"
openssl req -newkey rsa:2048 -nodes -subj "/CN=qa" -keyout bench.key -out bench.csr 2>/dev/null
openssl x509 -req -in bench.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out bench.crt 2>/dev/null
install -m 0644 bench.crt "$work/etc-kelvaro/bench.crt"
# As the README has it: root's, its group may read it. libpq takes a key of the user's own only
# when no one else may read it.
if [ "$(id -u)" -eq 0 ]; then
  install -m 0640 bench.key "$work/etc-kelvaro/bench.key"
  if getent group plugdev >/dev/null; then chgrp plugdev "$work/etc-kelvaro/bench.key"; fi
else
  install -m 0600 bench.key "$work/etc-kelvaro/bench.key"
fi
cd "$work/bench"
block 9 >"$KELVARO_SYSTEM_INI"
said="$(kelvaro-results push 2>&1)" || fail "the client certificate's login failed: $said"
echo "$said" | grep -qx '0 records sent, 0 waiting' || fail "with the client certificate: $said"
chmod 0644 "$work/etc-kelvaro/bench.key"
expect_refused "a client key others may read" "private key file" push
echo "the README's server steps work as written"
