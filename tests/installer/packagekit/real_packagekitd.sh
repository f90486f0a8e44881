#!/bin/sh
# Runs a command next to the real packagekitd and polkitd on a system bus of its own, inside a
# private mount namespace (so the bus sits at the standard path without touching the host's).
# Root only; what the command installs is installed on this machine.
#   unshare -m --propagation private tests/installer/packagekit/real_packagekitd.sh COMMAND...
set -eu
work=$(mktemp -d)
cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
mount -t tmpfs tmpfs /run/dbus
dbus-daemon --config-file="$work/bus.conf" --fork
unset DBUS_SYSTEM_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
/usr/lib/polkit-1/polkitd > "$work/polkitd.log" 2>&1 &
until gdbus introspect --system --dest org.freedesktop.PolicyKit1 \
    --object-path /org/freedesktop/PolicyKit1/Authority > /dev/null 2>&1; do sleep 0.2; done
/usr/libexec/packagekitd > "$work/packagekitd.log" 2>&1 &
until gdbus introspect --system --dest org.freedesktop.PackageKit \
    --object-path /org/freedesktop/PackageKit > /dev/null 2>&1; do sleep 0.2; done
status=0
"$@" || status=$?
echo "daemon logs: $work" >&2
exit $status
