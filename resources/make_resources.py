#!/usr/bin/env python3
"""Draws the program's pictures at every display scale it ships: the
clock-face icon at 16, 20, 24, 32, 40, 48 and 64 pixels (16 colours); the
tray's busy and warning pictures, the same face with an hourglass or a
warning triangle in its lower right, at the tray's sizes 16, 20, 24 and 32 (100 to 200 %); and the artwork
beside the window's controls, 164x317 at 100 % and as large again at 125,
150 and 200 % (256 colours, run-length coded to keep the program small);
and the same picture for the setup's welcome and finish pages, 164x314 at
100 % and as large again at 150 and 200 % (24-bit, uncompressed: the setup
packs it itself).

Usage: make_resources.py OUTPUT_DIR
  (writes clock.ico, busy.ico, warning.ico, artwork.bmp, artwork125.bmp,
   artwork150.bmp, artwork200.bmp, setup.bmp, setup150.bmp, setup200.bmp)
"""
import math
import multiprocessing
import os
import struct
import sys

ICON_SIZES = (16, 20, 24, 32, 40, 48, 64)
# The tray shows the small icon of the system's scale, so the pictures only
# the tray shows come at those sizes alone.
TRAY_SIZES = (16, 20, 24, 32)
ART_SCALES = (100, 125, 150, 200)  # per cent; 100 % is 96 dpi
# Colours of the artworks' one palette: 224 look as 256 do on this picture,
# and each scale's palette is 128 bytes smaller.
ART_COLOURS = 224

# The standard 16-colour palette, as (r, g, b).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, NAVY, SILVER, GRAY, RED, YELLOW, WHITE = 0, 1, 4, 7, 8, 9, 11, 15


def seg_dist(px, py, ax, ay, bx, by):
    """Distance from a point to the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1.0)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def hand(cx, cy, length, hours):
    """End point of a hand pointing at `hours` on a 12-hour dial (y down)."""
    a = hours / 12.0 * 2 * math.pi
    return cx + length * math.sin(a), cy - length * math.cos(a)


# ---- the icon ----------------------------------------------------------------

# At 16 pixels a drawn dial blurs into noise, so the small face is laid out
# by hand: N rim, W face, M hour marks, B hands (a quarter past twelve).
SMALL_FACE = [
    '......NNNN......',
    '....NNWWWWNN....',
    '...NWWWMMWWWN...',
    '..NWWWWWWWWWWN..',
    '.NWWWWWBWWWWWWN.',
    '.NWWWWWBWWWWWWN.',
    'NWWWWWWBWWWWWWWN',
    'NMMWWWWBBBBBWMMN',
    'NMMWWWWWWWWWWMMN',
    'NWWWWWWWWWWWWWWN',
    '.NWWWWWWWWWWWWN.',
    '.NWWWWWWWWWWWWN.',
    '..NWWWWWWWWWWN..',
    '...NWWWMMWWWN...',
    '....NNWWWWNN....',
    '......NNNN......',
]
SMALL_KEY = {'.': None, 'N': NAVY, 'W': WHITE, 'M': MAROON, 'B': BLACK}


def face_pixel(size, x, y):
    """Palette index of one pixel of the plain face, or None where it is transparent."""
    if size == 16:
        return SMALL_KEY[SMALL_FACE[y][x]]
    return dial_pixel(size, x, y)


def mark_box(size):
    """The mark's square in the lower right: its left, top and side."""
    side = (size * 9 + 8) // 16  # 9 of 16, 18 of 32
    return size - side, size - side, side


# At 16 pixels the marks too are laid out by hand: K black, Y yellow (sand or
# the warning's ground), W white (the empty glass).
SMALL_MARKS = {
    'busy': [
        '.KKKKKKK.',
        '..KWWWK..',
        '..KYYYK..',
        '...KYK...',
        '....K....',
        '...KYK...',
        '..KWYWK..',
        '..KYYYK..',
        '.KKKKKKK.',
    ],
    'warning': [
        '....K....',
        '...KYK...',
        '...KKK...',
        '..KYKYK..',
        '..KYKYK..',
        '.KYYYYYK.',
        '.KYYKYYK.',
        'KYYYYYYYK',
        'KKKKKKKKK',
    ],
}
MARK_KEY = {'.': None, 'K': BLACK, 'Y': YELLOW, 'W': WHITE}


def busy_shape(u, v, px):
    """An hourglass, the system's own sign of work going on: frame, sand
    running down; `u`, `v` in 0..1 across the mark, `px` one pixel."""
    if v < 0.0 or v > 1.0:
        return None
    if v < px or v > 1.0 - px:  # the two end plates
        return BLACK if 0.06 <= u <= 0.94 else None
    half = 0.06 + 0.30 * abs(v - 0.5) / 0.5  # the glass narrows to its waist
    d = abs(u - 0.5)
    if d > half + px * 0.5:
        return None
    if d > half - px:
        return BLACK
    if v < 0.5:
        return YELLOW if v > 0.32 else WHITE  # what is left above
    return YELLOW if v > 0.72 or d < px else WHITE  # the heap and the stream


