#!/usr/bin/python3
"""One reading of the reader in a real terminal emulator under Xvfb.

x11_terminal_test.py TERMINAL WORKDIR PROBE WATCH READER

TERMINAL is xterm, urxvt, st or mlterm, each with a fixed configuration (a
100 x 30 window, a font with the block glyphs, UTF-8, the terminal's own
TERM). In it the probe prints a line and runs the reader; keys go in through
X (xdotool): the menu, Down Down Enter (article 3), Esc, Esc. Then: the exit
code is 0, no byte reaches the terminal's input after the end, the cursor
stands right under the credits (DSR 6), which stand right under the probe's
line (a screenshot: the credits' first line one text row below it), and the
menu is up within 0.5 s of the reader's start (screenshots every 20 ms).
Exit 0 when all hold; the figures are printed either way.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

COLUMNS, ROWS = 100, 30
# The credits are three lines, written from the cursor the reader found.
CREDITS_ROWS = 3
MENU_UP_LIMIT_MS = 500
FONT = "DejaVu Sans Mono"


def terminal_command(name, command):
    geometry = f"{COLUMNS}x{ROWS}"
    if name == "xterm":
        return ["xterm", "-geometry", geometry, "-u8", "-fa", FONT, "-fs", "10", "+sb",
                "-xrm", "XTerm*allowSendEvents: false", "-e"] + command
    if name == "urxvt":
        return ["urxvt", "-geometry", geometry, "-fn", f"xft:{FONT}:pixelsize=13", "+sb",
                "-e"] + command
    if name == "st":
        return ["st", "-g", geometry, "-f", f"{FONT}:pixelsize=13", "-e"] + command
    if name == "mlterm":
        return ["mlterm", "-g", geometry, "--aa", "true", "--deffont", FONT, "-w", "13",
                "-e"] + command
    raise SystemExit(f"unknown terminal {name}")


def start_xvfb(log):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise SystemExit("Xvfb gave no display number (see xvfb.log)")
    return server, ":" + number.decode().strip()


def run(command, env, timeout=10):
    return subprocess.run(command, env=env, capture_output=True, text=True, timeout=timeout)


def read_report(path):
    report = {}
    with open(path, encoding="utf-8", errors="replace") as file:
        for line in file:
            name, _, value = line.rstrip("\n").partition(" ")
            report[name] = value
    return report


def main():
    if len(sys.argv) != 6:
        raise SystemExit(__doc__)
    name, workdir, probe, watch, reader = sys.argv[1:]
    os.makedirs(workdir, exist_ok=True)
    work = tempfile.mkdtemp(prefix=f"{name}-", dir=workdir)
    report_path = os.path.join(work, "report")
    go_path = os.path.join(work, "go")
    done_path = os.path.join(work, "done")
    failures = []
    log = open(os.path.join(work, "xvfb.log"), "w")
    server, display = start_xvfb(log)
    # A fixed, known environment: no desktop's settings, no terminal's
    # variables from whoever runs the tests.
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "DISPLAY": display,
           "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "XDG_CONFIG_HOME": os.path.join(work, "config")}
    terminal = None
    try:
        terminal_log = open(os.path.join(work, "terminal.log"), "w")
        terminal = subprocess.Popen(
            terminal_command(name, [probe, work, reader]),
            env=env, stdout=terminal_log, stderr=terminal_log, start_new_session=True)
        found = run([watch, "window", "10000"], env, timeout=15)
        if found.returncode != 0:
            raise SystemExit(f"{name}: no window: {found.stderr.strip()}")
        window = found.stdout.strip()
        # No window manager: focus goes where it is set, and the keys (XTEST,
        # as typed) to the focus.
        run(["xdotool", "mousemove", "--window", window, "20", "20"], env)
        run(["xdotool", "windowfocus", window], env)

        def wait(state, ms):
            watcher = subprocess.Popen(
                [watch, "wait", window, state, str(ms), os.path.join(work, f"last-{state}.ppm")],
                env=env, stdout=subprocess.PIPE, text=True)
            return watcher

        def result(watcher, what):
            out, _ = watcher.communicate(timeout=30)
            lines = out.split("\n")
            last = [line for line in lines if line and line != "watching"]
            text = last[-1] if last else "(nothing)"
            if watcher.returncode != 0:
                failures.append(f"{what}: {text}")
                return None
            fields = text.split()
            return {fields[i]: fields[i + 1] for i in range(0, len(fields) - 1, 2)}

        def keys(*names):
            run(["xdotool", "key", "--delay", "40"] + list(names), env)

        watcher = wait("menu", 10000)
        if watcher.stdout.readline().strip() != "watching":
            raise SystemExit(f"{name}: the window could not be looked at")
        open(go_path, "w").close()
        menu = result(watcher, "the first menu")
        if menu is None:
            raise SystemExit(f"{name}: no menu; " + "; ".join(failures))
        print(f"{name}: screenshots to the menu: {menu['shots']}, longest gap {menu['gap']} ms")
        keys("Down", "Down", "Return")
        if result(wait("article", 5000), "article 3") is not None:
            keys("Escape")
            if result(wait("menu", 5000), "the menu after the article") is not None:
                keys("Escape")
        for _ in range(300):
            if os.path.exists(report_path) or terminal.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(report_path):
            raise SystemExit(f"{name}: the probe wrote no report; " + "; ".join(failures))
        # The probe's line is row 1, so the credits' first line is row 2: its
        # text starts one text row (half the credits' first to third) lower.
        credits = result(wait("credits", 3000), "the credits below the probe's line")
        open(done_path, "w").close()
        if credits is not None:
            line, first, third = (int(credits[c]) for c in ("yellow", "cyan", "blue"))
            row_height = (third - first) / 2
            print(f"{name}: text tops: the line {line}, the credits {first} and {third} px")
            if abs(first - line - row_height) > 2:
                failures.append(f"the credits {first - line} px below the probe's line, "
                                f"not one row ({row_height:.1f} px)")
        try:
            terminal.wait(timeout=15)
        except subprocess.TimeoutExpired:
            failures.append("the terminal did not close within 15 s of the report")
        report = read_report(report_path)
        print(f"{name}: report: {report}")
        if report.get("exit") != "0":
            failures.append(f"exit code {report.get('exit')}, not 0")
        late_count, _, late_text = report.get("late", "?").partition(" ")
        if late_count != "0":
            failures.append(f"{late_count} bytes reached the terminal after the end: {late_text}")
        before = [int(v) for v in report.get("before", "0 0").split()]
        after = [int(v) for v in report.get("after", "0 0").split()]
        if before != [2, 1]:
            failures.append(f"the cursor before the reader at {before}, not [2, 1]")
        want = [before[0] + CREDITS_ROWS, 1]
        if after != want:
            failures.append(f"the cursor after the end at row {after[0]} column {after[1]}, "
                            f"not {want} (right under the credits under the probe's line)")
        menu_ms = (int(menu["seen"]) - int(report["start"])) / 1e6
        print(f"{name}: the menu up {menu_ms:.0f} ms after the reader's start "
              f"(limit {MENU_UP_LIMIT_MS} ms)")
        if menu_ms >= MENU_UP_LIMIT_MS:
            failures.append(f"the menu up {menu_ms:.0f} ms after the start, "
                            f"not within {MENU_UP_LIMIT_MS} ms")
    finally:
        if terminal is not None and terminal.poll() is None:
            os.killpg(terminal.pid, signal.SIGKILL)
            terminal.wait()
        server.terminate()
        try:
            server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            server.kill()
    for failure in failures:
        print(f"{name}: FAIL: {failure}")
    if failures:
        print(f"{name}: files kept in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print(f"{name}: a clean start and end")
    return 0


if __name__ == "__main__":
    sys.exit(main())
