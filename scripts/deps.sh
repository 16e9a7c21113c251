# Installs the Debian packages the project needs when they are missing.
# Sourced by scripts/run and scripts/test.

tolvi_packages="cmake g++ make pkg-config libcivetweb-dev libjansson-dev librhash-dev
libssl-dev openssl libgtest-dev curl python3 libcurl4-openssl-dev libcli11-dev
libpci-dev pci.ids pciutils libsystemd-dev libatasmart-dev dbus-daemon"
# The Linux library's GPIO and SMBus, and the QEMU guest its device tests boot
# (Debian's kernel package itself is only downloaded, never installed).
tolvi_packages="$tolvi_packages libgpiod-dev libi2c-dev qemu-system-x86 busybox-static"

tolvi_install_deps() {
    missing=""
    for p in $tolvi_packages "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
    done
    # Node.js may come from elsewhere than Debian; only its commands matter.
    command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages:$missing (install them, or run this as root)" >&2
        return 1
    fi
    echo "installing:$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing >/dev/null
}