def warning_shape(u, v, px):
    """A yellow triangle with a black '!'."""
    if v < 0.0 or v > 1.0:
        return None
    half = 0.5 * v
    d = abs(u - 0.5)
    if d > half + px * 0.3:
        return None
    if d > half - px * 1.2 or v > 1.0 - px:
        return BLACK
    bar = max(px * 0.5, 0.07)
    if d <= bar and (0.34 <= v <= 0.66 or 0.76 <= v <= 0.88):
        return BLACK
    return YELLOW


def mark_pixel(mark, size, x, y):
    left, top, side = mark_box(size)
    if x < left or y < top:
        return None
    if size == 16:
        return MARK_KEY[SMALL_MARKS[mark][y - top][x - left]]
    shape = busy_shape if mark == 'busy' else warning_shape
    return shape((x - left + 0.5) / side, (y - top + 0.5) / side, 1.0 / side)


MARKS = ('busy', 'warning')


def icon_pixel(size, x, y, mark=None):
    """Palette index of one icon pixel, or None where it is transparent."""
    if mark:
        p = mark_pixel(mark, size, x, y)
        if p is not None:
            return p
        # A clear pixel around the mark keeps it apart from the hands.
        near = [(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
        if any(0 <= a < size and 0 <= b < size and mark_pixel(mark, size, a, b) is not None for a, b in near):
            return None
    return face_pixel(size, x, y)


def dial_pixel(size, x, y):
    """A drawn dial for the large icon: rim, gold ring, marks, hands at 10:10."""
    c = (size - 1) / 2.0
    r = math.hypot(x - c, y - c)
    outer = size / 2.0 - 0.5
    rim = max(1.2, size / 14.0)
    line = 0.9
    if r > outer:
        return None
    if r > outer - rim:
        return NAVY
    hx, hy = hand(c, c, outer * 0.45, 10.0)
    mx, my = hand(c, c, outer * 0.72, 2.0)
    if seg_dist(x, y, c, c, hx, hy) <= line or seg_dist(x, y, c, c, mx, my) <= line:
        return BLACK
    # Below 32 pixels the second hand and the minor marks would only be noise.
    small = size < 32
    sx, sy = hand(c, c, outer * 0.75, 7.0)
    if not small and seg_dist(x, y, c, c, sx, sy) <= 0.45:
        return RED
    for h in range(0, 12, 3 if small else 1):
        ax, ay = hand(c, c, outer - rim - 0.3, h)
        bx, by = hand(c, c, outer - rim - (3.5 if h % 3 == 0 else 2.0), h)
        if seg_dist(x, y, ax, ay, bx, by) <= line * 0.9:
            return MAROON if h % 3 == 0 else GRAY
    return YELLOW if r > outer - rim - 1.6 else WHITE


# The colours the faces and marks use, in the order of the images' own
# palettes: an image lists only these, which keeps each one 36 bytes smaller.
ICON_COLOURS = (BLACK, MAROON, NAVY, GRAY, RED, YELLOW, WHITE)
ICON_SLOT = {c: i for i, c in enumerate(ICON_COLOURS)}


def icon_image(size, mark=None):
    """One BITMAPINFOHEADER image of the icon: header, palette, colours, mask."""
    pixels = [[icon_pixel(size, x, y, mark) for x in range(size)] for y in range(size)]
    xor_row = ((size * 4 + 31) // 32) * 4
    and_row = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # bottom-up
        row = bytearray(xor_row)
        bits = bytearray(and_row)
        for x in range(size):
            p = pixels[y][x]
            index = ICON_SLOT[BLACK if p is None else p]
            row[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if p is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += row
        mask += bits
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0, 0,
                         len(ICON_COLOURS), 0)
    palette = b''.join(struct.pack('<BBBB', PALETTE[c][2], PALETTE[c][1], PALETTE[c][0], 0) for c in ICON_COLOURS)
    return header + palette + bytes(xor) + bytes(mask)


def write_icon(path, sizes=ICON_SIZES, mark=None):
    images = [(size, icon_image(size, mark)) for size in sizes]
    out = bytearray(struct.pack('<HHH', 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


# ---- the artwork -------------------------------------------------------------

W, H = 164, 317
CLOCK_X, CLOCK_Y, CLOCK_R = 82.0, 78.0, 58.0


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def art_colour(x, y):
    """Colour of one point of the artwork: sky, clock face, figure, ground."""
    # Evening sky, dark at the top, lighter towards the horizon.
    colour = mix((18, 32, 88), (120, 160, 214), min(1.0, y / 240.0))
    ground_y = 262.0 + 6.0 * math.sin(x / 30.0)
    if y > ground_y:
        colour = mix((46, 110, 52), (22, 64, 30), min(1.0, (y - ground_y) / 50.0))

    # The clock face.
    r = math.hypot(x - CLOCK_X, y - CLOCK_Y)
    if r <= CLOCK_R:
        if r > CLOCK_R - 6:
            colour = (150, 110, 40) if r > CLOCK_R - 3 else (220, 180, 90)
        else:
            colour = mix((255, 252, 236), (236, 228, 200), r / CLOCK_R)
            ring = CLOCK_R - 22 <= r <= CLOCK_R - 6  # where the marks are
            for h in (range(12) if ring else ()):
                major = h % 3 == 0
                ax, ay = hand(CLOCK_X, CLOCK_Y, CLOCK_R - 9, h)
                bx, by = hand(CLOCK_X, CLOCK_Y, CLOCK_R - (19 if major else 14), h)
                if seg_dist(x, y, ax, ay, bx, by) <= (2.2 if major else 1.1):
                    colour = (40, 40, 60)
            for m in (range(60) if abs(r - (CLOCK_R - 9)) <= 1.0 else ()):
                if m % 5:
                    ax, ay = hand(CLOCK_X, CLOCK_Y, CLOCK_R - 9, m / 5.0)
                    if math.hypot(x - ax, y - ay) <= 0.8:
                        colour = (110, 110, 120)
            hx, hy = hand(CLOCK_X, CLOCK_Y, 26, 10.0 + 10.0 / 60.0)
            mx, my = hand(CLOCK_X, CLOCK_Y, 40, 2.0)
            sx, sy = hand(CLOCK_X, CLOCK_Y, 44, 7.0)
            if seg_dist(x, y, CLOCK_X, CLOCK_Y, hx, hy) <= 3.0:
                colour = (20, 20, 30)
            if seg_dist(x, y, CLOCK_X, CLOCK_Y, mx, my) <= 2.0:
                colour = (20, 20, 30)
            if seg_dist(x, y, CLOCK_X, CLOCK_Y, sx, sy) <= 0.9:
                colour = (200, 30, 30)
            if r <= 4.0:
                colour = (200, 30, 30)

    # A figure below the clock, one arm raised towards it.
    skin, coat, trousers, shoe = (236, 196, 160), (190, 60, 40), (40, 50, 90), (30, 25, 25)
    head_x, head_y = 78.0, 176.0
    neck_y = 190.0
    hip_y = 228.0
    foot_y = 272.0
    if math.hypot(x - head_x, (y - head_y) * 0.92) <= 10.5:
        colour = skin
        if y < head_y - 3 and math.hypot(x - head_x, y - head_y) > 6.0:
            colour = (70, 45, 30)  # hair
    elif seg_dist(x, y, 73, hip_y, 68, foot_y - 3) <= 4.5 or seg_dist(x, y, 83, hip_y, 90, foot_y - 3) <= 4.5:
        colour = trousers
    elif seg_dist(x, y, 64, foot_y - 2, 70, foot_y - 2) <= 3.2 or seg_dist(x, y, 88, foot_y - 2, 95, foot_y - 2) <= 3.2:
        colour = shoe
    elif abs(x - 78) <= 11 - (y - neck_y) * 0.05 and neck_y <= y <= hip_y + 2:
        colour = coat
    elif seg_dist(x, y, 88, neck_y + 4, 112, 150) <= 3.6:   # raised arm, pointing at the clock
        colour = coat
    elif math.hypot(x - 114, y - 146) <= 3.8:
        colour = skin
    elif seg_dist(x, y, 68, neck_y + 4, 60, 226) <= 3.6:    # hanging arm
        colour = coat
    elif math.hypot(x - 59, y - 230) <= 3.6:
        colour = skin
    return colour


def art_row(args):
    """One row of the artwork at a scale, each pixel the mean of samples^2 points."""
    y, width, scale, samples = args
    row = []
    for x in range(width):
        acc = [0.0, 0.0, 0.0]
        for sy in range(samples):
            for sx in range(samples):
                c = art_colour((x + (sx + 0.5) / samples) / scale, (y + (sy + 0.5) / samples) / scale)
                for i in range(3):
                    acc[i] += c[i]
        n = samples * samples
        row.append(tuple(int(round(v / n)) for v in acc))
    return row


def art_size(percent):
    """The artwork's size at a scale, to the nearest pixel."""
    return int(W * percent / 100.0 + 0.5), int(H * percent / 100.0 + 0.5)


def draw_artwork(percent, pool, samples=2):
    width, height = art_size(percent)
    scale = percent / 100.0
    return pool.map(art_row, [(y, width, scale, samples) for y in range(height)], chunksize=8)


def median_cut(counts, n):
    """A palette of at most n colours for {colour: count}, and each colour's entry."""
    boxes = [list(counts)]
    while len(boxes) < n:
        # Split the box with the widest channel range weighted by its pixels.
        best, best_score, best_ch = None, 0, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            weight = sum(counts[c] for c in box)
            for ch in range(3):
                lo = min(c[ch] for c in box)
                hi = max(c[ch] for c in box)
                score = (hi - lo) * weight ** 0.5
                if score > best_score:
                    best, best_score, best_ch = i, score, ch
        if best is None:
            break
        box = sorted(boxes[best], key=lambda c: c[best_ch])
        total = sum(counts[c] for c in box)
        acc, cut = 0, 1
        for k, c in enumerate(box):
            acc += counts[c]
            if acc * 2 >= total:
                cut = max(1, min(len(box) - 1, k + 1))
                break
        boxes[best:best + 1] = [box[:cut], box[cut:]]
    palette, entry = [], {}
    for i, box in enumerate(boxes):
        weight = sum(counts[c] for c in box)
        palette.append(tuple(int(round(sum(c[ch] * counts[c] for c in box) / weight)) for ch in range(3)))
        for c in box:
            entry[c] = i
    return palette, entry


def rle8_row(indices):
    """One row in BI_RLE8: runs as (count, index), other stretches literally."""
    out = bytearray()
    i, n = 0, len(indices)
    while i < n:
        run = 1
        while i + run < n and run < 255 and indices[i + run] == indices[i]:
            run += 1
        if run >= 3 or n - i < 3:
            out += bytes((run, indices[i]))
            i += run
            continue
        # A literal stretch up to the next run of three.
        j = i
        while j < n and j - i < 255:
            if j + 2 < n and indices[j] == indices[j + 1] == indices[j + 2]:
                break
            j += 1
        if j - i < 3:
            out += bytes((1, indices[i]))
            i += 1
            continue
        out += bytes((0, j - i)) + bytes(indices[i:j])
        if (j - i) % 2:
            out += b'\0'
        i = j
    return bytes(out + b'\0\0')  # end of line


def write_rle8(path, rows, palette, entry):
    width, height = len(rows[0]), len(rows)
    data = bytearray()
    for row in reversed(rows):  # bottom-up
        data += rle8_row([entry[c] for c in row])
    data[-2:] = b'\0\1'  # the last end of line becomes the end of the bitmap
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in palette)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 8, 1, len(data), 2835, 2835, len(palette), 0)  # BI_RLE8
    offset = 14 + len(info) + len(pal)
    head = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(head + info + pal + bytes(data))


def write_artworks(out):
    """Every scale from one palette, so that they all look alike."""
    with multiprocessing.Pool() as pool:
        drawn = {p: draw_artwork(p, pool) for p in ART_SCALES}
    counts = {}
    for rows in drawn.values():
        for row in rows:
            for c in row:
                counts[c] = counts.get(c, 0) + 1
    palette, entry = median_cut(counts, ART_COLOURS)
    for p, rows in drawn.items():
        name = 'artwork.bmp' if p == 100 else 'artwork%d.bmp' % p
        write_rle8(os.path.join(out, name), rows, palette, entry)


# The setup's welcome and finish pages hold a picture of 164x314 pixels at
# 100 %: the window's artwork without its lowest rows of ground.
SETUP_W, SETUP_H = 164, 314
SETUP_SCALES = (100, 150, 200)


def write_bmp24(path, rows):
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):  # bottom-up
        line = b''.join(struct.pack('<BBB', b, g, r) for r, g, b in row)
        data += line + b'\0' * (stride - len(line))
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    head = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(head + info + bytes(data))


def write_setup_art(out):
    with multiprocessing.Pool() as pool:
        for p in SETUP_SCALES:
            scale = p / 100.0
            width, height = int(SETUP_W * scale + 0.5), int(SETUP_H * scale + 0.5)
            rows = pool.map(art_row, [(y, width, scale, 2) for y in range(height)], chunksize=8)
            write_bmp24(os.path.join(out, 'setup.bmp' if p == 100 else 'setup%d.bmp' % p), rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.makedirs(out, exist_ok=True)
    write_icon(os.path.join(out, 'clock.ico'))
    for mark in MARKS:
        write_icon(os.path.join(out, mark + '.ico'), TRAY_SIZES, mark)
    write_artworks(out)
    write_setup_art(out)


if __name__ == '__main__':
    main()
