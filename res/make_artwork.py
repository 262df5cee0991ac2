#!/usr/bin/env python3
"""Generate the uninstaller's artwork (PNG images and icon) next to this file.

Standard library only and deterministic, so the committed binaries can be
rebuilt byte for byte: python3 res/make_artwork.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

PNG_SIG = b"\x89PNG\r\n\x1a\n"
PPM = 2835  # 72 dpi


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_bytes(width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in pixels:
        assert len(row) == width
        raw.append(0)  # filter 0 keeps the output simple and reproducible
        for px in row:
            raw.extend(px)
    assert len(pixels) == height
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    phys = struct.pack(">IIB", PPM, PPM, 1)
    return (PNG_SIG + _chunk(b"IHDR", ihdr) + _chunk(b"pHYs", phys)
            + _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + _chunk(b"IEND", b""))


def ico_bytes(size, rgba):
    """Single 32-bit DIB icon image (not PNG-compressed, for old loaders)."""
    xor = bytes([rgba[2], rgba[1], rgba[0], rgba[3]]) * (size * size)
    mask = bytes(((size + 31) // 32) * 4 * size)  # alpha does the work
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor), 3779, 3779, 0, 0)
    image = header + xor + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size & 0xFF, size & 0xFF, 0, 0, 1, 32,
                        len(image), 6 + 16)
    return icondir + entry + image


def _scale(rgb, f):
    return tuple(min(255, int(c * f + 0.5)) for c in rgb)


def draw_background(w=650, h=300):
    panel = (11, 13, 13, 207)
    bronze = (124, 102, 81)
    gold = (242, 211, 152)
    amber = (214, 150, 60)
    arm = 10
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            dx = min(x, w - 1 - x)
            dy = min(y, h - 1 - y)
            d = min(dx, dy)
            if d <= 2:
                # outermost pixel a touch darker to give the frame some depth
                shade = 0.8 if d == 0 else 1.0
                colour = bronze
                if dx < arm and dy < arm:
                    # L accent: top/bottom arm gold, left/right arm amber
                    colour = gold if dy <= dx else amber
                    shade = 1.0 if d == 1 else 0.88
                px = _scale(colour, shade) + (255,)
            elif d == 3:
                px = (4, 5, 5, 255)
            elif d == 4:
                px = (6, 7, 7, 232)
            else:
                px = panel
            row.append(px)
        rows.append(row)
    return rows


def draw_track(w=440, h=17):
    clear = (0, 0, 0, 0)
    edge = (33, 32, 27, 238)
    rail_outer = (144, 134, 94, 255)
    rail_inner = (95, 89, 63, 255)
    # bracket bar columns 1..4, lit from the middle of the bar
    bar = {1: 0.78, 2: 1.0, 3: 0.92, 4: 0.7}
    bar_rgb = (172, 143, 111)
    well_l, well_r = 8, w - 9
    rows = []
    for y in range(h):
        ym = min(y, h - 1 - y)  # distance from top/bottom
        row = []
        for x in range(w):
            xm = min(x, w - 1 - x)  # distance from left/right
            if ym == 0 or xm == 0:
                px = edge
            elif xm in bar:
                px = _scale(bar_rgb, bar[xm]) + (255,)
            elif ym == 1:
                px = rail_outer
            elif ym == 2:
                px = rail_inner
            elif x < well_l or x > well_r:
                px = clear  # bracket opens towards the well
            elif ym == 3:
                px = (0, 0, 0, 206)
            elif xm < well_l + 2:
                px = (0, 0, 0, 150)  # well darkens against the brackets
            else:
                px = (0, 0, 0, 127)
            row.append(px)
        rows.append(row)
    assert all(r == r[::-1] for r in rows), "track not left-right symmetric"
    assert rows == rows[::-1], "track not top-bottom symmetric"
    return rows


def draw_fill(w=424, h=10):
    ramp = [(225, 151, 24), (214, 140, 18), (200, 127, 12), (186, 113, 7),
            (172, 101, 3), (160, 91, 1), (150, 84, 0), (150, 84, 0),
            (156, 88, 1), (164, 94, 2)]
    assert len(ramp) == h
    half = (w - 1) / 2.0
    rows = []
    for y in range(h):
        cap = y == 0 or y == h - 1
        row = []
        for x in range(w):
            t = (x - half) / half
            f = 1.0 - 0.2 * t * t  # brightest mid-bar, ~0.8 at the ends
            if x == 0 or x == w - 1:
                a = 180 if cap else 228  # soften the ends
            else:
                a = 206 if cap else 255
            row.append(_scale(ramp[y], f) + (a,))
        rows.append(row)
    return rows


def read_png(data):
    """Minimal decoder for what png_bytes writes; returns (chunks, w, h, rows)."""
    assert data[:8] == PNG_SIG
    pos, chunks, body = 8, [], {}
    while pos < len(data):
        n, = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        payload = data[pos + 8:pos + 8 + n]
        crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert crc == zlib.crc32(kind + payload) & 0xFFFFFFFF
        chunks.append(kind.decode())
        body[kind] = payload
        pos += 12 + n
    assert chunks == ["IHDR", "pHYs", "IDAT", "IEND"], chunks
    w, h, depth, ctype, comp, filt, inter = struct.unpack(">IIBBBBB", body[b"IHDR"])
    assert (depth, ctype, comp, filt, inter) == (8, 6, 0, 0, 0)
    assert struct.unpack(">IIB", body[b"pHYs"]) == (PPM, PPM, 1)
    raw = zlib.decompress(body[b"IDAT"])
    stride = w * 4 + 1
    assert len(raw) == stride * h
    rows = []
    for y in range(h):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0
        rows.append([tuple(line[1 + 4 * x:5 + 4 * x]) for x in range(w)])
    return chunks, w, h, rows


def check():
    def load(name):
        with open(os.path.join(HERE, name), "rb") as f:
            return read_png(f.read())

    _, w, h, bg = load("background.png")
    assert (w, h) == (650, 300)
    assert bg[150][325] == (11, 13, 13, 207)
    assert bg[1][200] == (124, 102, 81, 255)
    assert bg[1][4] == (242, 211, 152, 255)
    assert bg[4][1] == (214, 150, 60, 255)

    _, w, h, tr = load("progress_track.png")
    assert (w, h) == (440, 17)
    assert 125 <= tr[8][200][3] <= 128
    assert all(px[3] == 238 for px in tr[0]) and tr[0] == tr[16]
    assert tr[1][200] == (144, 134, 94, 255) and tr[2][200] == (95, 89, 63, 255)
    assert tr[3][200] == (0, 0, 0, 206) and tr[8][9][3] == 150
    assert tr[8][2] == (172, 143, 111, 255) == tr[8][437]

    _, w, h, fl = load("progress_fill.png")
    assert (w, h) == (424, 10)
    assert fl[0][0][3] == 180 and fl[9][423][3] == 180
    assert 222 <= fl[5][0][3] <= 232
    assert fl[0][211][3] == 206 and fl[4][211][3] == 255

    with open(os.path.join(HERE, "uninstall.ico"), "rb") as f:
        ico = f.read()
    assert len(ico) == 22 + 67624
    assert struct.unpack("<HHH", ico[:6]) == (0, 1, 1)
    assert struct.unpack("<BBBBHHII", ico[6:22]) == (128, 128, 0, 0, 1, 32, 67624, 22)
    assert struct.unpack("<IiiHHIIiiII", ico[22:62]) == (
        40, 128, 256, 1, 32, 0, 65536, 3779, 3779, 0, 0)
    assert ico[62:62 + 65536] == bytes([222, 222, 222, 255]) * 16384
    assert ico[62 + 65536:] == bytes(2048)


def main():
    images = [
        ("background.png", 650, 300, draw_background()),
        ("progress_track.png", 440, 17, draw_track()),
        ("progress_fill.png", 424, 10, draw_fill()),
    ]
    for name, w, h, rows in images:
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png_bytes(w, h, rows))
    with open(os.path.join(HERE, "uninstall.ico"), "wb") as f:
        f.write(ico_bytes(128, (222, 222, 222, 255)))
    check()


if __name__ == "__main__":
    main()
