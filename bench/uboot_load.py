#!/usr/bin/env python3
"""FERRULE uploads to U-Boot in qemu-system-arm: loadx (XMODEM) and loady
(YMODEM) of a 64 KiB and a 1 MiB file, each checked by U-Boot's crc32 of
what it loaded against the file's (XMODEM pads to 128 bytes with 0x1A).

    bench/uboot_load.py [--ferrule build/release/src/ferrule]

Needs qemu-system-arm, u-boot-qemu (/usr/lib/u-boot/qemu_arm/u-boot.bin),
lrzsz and tmux. FERRULE runs in a tmux window of 80x25 with COM1 on qemu's
serial pty; the keys go in with tmux send-keys and the screen is read back
with capture-pane. Prints one line per load and exits 1 if one failed."""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

UBOOT = "/usr/lib/u-boot/qemu_arm/u-boot.bin"


def screen(session):
    return subprocess.run(["tmux", "capture-pane", "-p", "-t", session], capture_output=True, text=True).stdout


def keys(session, *k):
    subprocess.run(["tmux", "send-keys", "-t", session, *k], check=True)


def wait_for(session, pattern, timeout, poke=None):
    end = time.monotonic() + timeout
    poked = 0.0
    while time.monotonic() < end:
        text = screen(session)
        m = re.search(pattern, text, re.M)
        if m:
            return m, text
        if poke and time.monotonic() > poked + 1:
            poke()
            poked = time.monotonic()
        time.sleep(0.1)
    return None, screen(session)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ferrule", default=os.path.join(os.path.dirname(__file__), "..", "build/release/src/ferrule"))
    args = ap.parse_args()
    for tool in ("qemu-system-arm", "tmux", "sx", "sb"):
        if not shutil.which(tool):
            sys.exit(f"uboot_load: {tool} is not installed")
    if not os.path.exists(UBOOT):
        sys.exit(f"uboot_load: {UBOOT} is missing (Debian package u-boot-qemu)")
    ferrule = os.path.abspath(args.ferrule)
    work = tempfile.mkdtemp(prefix="ferrule-uboot-")
    rnd = random.Random(7)
    files = {}
    for name, size in (("R64K.BIN", 64 * 1024), ("R1M.BIN", 1024 * 1024)):
        data = bytes(rnd.getrandbits(8) for _ in range(size))
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
        files[name] = data
    qemu = subprocess.Popen(["qemu-system-arm", "-M", "virt", "-nographic", "-bios", UBOOT, "-serial", "pty",
                             "-monitor", "none"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    session = f"ferrule-uboot-{os.getpid()}"
    failed = False
    try:
        line = qemu.stdout.readline()
        m = re.search(r"(/dev/pts/\d+)", line)
        if not m:
            sys.exit("uboot_load: qemu gave no pty: " + line)
        pty = m.group(1)
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "25", "-c", work,
                        f"HOME={work} {ferrule} --com1 {pty}"], check=True)
        # The acknowledgements page, then U-Boot's prompt (a key stops its autoboot).
        time.sleep(1)
        keys(session, "Enter")
        m, text = wait_for(session, r"^=>\s*$", 60, poke=lambda: keys(session, "Enter"))
        if not m:
            sys.exit("uboot_load: no U-Boot prompt\n" + text)
        for command, option in (("loadx", "x"), ("loady", "y")):
            for name, data in files.items():
                keys(session, "M-c")  # a clear screen, so that what is read next is new
                keys(session, "-l", f"{command} 0x40200000\r")
                if not wait_for(session, r"Ready for binary", 10)[0]:
                    print(f"{command} {name}: U-Boot did not get ready")
                    failed = True
                    continue
                start = time.monotonic()
                keys(session, "M-t")
                wait_for(session, r"specification:", 5)
                keys(session, "-l", f"{name}={option}\r")
                end, text = wait_for(session, r"===END OF FILE [^\n]*===|TERMINATED===", 300)
                seconds = time.monotonic() - start
                wait_for(session, r"## Total Size|## Start Addr|aborted|^=>\s*$", 10)
                keys(session, "-l", "crc32 0x40200000 ${filesize}\r")
                m, text = wait_for(session, r"==> ([0-9a-f]{8})", 10)
                sent = data + b"\x1a" * ((-len(data)) % 128) if option == "x" else data
                want = f"{zlib.crc32(sent) & 0xffffffff:08x}"
                got = m.group(1) if m else "none"
                ok = end is not None and "TERMINATED" not in end.group(0) and got == want
                failed |= not ok
                print(f"{command} {name:9} {len(data):8} bytes  {seconds:6.2f} s  crc32 U-Boot {got} file {want}  "
                      f"{'ok' if ok else 'FAILED'}", flush=True)
                if not ok:
                    print(text)
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
        qemu.terminate()
        qemu.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
