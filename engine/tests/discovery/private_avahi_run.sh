#!/bin/sh
# Runs a test beside a system bus and an avahi-daemon of its own, in network and
# mount namespaces that only this run sees, so it may restart the daemon without
# disturbing any other test.  Usage: private_avahi_run.sh AVAHI_TEST_ENV COMMAND...
set -eu
if [ "${OVIX_PRIVATE_AVAHI:-}" != 1 ]; then
  exec unshare --net --mount --propagation private env OVIX_PRIVATE_AVAHI=1 "$0" "$@"
fi
env_script=$1
shift
# A fresh /run hides the host's bus socket and daemon pid files.
mount -t tmpfs tmpfs /run
ip link set lo up
OVIX_AVAHI_TEST_ENV_DIR=$(mktemp -d)
export OVIX_AVAHI_TEST_ENV_DIR
# The script waits 15 s at most for each service it starts.
timeout -k 5 60 "$env_script" start private || { echo "avahi-test-env start did not succeed within 60 s" >&2; exit 1; }
status=0
"$@" || status=$?
timeout -k 5 60 "$env_script" stop private
rm -rf "$OVIX_AVAHI_TEST_ENV_DIR"
exit $status
