#!/usr/bin/env bash
# The server side of the accuracy bench, in a network namespace of its own:
# a tap behind the wire filter that delays every frame, chronyd (kept off the
# clock with -x) and the daytime server, both on ADDR; and a further chronyd
# on each NTS_ADDR with its own conf (an NTS server: chrony binds one address).
#   accuracy_server.sh WIRE_DIR ADDR DELAY_MS CHRONY_CONF DAYTIME_SERVER READY [NTS_ADDR NTS_CONF]...
set -euo pipefail
wire=$1 addr=$2 delay=$3 conf=$4 daytime=$5 ready=$6
shift 6
ip link set lo up
# 127.0.0.1 alone on lo, so that the rest of 127/8 can live on the tap.
ip addr del 127.0.0.1/8 dev lo
ip addr add 127.0.0.1/32 dev lo
ip tuntap add tapB mode tap
sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.tapB.route_localnet=1
ip addr add "$addr/24" dev tapB
nts=("$@")
for ((i = 0; i + 1 < ${#nts[@]}; i += 2)); do ip addr add "${nts[i]}/24" dev tapB; done
ip link set tapB up
# Not through dpipe, which damages frames; stdin held open so it runs on.
sh -c "sleep infinity | exec wirefilter -v '$wire/switch:tap://tapB' -d $delay" \
  </dev/null >"$wire/wirefilter.log" 2>&1 &
chronyd -x -d -f "$conf" </dev/null >"$wire/chronyd.log" 2>&1 &
for ((i = 0; i + 1 < ${#nts[@]}; i += 2)); do
  chronyd -x -d -f "${nts[i+1]}" </dev/null >"$(dirname "${nts[i+1]}")/chronyd.log" 2>&1 &
done
python3 "$daytime" --addr "$addr" --close-at-once --ready "$ready" </dev/null >"$wire/daytime.log" 2>&1 &
wait
