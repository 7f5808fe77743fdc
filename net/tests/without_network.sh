#!/bin/sh
# Runs a command in a private network namespace that has only a loopback
# interface, so that no name can reach a resolver. Exit 77 (skipped) where
# namespaces are not available.
unshare -rn true 2>/dev/null || { echo "no network namespaces here: skipped"; exit 77; }
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
