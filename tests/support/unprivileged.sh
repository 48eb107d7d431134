#!/usr/bin/env bash
# Runs a test as a user without privileges: permission checks (a file mode 000, a read-only
# folder) mean nothing to root, who passes them all, and CI machines often run as root.
#
#   unprivileged.sh COMMAND [ARG...]
#
# As another user, the command runs as it is. As root, it runs as nobody, with a home and XDG
# folders of its own; exit 77 (skipped) when nobody cannot reach the command.
set -u
if [ "$(id -u)" != 0 ]; then
    exec "$@"
fi
if ! command -v runuser >/dev/null 2>&1 || ! runuser -u nobody -- test -x "$1"; then
    echo "unprivileged: nobody cannot run $1 here; skipped" >&2
    exit 77
fi
# A serial port's lock file whose owner has died is stale, and the next opener removes it; but
# nobody cannot remove root's from the sticky lock folder, and would find the port "in use".
# Root's programs killed by earlier tests leave such files: remove those of dead processes.
for lock in /run/lock/LCK..* /var/lock/LCK..*; do
    [ -f "$lock" ] || continue
    owner=$(head -n1 "$lock" 2>/dev/null | tr -dc 0-9)
    if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then
        rm -f "$lock"
    fi
done
home=$(mktemp -d "${TMPDIR:-/tmp}/tq6-nobody.XXXXXX")
trap 'rm -rf "$home"' EXIT
install -d -o nobody -m 700 "$home/runtime"
chown nobody "$home"
runuser -u nobody -- env HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
    "$@"
