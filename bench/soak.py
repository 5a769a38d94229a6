#!/usr/bin/env python3
"""Soak: the sanitizer build of FERRULE fed random line bytes and random keys.

  bench/soak.py [--seconds N] [--binary PATH]     (default: an hour, build/sanitize/src/ferrule)
  bench/soak.py --modem [...]                     the same through the built-in modem

FERRULE runs in an 80x25 pty with COM1 on a pty pair, in a scratch folder that
is its HOME and working folder. With --modem COM1 is the built-in modem instead,
and the line is a call: the soak listens on loopback, dials itself with ATDT
(by address, raw TCP, or a number in the scratch phonebook), sends what it sends
on the pty line plus telnet commands, reads what FERRULE sends, and hangs up now
and then (or is hung up on) and dials again. So that no dial typed at random
leaves the machine, that mode runs in a network namespace of its own with only
loopback (it makes one as root; otherwise run it under `unshare -rn`). The line gets random bytes, text, escape
sequences and bursts; the keyboard gets random keys (never the ones that change
the folder or the logged drive, so every file it touches stays in the scratch
folder). When a key sequence ends the program it is started again. At the end
it is left with Alt-X so that the leak checker runs. It fails on a crash, a
sanitizer report, an exit other than 0, memory that keeps growing, or a program
that takes no key for two minutes (hung: its stacks are in the scratch folder).
"""
import argparse, fcntl, os, pty, random, select, shutil, signal, socket, struct, sys, tempfile, termios, time, tty

here = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("--seconds", type=float, default=3600)
ap.add_argument("--binary", default=os.path.join(here, "..", "build", "sanitize", "src", "ferrule"))
ap.add_argument("--seed", type=int, default=None)
ap.add_argument("--no-xmodem", action="store_true", help="never type an =X file reply (a build without XMODEM)")
ap.add_argument("--modem", action="store_true", help="COM1 the built-in modem, the line a call to a loopback peer")
args = ap.parse_args()


def loopback_only():
    """A network namespace whose only interface is loopback, up; False if none can be had."""
    import ctypes, subprocess
    names = lambda: sorted(name for _, name in socket.if_nameindex())
    if names() != ["lo"]:
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(0x40000000) != 0:  # CLONE_NEWNET
            return False
    subprocess.run(["ip", "link", "set", "lo", "up"], check=False, stderr=subprocess.DEVNULL)
    return names() == ["lo"]


if args.modem and not loopback_only():
    sys.exit("soak: --modem needs a network namespace with only loopback: run it as root or under unshare -rn")
