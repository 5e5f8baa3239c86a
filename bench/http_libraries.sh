#!/usr/bin/env bash
# cpp-httplib against civetweb for vekscreen serve: the same server-sent-events broadcast built on
# each (bench/http_libraries/), a 4 KB message ten times a second. For each: the server's CPU
# over 10 s with no viewer, and with 50 viewers and with one reading for 10 s, with the time from
# a message's publication to its arrival (median and worst). Installs libcivetweb-dev when it is
# missing (cpp-httplib is in VEK_PACKAGES).
#   bench/http_libraries.sh
source "$(dirname "$0")/lib.sh"
source "$root/scripts/lib.sh"
vek_install_missing libcpp-httplib-dev libcivetweb-dev g++ python3 bc
here="$root/bench/http_libraries"
g++ -O2 -std=c++20 -o "$work/httplib" "$here/httplib_server.cpp" \
  $(pkg-config --cflags --libs cpp-httplib) -lpthread
g++ -O2 -std=c++20 -o "$work/civetweb" "$here/civetweb_server.cpp" -lcivetweb -lpthread
port=$((40000 + RANDOM % 20000))
for server in httplib civetweb; do
  "$work/$server" "$port" 0.1 &
  pid=$!
  sleep 0.5
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  sleep 10
  after=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  echo "$server: idle CPU $(echo "scale=2; 100 * ($after - $before) / $(getconf CLK_TCK) / 10" | bc) %"
  echo "$server: $(python3 "$here/viewers.py" "$port" 50 10 "$pid")"
  echo "$server: $(python3 "$here/viewers.py" "$port" 1 10 "$pid")"
  kill "$pid"
  wait "$pid" 2> /dev/null || true
  port=$((port + 1))
done
