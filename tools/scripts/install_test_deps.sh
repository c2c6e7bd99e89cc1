#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing,
# and the browser test's node modules.
set -eu
# man-db renders the manual page; dpkg-dev reads the package's dependencies;
# GNU screen and tmux are terminals the reader is tried in.
packages="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux pkg-config"
packages="$packages man-db dpkg-dev screen"
# ncurses-term holds the terminfo entries beyond the base ones (xterm-direct).
packages="$packages ncurses-term"
# lintian checks the Debian package as a distribution would.
packages="$packages lintian"
# libpng-dev writes and reads the README's pictures (make pictures and its test).
packages="$packages libpng-dev"
# The X11 terminal test: real terminal emulators on Xvfb, keys through
# xdotool, screenshots through libX11, driven by Debian's python3.
packages="$packages xvfb xdotool xterm rxvt-unicode stterm mlterm fonts-dejavu-core libx11-dev python3"
# OpenSSH's server and client: the door's tests and bench run a real sshd.
packages="$packages openssh-server openssh-client"
# The Linux console test boots Debian's kernel in QEMU with a busybox initramfs.
packages="$packages qemu-system-x86 linux-image-amd64 busybox-static"
# valgrind and less: make bench-keys counts a key's instructions beside less's.
packages="$packages valgrind less"
# emscripten (with node-acorn, which Debian's emscripten runs) builds the web
# page; chromium loads it in the browser test, driven through npm's
# puppeteer-core, which needs node's npm.
packages="$packages emscripten node-acorn chromium"
command -v npm >/dev/null 2>&1 || packages="$packages npm"
"$(dirname "$0")/install_packages.sh" $packages
# The browser test's node modules, as its lock file names them; again only
# when the lock file changed. puppeteer-core downloads no browser.
web_tests=$(cd "$(dirname "$0")/../../tests/web" && pwd)
installed=$web_tests/node_modules/.package-lock.json
if [ ! -f "$installed" ] || [ "$web_tests/package-lock.json" -nt "$installed" ]; then
  (cd "$web_tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
