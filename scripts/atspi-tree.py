#!/usr/bin/python3
# Prints the accessibility tree of the running applications whose name contains the first
# argument (all of them without one), as a screen reader sees it: role, name and text of
# each object, to the depth given as the second argument (8).
import sys

import pyatspi


def dump(accessible, depth, limit):
    if depth > limit:
        return
    try:
        text = ""
        try:
            text = accessible.queryText().getText(0, -1)
        except NotImplementedError:
            pass
        line = "  " * depth + f'[{accessible.getRoleName()}] "{accessible.name}"'
        if text:
            line += f' text="{text}"'
        states = accessible.getState()
        if not states.contains(pyatspi.STATE_SHOWING):
            line += " (not showing)"
        print(line)
        for child in accessible:
            dump(child, depth + 1, limit)
    except Exception as error:  # an object that went away meanwhile
        print("  " * depth + f"(gone: {error})")


wanted = sys.argv[1] if len(sys.argv) > 1 else ""
limit = int(sys.argv[2]) if len(sys.argv) > 2 else 8
for application in pyatspi.Registry.getDesktop(0):
    if application is not None and wanted in (application.name or ""):
        dump(application, 0, limit)
