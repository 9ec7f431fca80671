#!/usr/bin/env python3
"""Writes the status item's symbolic icons (data/icons/symbolic): the mark and each badge on the
status item's 18-point geometry, every shape a fill in the text colour, so that a panel draws
them in its own foreground colour: GTK and GNOME Shell recolour "-symbolic" icons, Plasma the
shapes of class "ColorScheme-Text" painted with currentColor.

  tools/icons/make_symbolic.py [FOLDER]
"""
import math
import os
import sys

SIZE = 18.0
# The mark's ink in the 64-unit artwork (data/shell/MenuBarQ.svg), edge to edge.
INK_FROM, INK_TO = 5.0, 60.0


def capsule(x1, y1, x2, y2, half):
    """A stroke with round caps, as a filled outline."""
    length = math.hypot(x2 - x1, y2 - y1)
    nx, ny = -(y2 - y1) / length * half, (x2 - x1) / length * half
    return (f"M{x1 + nx:.3f} {y1 + ny:.3f} L{x2 + nx:.3f} {y2 + ny:.3f} "
            f"A{half} {half} 0 0 0 {x2 - nx:.3f} {y2 - ny:.3f} "
            f"L{x1 - nx:.3f} {y1 - ny:.3f} A{half} {half} 0 0 0 {x1 + nx:.3f} {y1 + ny:.3f} Z")


def annulus(cx, cy, outer, inner):
    return (f"M{cx + outer} {cy} A{outer} {outer} 0 1 0 {cx - outer} {cy} "
            f"A{outer} {outer} 0 1 0 {cx + outer} {cy} Z "
            f"M{cx + inner} {cy} A{inner} {inner} 0 1 1 {cx - inner} {cy} "
            f"A{inner} {inner} 0 1 1 {cx + inner} {cy} Z")


def rounded(x, y, w, h, r):
    return (f"M{x + r} {y} H{x + w - r} A{r} {r} 0 0 1 {x + w} {y + r} V{y + h - r} "
            f"A{r} {r} 0 0 1 {x + w - r} {y + h} H{x + r} A{r} {r} 0 0 1 {x} {y + h - r} "
            f"V{y + r} A{r} {r} 0 0 1 {x + r} {y} Z")


MARK = [annulus(29, 29, 24, 16), capsule(40, 40, 56, 56, 4), rounded(21, 25, 5, 13, 2.5),
        rounded(30, 19, 5, 19, 2.5)]


def mark(badged):
    # The mark rectangle of the geometry, in top-left coordinates: inset 2.6, and with a badge
    # clear of the lower right corner.
    x, y = 2.6, 2.6
    w, h = (SIZE - 2.6 - 6.2, SIZE - 2.6 - 5.4) if badged else (SIZE - 5.2, SIZE - 5.2)
    sx, sy = w / (INK_TO - INK_FROM), h / (INK_TO - INK_FROM)
    shapes = "\n    ".join(f'<path fill-rule="evenodd" d="{d}"/>' for d in MARK)
    return (f'<g transform="translate({x} {y}) scale({sx:.5f} {sy:.5f}) '
            f'translate({-INK_FROM} {-INK_FROM})">\n    {shapes}\n  </g>')


def badge(kind):
    d, inset = 4.6, 0.4
    cx = cy = SIZE - inset - d / 2
    if kind == "dot":
        return f'<circle cx="{cx}" cy="{cy}" r="{d / 2}"/>'
    if kind == "ring":
        return f'<path fill-rule="evenodd" d="{annulus(cx, cy, d / 2 + 0.65, d / 2 - 0.65)}"/>'
    x, y = SIZE - 5.6 - inset, SIZE - inset
    return f'<path d="M{x} {y} L{x + 5.6} {y} L{x + 2.8} {y - 5.6} Z"/>'


STATES = {  # name: (badge, dimmed)
    "quillabrenta-capture-symbolic": (None, False),
    "quillabrenta-capture-offline-symbolic": ("ring", False),
    "quillabrenta-capture-signin-symbolic": ("dot", False),
    "quillabrenta-capture-attention-symbolic": ("triangle", False),
    "quillabrenta-capture-paused-symbolic": (None, True),
}


def svg(kind, dimmed):
    parts = [mark(kind is not None)] + ([badge(kind)] if kind else [])
    body = "\n  ".join(parts)
    opacity = ' opacity="0.45"' if dimmed else ""
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" '
            f'viewBox="0 0 18 18">\n'
            f'<style id="current-color-scheme">.ColorScheme-Text {{ color:#232629; }}</style>\n'
            f'<g class="ColorScheme-Text" fill="currentColor" style="fill:currentColor"'
            f'{opacity}>\n  {body}\n</g>\n</svg>\n')


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "..", "data", "icons", "symbolic")
    os.makedirs(folder, exist_ok=True)
    for name, (kind, dimmed) in STATES.items():
        with open(os.path.join(folder, name + ".svg"), "w") as out:
            out.write(svg(kind, dimmed))


if __name__ == "__main__":
    main()