binary = os.path.abspath(args.binary)
if args.binary == ap.get_default("binary"):
    import subprocess
    root = os.path.join(here, "..")
    subprocess.run(["cmake", "-S", root, "-B", os.path.join(root, "build", "sanitize"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Debug", "-DFERRULE_SANITIZE=ON", "-DFERRULE_FUZZ=ON",
                    "-DCMAKE_CXX_COMPILER=clang++"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", os.path.join(root, "build", "sanitize"), "ferrule"], check=True,
                   stdout=subprocess.DEVNULL)
if not os.access(binary, os.X_OK):
    sys.exit(f"soak: {binary} not built (./dev test or ninja -C build/sanitize ferrule)")
seed = args.seed if args.seed is not None else int(time.time())
rng = random.Random(seed)
work = tempfile.mkdtemp(prefix="ferrule-soak-")
logs = os.path.join(work, "sanitizer")
os.makedirs(logs)
home = os.path.join(work, "home")
os.makedirs(home)

# Keys as a terminal sends them. Alt-G (change folder) and Alt-L (logged drive)
# are left out, as is the Ctrl-A prefix before g or l.
ALT = [c for c in "abcdefhijkmnopqrstuvwxyz0123456789" if c not in "gl"]
SPECIAL = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1b[H", b"\x1b[F", b"\x1b[5~", b"\x1b[6~", b"\x1b[2~",
           b"\x1b[3~", b"\x1bOP", b"\x1bOQ", b"\x1bOR", b"\x1bOS", b"\x1b[15~", b"\x1b[17~", b"\x1b[18~",
           b"\x1b[19~", b"\x1b[20~", b"\x1b[21~", b"\x1b[23~", b"\x1b[24~", b"\x1b[1;5H", b"\x1b[1;5F", b"\x1b[Z",
           b"\x1b[1;2P", b"\x1b[1;3P", b"\x1b[1;5P", b"\r", b"\x7f", b"\t", b"\x1b"]


def random_key():
    r = rng.random()
    if r < 0.35:
        return bytes([rng.randrange(0x20, 0x7f)])
    if r < 0.5:
        return b"\x1b" + rng.choice(ALT).encode()
    if r < 0.55:
        return b"\x01" + rng.choice(ALT).encode()
    if r < 0.8:
        return rng.choice(SPECIAL)
    if r < 0.9:
        replies = [b"\r", b"y", b"n", b"a.txt\r", b"t.bin=B\r", b"*.*\r", b"?\r"]
        return rng.choice(replies if args.no_xmodem else replies + [b"x.cap=X\r"])
    # Raw bytes, never ESC or the Ctrl-A prefix (they would reach the excluded commands).
    return bytes(b for b in rng.randbytes(rng.randrange(1, 8)) if b not in (0x1b, 0x01))


def random_line():
    r = rng.random()
    if r < 0.4:
        return rng.randbytes(rng.randrange(1, 4096))
    if r < 0.7:
        return b"".join(b"\x1b[%d;%dm%s\x1b[0m\r\n" % (rng.randrange(0, 8), rng.randrange(30, 48),
                        bytes(rng.randrange(0x20, 0x7f) for _ in range(rng.randrange(0, 100))))
                        for _ in range(rng.randrange(1, 40)))
    if r < 0.85:
        out = b""
        for _ in range(rng.randrange(1, 30)):
            out += b"\x1b" + rng.choice([b"[", b"", b"(", b")", b"#"]) + \
                b";".join(b"%d" % rng.randrange(0, 300) for _ in range(rng.randrange(0, 4))) + \
                bytes([rng.randrange(0x20, 0x7f)])
        return out
    if r < 0.97:
        return b"\x13\x11XMODEM\x15\x01\x02\x04\x18" * rng.randrange(1, 20)
    return rng.randbytes(65536)  # a burst


def start():
    if args.modem:
        m = s = None
        com1 = "modem"
    else:
        m, s = os.openpty()
        tty.setraw(m)
        fcntl.fcntl(m, fcntl.F_SETFL, fcntl.fcntl(m, fcntl.F_GETFL) | os.O_NONBLOCK)
        com1 = os.ttyname(s)
    pid, fd = pty.fork()
    if pid == 0:
        if args.modem:
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # as a shell starts it: a write to a closed call is its to handle
        os.chdir(home)
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", HOME=home,
                   # A small quarantine, so that the RSS shows the program's memory, not freed blocks held back.
                   ASAN_OPTIONS=f"detect_leaks=1:quarantine_size_mb=4:log_path={logs}/asan",
                   UBSAN_OPTIONS=f"print_stacktrace=1:halt_on_error=1:log_path={logs}/ubsan")
        os.execve(binary, [binary, "--com1", com1], env)
    if s is not None:
        os.close(s)
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
    # No keys before it has taken the terminal: a Ctrl-C then is the kernel's, not the program's.
    shown, until = b"", time.time() + 30
    while b"Press Enter" not in shown and time.time() < until:
        if select.select([fd], [], [], 0.1)[0]:
            try:
                shown += os.read(fd, 65536)
            except OSError:
                break
    return pid, fd, m


def rss_kib(pid):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


screen_tail = b""  # the end of what the program drew, for a failure report


def drain(fds, wait):
    global screen_tail
    r, _, _ = select.select(fds, [], [], wait)
    for x in r:
        try:
            while True:
                b = os.read(x, 65536)
                if not b:
                    break
                if x == fds[0]:
                    screen_tail = (screen_tail + b)[-3000:]
        except OSError:
            pass


def write_some(fd, data):
    try:
        return os.write(fd, data)
    except (BlockingIOError, OSError):
        return 0


# Telnet commands a host sends: option negotiation (terminal type, window size,
# binary, echo, suppress go-ahead, environment), subnegotiations whole and cut
# short, a doubled IAC, GA, AYT, NOP and a lone IAC.
TELNET = [b"\xff\xfd\x18", b"\xff\xfd\x1f", b"\xff\xfb\x01", b"\xff\xfb\x03", b"\xff\xfb\x00", b"\xff\xfd\x00",
          b"\xff\xfe\x01", b"\xff\xfc\x01", b"\xff\xfd\x27", b"\xff\xfa\x18\x01\xff\xf0",
          b"\xff\xfa\x27\x01\xff\xf0", b"\xff\xfa\x18", b"\xff\xf0", b"\xff\xff", b"\xff\xf9", b"\xff\xf6",
          b"\xff\xf1", b"\xff"]


def random_call_bytes():
    if rng.random() < 0.3:
        return b"".join(rng.choice(TELNET) + rng.randbytes(rng.randrange(0, 20)) for _ in range(rng.randrange(1, 30)))
    return random_line()


class Peer:
    """The host the built-in modem calls: a loopback listener and at most one call."""

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.server.setblocking(False)
        self.port = self.server.getsockname()[1]
        self.conn = None
        self.calls = self.hung_up = self.hung_up_on = self.dials = 0
        self.received = 0
        self.next_dial = 0
        self.hang_up_at = 0

    def fds(self):
        return [self.server] + ([self.conn] if self.conn else [])

    def phonebook(self, folder):
        with open(os.path.join(folder, "ferrule.phn"), "w") as f:
            f.write(f"555-1212  127.0.0.1:{self.port}\n4000  127.0.0.1:{self.port}  raw\n")

    def serve(self, readable, now):
        if self.server in readable:
            while True:
                try:
                    c, _ = self.server.accept()
                except (BlockingIOError, OSError):
                    break
                c.setblocking(False)
                if self.conn:
                    self.hang_up(now)
                self.conn = c
                self.calls += 1
                self.hang_up_at = now + rng.expovariate(1 / 15)
        if self.conn and self.conn in readable:
            try:
                while True:
                    b = self.conn.recv(65536)
                    if not b:
                        self.lost(now)
                        break
                    self.received += len(b)
            except BlockingIOError:
                pass
            except OSError:
                self.lost(now)

    def send(self, data, now):
        if not self.conn:
            return 0
        try:
            return self.conn.send(data)
        except BlockingIOError:
            return 0
        except OSError:
            self.lost(now)
            return 0

    def lost(self, now):  # FERRULE hung up
        self.conn.close()
        self.conn = None
        self.hung_up_on += 1
        self.next_dial = now + rng.uniform(0.5, 5)

    def hang_up(self, now):  # the host hangs up: now and then with a reset instead of a close
        if rng.random() < 0.3:
            self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.conn.close()
        self.conn = None
        self.hung_up += 1
        self.next_dial = now + rng.uniform(0.5, 5)

    def dial(self, fd, now):
        # Out of whatever screen or prompt the random keys left it in first ("<ESC> Enter to
        # quit", a yes/no question); each ESC on its own, so that it is not read as Alt with the
        # next key. In terminal mode these reach the modem as empty or unknown commands.
        for k in (b"\x1b", b"\r", b"\x1b", b"\r", b"n", b"\x1b", b"\r", b"\x1b", b"\r"):
            write_some(fd, k)
            drain_screen(fd, 0.15)
        number = rng.choice([f"127.0.0.1:{self.port}", f"tcp://127.0.0.1:{self.port}", "555-1212", "4000"])
        write_some(fd, b"A/" if self.dials and rng.random() < 0.1 else f"ATDT{number}\r".encode())
        self.dials += 1
        self.next_dial = now + 10  # dialled again if no call arrives


def drain_screen(fd, wait):
    drain([fd], wait)


exited = {}


def reap(pid):
    if pid not in exited:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            exited[pid] = status
    return exited.get(pid)


failures = []
notes = []
starts = keys = line_bytes = normal_exits = 0
samples = []  # (elapsed, rss KiB)
t0 = time.time()
end = t0 + args.seconds
peer = Peer() if args.modem else None
if peer:
    peer.phonebook(home)
pid, fd, line = start()
starts = 1
last_key_taken = time.time()
next_sample = t0
print(f"soak: {binary}, {args.seconds:.0f} s, seed {seed}, scratch {work}", flush=True)
while True:
    now = time.time()
    status = reap(pid)
    if status is not None:
        if os.WIFSIGNALED(status) or os.WEXITSTATUS(status) != 0:
            drain([fd], 0.1)
            failures.append("its screen last drew: " + repr(screen_tail[-1500:]))
            failures.append(f"run {starts} ended with {'signal %d' % os.WTERMSIG(status) if os.WIFSIGNALED(status) else 'status %d' % os.WEXITSTATUS(status)}")
            break
        normal_exits += 1
        os.close(fd)
        if line is not None:
            os.close(line)
        if now >= end:
            break
        pid, fd, line = start()
        starts += 1
        last_key_taken = time.time()
        continue
    if now >= end:
        # Out of whatever screen it is in, with the line let go (XON), then Alt-X and yes: a
        # normal exit runs the leak check. Through the modem: the host hangs up and takes no more calls.
        if peer:
            if peer.conn:
                peer.hang_up(now)
            peer.server.close()
            line = None
        else:
            write_some(line, b"\x11")
        # Answers that leave every screen and prompt sooner or later, for up to a minute.
        leave = [b"\r", b"\r", b"n", b"\x1b", b"\x1bx", b"y"]
        until = time.time() + 60
        while reap(pid) is None and time.time() < until:
            for k in leave:
                write_some(fd, k)
                drain([fd] if line is None else [fd, line], 0.15)
        if reap(pid) is None:
            notes.append("the last run did not find its way out by keys; ended with SIGTERM (no leak check for it)")
            os.kill(pid, signal.SIGTERM)
            os.waitpid(pid, 0)
            break
        continue
    if now >= next_sample:
        samples.append((now - t0, rss_kib(pid)))
        next_sample = now + 1
    if peer:
        if peer.conn and now >= peer.hang_up_at:
            peer.hang_up(now)
        if not peer.conn and now >= peer.next_dial:
            peer.dial(fd, now)
    if rng.random() < 0.5:
        if write_some(fd, random_key()):
            keys += 1
            last_key_taken = now
        elif now - last_key_taken > 120:
            # Its terminal's input is full: nothing has read a key for two minutes.
            stacks = os.path.join(work, "hung-stacks.txt")
            import subprocess
            with open(stacks, "w") as out:
                # The stacks, then what it throws and traps over again if it loops on a failure.
                looks = ["-ex", "thread apply all bt", "-ex", "catch throw", "-ex", "break ferrule::error_trap"]
                for _ in range(3):
                    looks += ["-ex", "continue", "-ex", "bt 12", "-ex", "p f", "-ex", "p step"]
                try:
                    subprocess.run(["gdb", "-p", str(pid), "-batch"] + looks, stdout=out, stderr=subprocess.STDOUT,
                                   timeout=120, check=False)
                except (OSError, subprocess.TimeoutExpired) as e:
                    out.write(f"no stacks: {e}\n")
            failures.append("its screen last drew: " + repr(screen_tail[-1500:]))
            failures.append(f"run {starts} took no key for {now - last_key_taken:.0f} s (hung; stacks in {stacks})")
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            break
    if peer:
        line_bytes += peer.send(random_call_bytes(), now)
        readable = select.select([fd] + peer.fds(), [], [], 0.002)[0]
        if fd in readable:
            drain([fd], 0)
        peer.serve(readable, now)
    else:
        line_bytes += write_some(line, random_line())
        drain([fd, line], 0.002)

reports = sorted(os.listdir(logs))
for r in reports:
    failures.append("sanitizer report " + r + ":\n" + open(os.path.join(logs, r), errors="replace").read()[:4000])
elapsed = time.time() - t0
rss = [r for _, r in samples if r]
half = [r for t, r in samples if r and t > elapsed / 2]
first = [r for t, r in samples if r and t <= elapsed / 2]
print(f"soak: {elapsed:.0f} s, {starts} start(s) ({normal_exits} normal exits, each with the leak check), {keys} keys, {line_bytes / 1048576:.1f} MiB on the line")
if peer:
    print(f"soak: {peer.dials} dials, {peer.calls} calls, {peer.hung_up} hung up by the host, "
          f"{peer.hung_up_on} by FERRULE; {peer.received / 1024:.1f} KiB came from FERRULE")
if rss:
    print(f"soak: RSS min {min(rss) / 1024:.1f} MiB, max {max(rss) / 1024:.1f} MiB; "
          f"max first half {max(first or [0]) / 1024:.1f} MiB, second half {max(half or [0]) / 1024:.1f} MiB")
    # Bounded: the second half's peak within 10% (and 4 MiB) of the first half's.
    if first and half and max(half) > max(first) * 1.1 + 4096:
        failures.append("memory keeps growing")
for n in notes:
    print("soak: " + n)
if failures:
    print("soak: FAILED\n" + "\n".join(failures))
    print(f"soak: the scratch folder is kept: {work}")
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("soak: ok (no crash, no sanitizer report, no leak, memory bounded)")
