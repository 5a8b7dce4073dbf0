#!/usr/bin/env python3
"""Writes the manual page of zelor-cli from the tool's own --help texts.

    make-man-page.py TEMPLATE OUTPUT [--tool ZELOR_CLI] [--version V] [--help-dir DIR]

The hand-written parts (description, exit status, examples, files) come from TEMPLATE, a man
page with the placeholders @VERSION@, @DATE@ and @HELP_DIR@ (the installed help folder) and,
with --tool, @SYNOPSIS@, @GLOBAL_OPTIONS@ and @COMMANDS@, read from `ZELOR_CLI --help` and
`ZELOR_CLI COMMAND --help`, so that the page lists the options the built tool takes. An OUTPUT
ending in .gz is compressed reproducibly (no name, no time stamp). The date is that of
SOURCE_DATE_EPOCH when it is set, else today's (UTC).
"""

import argparse
import datetime
import gzip
import os
import re
import subprocess
import sys

# CLI11 prints an entry as two blanks, the name padded to this column, and its description;
# a longer name puts the description on the next line, indented to the column.
DESCRIPTION_COLUMN = 30


def run_help(tool, *command):
    result = subprocess.run([tool, *command, "--help"], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"make-man-page: {' '.join([tool, *command, '--help'])} failed "
                 f"({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def parse_help(text):
    """The description, the usage line and the sections ({title: [(name, description)]})."""
    description, usage, sections, current = [], None, {}, None
    for line in text.splitlines():
        if not line.strip():
            continue
        if line.startswith("Usage: "):
            usage = line[len("Usage: "):].strip()
        elif re.fullmatch(r"[A-Z][A-Za-z ]*:", line):
            current = sections.setdefault(line[:-1], [])
        elif current is None:
            description.append(line.strip())
        elif line.startswith(" " * DESCRIPTION_COLUMN) and current:
            name, text_so_far = current[-1]
            current[-1] = (name, (text_so_far + " " + line.strip()).strip())
        else:
            match = re.fullmatch(r"  (\S.*?)(?: {2,}(.*))?", line)
            if not match:
                sys.exit(f"make-man-page: cannot read the help line {line!r}")
            current.append((match.group(1), (match.group(2) or "").strip()))
    if usage is None:
        sys.exit("make-man-page: the help text has no usage line")
    return " ".join(description), usage, sections


def escape(text):
    """Plain text for a man page line: backslashes, the hyphens of options (so that they can be
    copied, and the option is never hyphenated), characters beyond ASCII, and a leading dot or
    apostrophe."""
    text = text.replace("\\", "\\e")
    text = re.sub(r"(?<![\w.\-])--?(?=[A-Za-z])",
                  lambda m: "\\%" + m.group(0).replace("-", "\\-"), text)
    text = "".join(c if ord(c) < 128 else f"\\[u{ord(c):04X}]" for c in text)
    if text[:1] in (".", "'"):
        text = "\\&" + text
    return text


def format_name(name, positional):
    """An entry's name: option flags in bold, their value and a positional's name in italics."""
    words = name.split(" ")
    parts, required = [], False
    for index, word in enumerate(words):
        if word == "REQUIRED":
            required = True
        elif word == "...":
            parts.append("\\&...")
        elif index == 0 and not positional:
            parts.append(", ".join(f"\\fB{escape(flag)}\\fR" for flag in word.split(",")))
        else:
            parts.append(f"\\fI{escape(word)}\\fR")
    text = " ".join(parts)
    return text + (" (required)" if required else "")


def entries(items, positional=False, skip=()):
    lines = []
    for name, description in items:
        if name.split(",")[-1].split(" ")[0] in skip:
            continue
        lines += [".TP", format_name(name, positional), escape(description)]
    return lines


def synopsis_line(usage):
    """A usage line, as `zelor-cli denoise [OPTIONS] INPUT...`, in man page fonts."""
    words = usage.split()
    out = [f"\\fB{escape(words[0])}\\fR"]
    for word in words[1:]:
        if word.startswith("[") and word.endswith("]"):
            out.append(f"[\\fI{escape(word[1:-1])}\\fR]")
        elif word.isupper() or word.rstrip(".").isupper():
            out.append(f"\\fI{escape(word)}\\fR")
        else:
            out.append(f"\\fB{escape(word)}\\fR")
    return " ".join(out)


def tool_sections(tool):
    """The synopsis, the global options and the commands, from the tool's help texts."""
    _, usage, sections = parse_help(run_help(tool))
    commands = sections.get("Subcommands", [])
    if not commands:
        sys.exit("make-man-page: the help text lists no commands")
    synopsis, command_lines = [synopsis_line(usage)], []
    for name, summary in commands:
        description, command_usage, command_sections = parse_help(run_help(tool, name))
        synopsis += [".br", synopsis_line(command_usage)]
        command_lines += [f".SS {name}", escape(description or summary)]
        command_lines += [".PP", "Usage: " + synopsis_line(command_usage)]
        command_lines += entries(command_sections.get("Positionals", []), positional=True)
        command_lines += entries(command_sections.get("Options", []), skip=("--help",))
    return {
        "@SYNOPSIS@": "\n".join(synopsis),
        "@GLOBAL_OPTIONS@": "\n".join(entries(sections.get("Options", []))),
        "@COMMANDS@": "\n".join(command_lines),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("template")
    parser.add_argument("output")
    parser.add_argument("--tool")
    parser.add_argument("--version", default="")
    parser.add_argument("--help-dir", default="/usr/share/zelor/help")
    args = parser.parse_args()

    replacements = {}
    if args.tool:
        replacements.update(tool_sections(args.tool))

    stamp = os.environ.get("SOURCE_DATE_EPOCH")
    when = (datetime.datetime.fromtimestamp(int(stamp), datetime.timezone.utc) if stamp
            else datetime.datetime.now(datetime.timezone.utc))
    with open(args.template, encoding="utf-8") as template:
        page = template.read()
    replacements.update({
        "@VERSION@": args.version,
        "@DATE@": when.strftime("%Y-%m-%d"),
        "@HELP_DIR@": escape(args.help_dir),
    })
    for key, value in replacements.items():
        page = page.replace(key, value)
    left = sorted(set(re.findall(r"@[A-Z_]+@", page)))
    if left:
        sys.exit(f"make-man-page: {args.template} keeps the placeholders {' '.join(left)}")

    data = page.encode("utf-8")
    if args.output.endswith(".gz"):
        with open(args.output, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw,
                                                          compresslevel=9, mtime=0) as packed:
            packed.write(data)
    else:
        with open(args.output, "wb") as plain:
            plain.write(data)


if __name__ == "__main__":
    main()
