#!/usr/bin/env python3
"""The man page and `ferrule --help` agree.

usage: man_page_options.py FERRULE MAN_PAGE

Every option of the --help list is an item of the man page's OPTIONS section
with the same value name, the man page lists no option that --help does not,
both synopses name the same options, and groff reads the page without a
warning.
"""

import re
import shutil
import subprocess
import sys

OPTION = re.compile(r"--[a-z0-9][a-z0-9-]*")
# "  --com1 DEV       serial device ..." or "  --keytest        show ..."
HELP_ITEM = re.compile(r"^  (--[a-z0-9-]+)(?: ([A-Za-z=]+))?(?:\s|$)")


def roff_args(text):
    """The arguments of a macro line: blank-separated, double quotes group."""
    args, current, quoted, seen = [], "", False, False
    for c in text:
        if c == '"':
            quoted, seen = not quoted, True
        elif c in " \t" and not quoted:
            if current or seen:
                args.append(current)
            current, seen = "", False
        else:
            current += c
    if current or seen:
        args.append(current)
    return args


def plain(line):
    """What a man page text or font-macro line shows, escapes undone."""
    if line.startswith("."):
        macro, _, rest = line[1:].partition(" ")
        args = roff_args(rest)
        # .BI, .BR, .IR ... alternate fonts with nothing between the words.
        line = "".join(args) if len(macro) == 2 and macro.isupper() and macro[0] in "BIR" else " ".join(args)
    line = re.sub(r"\\f[BIRP]|\\f\(..|\\&|\\%", "", line)
    return line.replace(r"\-", "-").replace(r"\e", "\\").strip()


def sections(lines):
    found, name = {}, None
    for line in lines:
        if line.startswith(".SH "):
            name = " ".join(roff_args(line[4:]))
            found[name] = []
        elif name is not None:
            found[name].append(line)
    return found


def man_option_items(option_lines):
    """Option -> value name of each tag (the line after .TP) that names an option."""
    items = {}
    for before, tag in zip(option_lines, option_lines[1:]):
        if before.startswith(".TP"):
            shown = plain(tag)
            m = re.fullmatch(r"(--[a-z0-9-]+)(?: (\S+))?", shown)
            if m:
                items[m.group(1)] = m.group(2)
    return items


def help_items(help_text):
    items = {}
    for line in help_text.splitlines():
        m = HELP_ITEM.match(line)
        if m:
            items[m.group(1)] = m.group(2)
    return items


def main():
    binary, man_page = sys.argv[1], sys.argv[2]
    help_run = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=30)
    if help_run.returncode != 0:
        print(f"ferrule --help exited with {help_run.returncode}: {help_run.stderr}")
        return 1
    help_text = help_run.stdout
    with open(man_page, encoding="utf-8") as f:
        lines = f.read().splitlines()
    parts = sections(lines)
    faults = []

    in_help = help_items(help_text)
    in_man = man_option_items(parts.get("OPTIONS", []))
    if not in_help:
        faults.append("no option items found in --help")
    for option, value in in_help.items():
        if option not in in_man:
            faults.append(f"{option} is in --help but not an item of the man page's OPTIONS")
        elif in_man[option] != value:
            faults.append(f"{option} takes {value} in --help but {in_man[option]} in the man page")
    for option in in_man.keys() - in_help.keys():
        faults.append(f"{option} is in the man page's OPTIONS but not in --help")

    usage = help_text.split("\n\n", 1)[0]
    help_synopsis = set(OPTION.findall(usage))
    man_synopsis = set(OPTION.findall(" ".join(plain(line) for line in parts.get("SYNOPSIS", []))))
    for option in sorted(help_synopsis ^ man_synopsis):
        where = "--help's usage line" if option in help_synopsis else "the man page's SYNOPSIS"
        faults.append(f"{option} is only in {where}")
    for option in sorted(set(in_help) - help_synopsis):
        faults.append(f"{option} is in the --help list but not in its usage line")

    groff = shutil.which("groff")
    if groff is None:
        faults.append("groff is missing (Debian package groff-base): the page cannot be checked for warnings")
    else:
        run = subprocess.run([groff, "-man", "-ww", "-z", "-Tutf8", man_page], capture_output=True, text=True)
        if run.returncode != 0 or run.stderr:
            faults.append("groff warns about the man page:\n" + run.stderr)

    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(in_help)} options agree between --help and {man_page}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
