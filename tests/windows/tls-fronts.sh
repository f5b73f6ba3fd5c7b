# shellcheck shell=bash
# Sourced by scripts/test-windows.sh: HTTPS fronts for the WinHTTP certificate tests.
#
# start_tls_fronts makes a throw-away test CA with a server certificate for localhost, and a
# self-signed certificate nobody trusts, starts one tests/windows/tls-front.mjs with each, and
# exports what the tests need (Wine passes the environment on):
#   WRENMOOR_TEST_TLS_CA          the CA certificate, DER in base64 (the tests trust it while
#                                 they run, in the Wine prefix's current-user Root store)
#   WRENMOOR_TEST_TLS_TRUSTED     https://localhost:PORT/to, served with the CA's certificate
#   WRENMOOR_TEST_TLS_UNTRUSTED   https://localhost:PORT/to, served with the self-signed one
# stop_tls_fronts ends both fronts and removes the keys (with scripts/lib/clean-up.sh).

tls_fronts_dir=""
tls_front_pids=()

# Starts one front on CERT and KEY and sets tls_front_port to its port (not a subshell, so the
# front's id is kept for stop_tls_fronts).
start_tls_front() {
  local cert=$1 key=$2 port_file
  port_file="$tls_fronts_dir/$(basename "$cert" .pem).port"
  node "$(dirname "${BASH_SOURCE[0]}")/tls-front.mjs" "$cert" "$key" >"$port_file" &
  tls_front_pids+=($!)
  for _ in $(seq 100); do
    if [[ -s $port_file ]]; then
      tls_front_port=$(<"$port_file")
      return
    fi
    sleep 0.1
  done
  echo "tls-fronts: a TLS front did not start" >&2
  return 1
}

start_tls_fronts() {
  tls_fronts_dir=$(mktemp -d)
  local d=$tls_fronts_dir
  local quiet=(-nodes -newkey rsa:2048)
  openssl req -x509 "${quiet[@]}" -keyout "$d/ca.key" -out "$d/ca.pem" -days 1 \
    -subj "/CN=Wrenmoor test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  # For the name localhost only, so a call to 127.0.0.1 meets a certificate for another name.
  openssl req "${quiet[@]}" -keyout "$d/trusted.key" -out "$d/trusted.csr" -subj "/CN=localhost" \
    2>/dev/null
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
    >"$d/trusted.ext"
  openssl x509 -req -in "$d/trusted.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial \
    -days 1 -extfile "$d/trusted.ext" -out "$d/trusted.pem" 2>/dev/null
  openssl req -x509 "${quiet[@]}" -keyout "$d/untrusted.key" -out "$d/untrusted.pem" -days 1 \
    -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" 2>/dev/null

  local tls_front_port
  start_tls_front "$d/trusted.pem" "$d/trusted.key"
  export WRENMOOR_TEST_TLS_TRUSTED="https://localhost:$tls_front_port/to"
  start_tls_front "$d/untrusted.pem" "$d/untrusted.key"
  export WRENMOOR_TEST_TLS_UNTRUSTED="https://localhost:$tls_front_port/to"
  WRENMOOR_TEST_TLS_CA=$(openssl x509 -in "$d/ca.pem" -outform DER | base64 -w0)
  export WRENMOOR_TEST_TLS_CA
}

stop_tls_fronts() {
  local pid
  for pid in "${tls_front_pids[@]}"; do stop_child "$pid"; done
  tls_front_pids=()
  [[ -n $tls_fronts_dir ]] && remove_folder "$tls_fronts_dir"
  tls_fronts_dir=""
}
