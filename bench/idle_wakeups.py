#!/usr/bin/env python3
# Usage: bench/idle_wakeups.py BINARY [SECONDS] [tty|modem|online]
# Runs ferrule in terminal mode, idles it and counts voluntary context
# switches of all its threads and its CPU time. COM1 is a pty (tty), the
# built-in modem in command state (modem), or the modem in a call to a
# silent telnet peer on 127.0.0.1 (online).
import os, pty, sys, time, select, glob, fcntl, termios, struct, tty, socket
binary = os.path.abspath(sys.argv[1]); seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30
mode = sys.argv[3] if len(sys.argv) > 3 else "tty"
m, s = os.openpty(); tty.setraw(m); com1 = os.ttyname(s) if mode == "tty" else "modem"
if mode == "online":
    peer = socket.socket(); peer.bind(("127.0.0.1", 0)); peer.listen(1)
import tempfile; work = tempfile.mkdtemp(prefix="ferrule-idle-")
pid, fd = pty.fork()
if pid == 0:
    os.chdir(work)
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.execve(binary, [binary, "--com1", com1], dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8"))
def pump(t):
    end = time.time() + t; out = b""
    while time.time() < end:
        r, _, _ = select.select([fd, m], [], [], max(0, end - time.time()))
        for x in r:
            try: out += os.read(x, 65536) if x == fd else (os.read(x, 4096) and b"")
            except OSError: return out
    return out
out = pump(2); os.write(fd, b"\r"); out += pump(3)
if mode == "online":
    os.write(fd, b"ATDT127.0.0.1:%d\r" % peer.getsockname()[1]); call, _ = peer.accept(); out += pump(3)
    if b"CONNECT" not in out: sys.exit("the modem did not connect")
def csw():
    n = 0
    for st in glob.glob(f"/proc/{pid}/task/*/status"):
        for line in open(st):
            if line.startswith("voluntary_ctxt_switches"): n += int(line.split()[1])
    return n
def cpu():
    f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")
threads = len(glob.glob(f"/proc/{pid}/task/*"))
if b"Proceed" not in out: sys.exit("ferrule did not reach terminal mode")
c0, t0 = csw(), cpu()
pump(seconds)
c1, t1 = csw(), cpu()
print(f"{mode}: threads={threads} voluntary_ctxt_switches={c1-c0} over {seconds:.0f} s ({(c1-c0)/seconds:.2f}/s) cpu={t1-t0:.2f} s")
os.kill(pid, 15); os.waitpid(pid, 0)
