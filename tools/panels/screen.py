#!/usr/bin/python3
"""Reads screenshots of a panel, as a person would look at them.

  screen.py appeared BEFORE.png AFTER.png X0 Y0 X1 Y1
      the box of what is new in the region (x y w h), or exit 1 when nothing is
  screen.py contrast BEFORE.png AFTER.png X Y W H
      the contrast ratio of the new ink in the box against the panel before it
"""
import subprocess
import sys


def pixels(path):
    size = subprocess.check_output(["identify", "-format", "%w %h", path]).split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.check_output(["/usr/bin/convert", path, "-depth", "8", "rgb:-"])
    return width, height, raw


def rgb(image, x, y):
    width, _, raw = image
    at = (y * width + x) * 3
    return raw[at], raw[at + 1], raw[at + 2]


def differs(a, b, tolerance=24):
    return any(abs(p - q) > tolerance for p, q in zip(a, b))


def luminance(colour):
    """Relative luminance as WCAG defines it."""
    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def parts(mask, width, height):
    """The boxes of the mask's connected parts, with gaps of two pixels bridged."""
    seen = set()
    boxes = []
    for start in mask:
        if start in seen:
            continue
        seen.add(start)
        stack, box = [start], [start[0], start[1], start[0], start[1]]
        while stack:
            x, y = stack.pop()
            box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
            for dx in range(-3, 4):
                for dy in range(-3, 4):
                    n = (x + dx, y + dy)
                    if n in mask and n not in seen:
                        seen.add(n)
                        stack.append(n)
        boxes.append(box)
    return boxes


def moved(before, after, box):
    """Whether what the box shows was in the panel before, a little to one side: an item that
    made room for the new one."""
    x0, y0, x1, y1 = box
    for shift in range(-120, 121):
        if shift == 0 or x0 + shift < 0 or x1 + shift >= before[0]:
            continue
        if all(not differs(rgb(after, x, y), rgb(before, x + shift, y), 32)
               for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)):
            return True
    return False


def appeared(before, after, x0, y0, x1, y1):
    mask = {(x, y) for y in range(y0, min(y1, before[1])) for x in range(x0, min(x1, before[0]))
            if differs(rgb(before, x, y), rgb(after, x, y))}
    new = [box for box in parts(mask, before[0], before[1]) if not moved(before, after, box)]
    if len(new) != 1:
        sys.exit(1)
    box = new[0]
    print(box[0], box[1], box[2] - box[0] + 1, box[3] - box[1] + 1)


def contrast(before, after, x, y, w, h):
    panel = sorted(rgb(before, i, j) for j in range(y, y + h) for i in range(x, x + w))
    background = panel[len(panel) // 2]
    ink = max((rgb(after, i, j) for j in range(y, y + h) for i in range(x, x + w)),
              key=lambda colour: ratio(colour, background))
    print(f"{ratio(ink, background):.2f} #{bytes(background).hex()} #{bytes(ink).hex()}")


def main():
    command, first, second = sys.argv[1:4]
    numbers = [int(v) for v in sys.argv[4:8]]
    before, after = pixels(first), pixels(second)
    {"appeared": appeared, "contrast": contrast}[command](before, after, *numbers)


if __name__ == "__main__":
    main()
