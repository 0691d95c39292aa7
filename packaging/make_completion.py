#!/usr/bin/env python3
"""Writes the bash completion of varnelo from the command's own help texts.

  make_completion.py VARNELO OUTPUT

What an option's value completes to comes from its entry in the help:
  tff|bff          those words
  ID=VALUE         the ids listed beneath it, each with its "="
  NAME             the names its description lists ("a, b, c")
  FILE, DIR        file names, directories
  anything else    nothing (a number, frames, KEY=VALUE)
A subcommand whose usage names INPUT completes file names as its argument.
"""

import os
import re
import shlex
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import help_text  # noqa: E402

NAME = r"[a-z][a-z0-9_-]*"
LISTED_NAMES = re.compile(rf"{NAME}(?: \([^),]*\))?(?:, {NAME}(?: \([^),]*\))?){{2,}}")


def listed_names(description):
    """The longest list of three or more names in the text: "libx264 (default), libx265, ffv1"."""
    lists = [m.group(0) for m in LISTED_NAMES.finditer(description)]
    if not lists:
        return []
    longest = max(lists, key=lambda text: text.count(","))
    return [re.sub(r" \(.*", "", item) for item in longest.split(", ")]


def value_completion(entry):
    """The bash that completes the value of the entry's option."""
    placeholder = entry.placeholder()
    if "|" in placeholder:
        return words(placeholder.split("|"))
    if entry.sub_lines and "=" in placeholder:
        return words([line.split()[0] + "=" for line in entry.sub_lines]) + "; compopt -o nospace"
    if placeholder == "NAME":
        return words(listed_names(entry.description()))
    if placeholder.startswith("DIR"):
        return "_filedir -d"
    if placeholder.startswith("FILE") or placeholder in ("OUTPUT", "INPUT"):
        return "_filedir"
    return ":"


def words(values):
    return f'COMPREPLY=($(compgen -W {shlex.quote(" ".join(values))} -- "$cur"))'


def value_completions(commands):
    """{option: bash} over all subcommands: an option whose help lists no values
    ("--set ID=VALUE ... as in decimate") completes as elsewhere."""
    known = {}
    for help in commands.values():
        for entry in help.entries():
            if entry.options() and entry.placeholder() and value_completion(entry) != ":":
                known.setdefault(entry.term, value_completion(entry))
    return known


def command_case(name, help, known):
    options = [o for e in help.entries() for o in e.options()]
    takes_input = any(" INPUT" in usage for usage in help.usage)
    out = [f"        {name})",
           f"            options={shlex.quote(' '.join(options))}",
           f"            takes_input={1 if takes_input else 0}",
           "            case $prev in"]
    for entry in help.entries():
        if entry.options() and entry.placeholder():  # not the terms of other lists ("edits file:")
            bash = value_completion(entry)
            if bash == ":":
                bash = known.get(entry.term, bash)
            out.append(f"                {'|'.join(entry.options())}) {bash}; return ;;")
    out += ["            esac", "            ;;"]
    return out


def completion(binary):
    main, commands = help_text.command_helps(binary)
    first_words = list(commands) + [o for e in main.entries() if e.options() for o in e.options()]
    out = ["# bash completion of varnelo, made from its --help texts",
           "_varnelo()",
           "{",
           "    local cur prev words cword split",
           "    _init_completion -s || return",
           "    if ((cword == 1)); then",
           "        " + words(first_words),
           "        return",
           "    fi",
           "    local options takes_input",
           "    case ${words[1]} in"]
    known = value_completions(commands)
    for name, help in commands.items():
        out += command_case(name, help, known)
    out += ["        *) return ;;",
            "    esac",
            "    $split && return",
            '    if [[ $cur == -* ]]; then',
            '        COMPREPLY=($(compgen -W "$options" -- "$cur"))',
            "    elif ((takes_input)); then",
            "        _filedir",
            "    fi",
            "} &&",
            "    complete -F _varnelo varnelo"]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: make_completion.py VARNELO OUTPUT")
    text = completion(sys.argv[1])
    with open(sys.argv[2] + ".partial", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(sys.argv[2] + ".partial", sys.argv[2])
