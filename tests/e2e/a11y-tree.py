#!/usr/bin/env python3
"""Prints what a screen reader sees of one application, one object a line:
depth, role, name, states, actions, object attributes and text, tab-separated.

    a11y-tree.py APPLICATION_NAME
"""
import sys

import pyatspi


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def describe(obj):
    states = sorted(pyatspi.stateToString(s) if hasattr(pyatspi, "stateToString") else str(s).lower()
                    for s in obj.getState().getStates())
    actions = []
    try:
        action = obj.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    text = ""
    try:
        text = obj.queryText().getText(0, -1)
    except NotImplementedError:
        pass
    attributes = [a for a in (obj.getAttributes() or []) if a.startswith(("live", "container-live", "tag"))]
    return [obj.getRoleName(), clean(obj.name), ",".join(states), ",".join(actions), ",".join(attributes),
            clean(text)[:200]]


def walk(obj, depth, out):
    try:
        out.append("\t".join([str(depth)] + describe(obj)))
        children = [obj.getChildAtIndex(i) for i in range(obj.childCount)]
    except Exception:  # an object that went away while we read it
        return
    for child in children:
        if child is not None:
            walk(child, depth + 1, out)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == sys.argv[1]:
            walk(app, 0, out)
    print("\n".join(out))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
