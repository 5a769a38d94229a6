#!/usr/bin/env python3
# Usage: bench/hot_text.py BINARY [OUTPUT]   (default OUTPUT: src/hot_text.txt; needs valgrind)
# BINARY: a release build configured with -DFERRULE_HOT_TEXT=OFF.
# Writes the functions FERRULE runs from start-up through terminal mode, idle,
# while keys are typed and while plain and coloured text streams in from a pty
# (keys typed meanwhile): the link
# places them first in the program's text, so the pages a session keeps
# resident are few. Run it on a release build after the line's path changes.
import os, pty, re, select, struct, sys, tempfile, termios, fcntl, time, tty

binary = os.path.abspath(sys.argv[1])
output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "src", "hot_text.txt")
work = tempfile.mkdtemp(prefix="ferrule-hot-")
profile = os.path.join(work, "callgrind.out")
m, s = os.openpty()
tty.setraw(m)
pid, fd = pty.fork()
if pid == 0:
    os.chdir(work)
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    args = ["valgrind", "--tool=callgrind", "--demangle=no", "--callgrind-out-file=" + profile, binary,
            "--com1", os.ttyname(s)]
    os.execvpe("valgrind", args, dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", HOME=work))
screen = b""


def pump(seconds, until=None):
    global screen
    end = time.time() + seconds
    while time.time() < end and not (until and until in screen):
        r, _, _ = select.select([fd, m], [], [], max(0, end - time.time()))
        for x in r:
            try:
                data = os.read(x, 65536)
            except OSError:
                return False
            if x == fd:
                screen = (screen + data)[-65536:]
    return until is None or until in screen


def expect(seconds, text):
    if not pump(seconds, text):
        os.kill(pid, 15)
        sys.exit("hot_text: %s did not show on the screen; nothing written" % text.decode())


def lines(ansi, count):
    out = []
    for n in range(count):
        tail = "0123456789" if n % 3 else "ABCDEFGHIJ"
        text = "%08u the quick brown fox jumps over the lazy dog" % n
        out.append("\x1b[%d;%dm%s\x1b[0m %s\r\n" % (n % 2, 31 + n % 7, text, tail) if ansi else "%s %s\r\n" % (text, tail))
    return "".join(out).encode()


expect(60, b"Press Enter")
os.write(fd, b"\r")
expect(30, b"Proceed")
pump(3)  # idle
for key in b"typed one at a time\r":
    os.write(fd, bytes([key]))
    pump(0.02)
for ansi in (False, True):
    data = lines(ansi, 16000) + b"END-OF-STREAM\r\n"
    for at in range(0, len(data), 4096):
        os.write(m, data[at:at + 4096])
        if at % 65536 == 0:
            os.write(fd, b"k")  # a key while the stream comes in
        pump(0.01)
    expect(120, b"END-OF-STREAM")
    screen = b""
os.write(fd, b"typed keys\r")
pump(2)
os.kill(pid, 15)
os.waitpid(pid, 0)

# The profile names each object once, then by number; only this binary's functions count.
objects, functions, current, hot = {}, {}, None, set()
for line in open(profile):
    match = re.match(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
    if not match:
        continue
    kind, key, name = match.groups()
    table = objects if kind.endswith("ob") else functions
    if name:
        table[key] = name
    if kind == "ob":
        current = objects[key]
    elif kind == "fn" and current == binary and re.match(r"^[A-Za-z_][\w.$]*$", functions[key]):
        hot.add(functions[key])
if "main" not in hot:
    sys.exit("hot_text: the profile has not the program's own functions (valgrind reads none placed in\n"
             "a section of their own): run it on a build configured with -DFERRULE_HOT_TEXT=OFF")
# A complete constructor or destructor is an alias of the base one, whose section the link sees.
for name in list(hot):
    for alias, base in (("C1E", "C2E"), ("C1I", "C2I"), ("D1E", "D2E"), ("D0E", "D2E")):
        if alias in name:
            hot.add(name.replace(alias, base, 1))
# Names already listed stay: paths a session takes only at full speed (the program keeping up)
# do not show under valgrind, and a name that no longer exists costs nothing.
if os.path.exists(output):
    hot |= {line.strip() for line in open(output) if line.strip() and not line.startswith("#")}
with open(output, "w") as out:
    out.write("# Functions run from start-up through terminal mode with text streaming in, placed first\n"
              "# in the program's text by the link. Written by bench/hot_text.py.\n")
    out.write("".join(name + "\n" for name in sorted(hot)))
print("%d functions written to %s" % (len(hot), output))
